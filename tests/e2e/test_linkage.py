"""How the Linux executable binds to the driver library: by C name, to a
library called exactly libftd2xx.so, found by the dynamic loader (no RPATH),
and to the operations of d2xx_operations.def, as the fake's tool lists them.

    test_linkage.py --exe PROGRAM --tool D2XX_FAKE_TOOL"""

import re
import unittest

import testkit
from testkit import output_of


class LinuxLinkageTest(unittest.TestCase):
    def test_needs_libftd2xx_by_name_without_a_search_path(self):
        exe = testkit.ARGUMENTS.exe
        needed = testkit.needed_libraries(exe)
        self.assertEqual([lib for lib in needed if "ftd2xx" in lib], ["libftd2xx.so"])
        dynamic = output_of("readelf", "-d", exe)
        self.assertNotIn("RPATH", dynamic)
        self.assertNotIn("RUNPATH", dynamic)

    def test_imports_the_listed_operations_and_ft_setvidpid_by_name(self):
        listed = {line.split()[0] for line in output_of(testkit.ARGUMENTS.tool, "operations")
                  .splitlines()}
        self.assertGreater(len(listed), 0)
        undefined = set(re.findall(r"^\s+U (FT_\w+)", output_of("nm", "-D", testkit.ARGUMENTS.exe),
                                   re.M))
        self.assertEqual(undefined, listed | {"FT_SetVIDPID"})


if __name__ == "__main__":
    testkit.main(exe="the utility's Linux executable", tool="the fake's tool, d2xx_fake_tool")
