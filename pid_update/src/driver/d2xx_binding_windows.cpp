// Windows: FTD2XX.dll from the system folder only, where the FTDI driver's
// installer puts it, bound by ordinal. Imported at load time instead, it would
// be searched for in the program's own folder first, where a planted copy
// would run in its place.
#include "d2xx_binding.h"
#include "library_loader.h"
#include "ordinal_binding.h"

driver_binding bind_d2xx_library()
{
    return bind_by_ordinal(system_folder_loader());
}
