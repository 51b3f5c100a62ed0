"""How the Linux executable binds to the driver library: by C name, to a
library called exactly libftd2xx.so, found by the dynamic loader (no RPATH).

    test_linkage.py --exe PROGRAM"""

import re
import unittest

import testkit
from testkit import output_of

D2XX_NAMES = {"FT_Open", "FT_Close", "FT_EE_Program", "FT_EE_Read", "FT_EE_UARead",
              "FT_EE_UASize", "FT_EE_UAWrite", "FT_CreateDeviceInfoList", "FT_GetDeviceInfoDetail"}


class LinuxLinkageTest(unittest.TestCase):
    def test_needs_libftd2xx_by_name_without_a_search_path(self):
        exe = testkit.ARGUMENTS.exe
        needed = testkit.needed_libraries(exe)
        self.assertEqual([lib for lib in needed if "ftd2xx" in lib], ["libftd2xx.so"])
        dynamic = output_of("readelf", "-d", exe)
        self.assertNotIn("RPATH", dynamic)
        self.assertNotIn("RUNPATH", dynamic)

    def test_imports_the_nine_operations_and_ft_setvidpid_by_name(self):
        undefined = set(re.findall(r"^\s+U (FT_\w+)", output_of("nm", "-D", testkit.ARGUMENTS.exe),
                                   re.M))
        self.assertEqual(undefined, D2XX_NAMES | {"FT_SetVIDPID"})


if __name__ == "__main__":
    testkit.main(exe="the utility's Linux executable")
