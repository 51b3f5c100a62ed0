// On Windows the installed driver decides which devices are listed: the
// KR714's old driver binds to 0403:7FD0 itself, and the library has no call
// to name IDs. The Windows binding by ordinal therefore admits nothing; this
// empty one serves the Linux build that runs as the Windows one does.
#include "admit_ids.h"

void admit_kr714_ids() {}
