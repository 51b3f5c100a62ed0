"""How the executables bind to the driver library: the Linux one by C name
to a library called exactly libftd2xx.so, found by the dynamic loader (no
RPATH); the Windows one to FTD2XX.dll by the six ordinals only, with its own
runtime linked in."""

import re
import subprocess
import unittest

from lab import LINUX_EXE, WINDOWS_EXE, skip_unless_windows_build

D2XX_NAMES = {"FT_Open", "FT_Close", "FT_EE_Program", "FT_EE_Read", "FT_CreateDeviceInfoList",
              "FT_GetDeviceInfoDetail"}
D2XX_ORDINALS = {1, 2, 37, 38, 70, 72}


def output_of(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def windows_imports(exe):
    """{dll name: [import entries as objdump prints them]} from `objdump -p`."""
    imports = {}
    current = None
    for line in output_of("x86_64-w64-mingw32-objdump", "-p", exe).splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            current = imports.setdefault(named.group(1).lower(), [])
        elif current is not None and re.match(r"\s*[0-9a-f]+\s+\S+", line):
            current.append(line.strip())
        elif current is not None and not line.strip():
            current = None
    return imports


class LinkageTest(unittest.TestCase):
    def test_linux_executable_needs_libftd2xx_by_name_without_a_search_path(self):
        dynamic = output_of("readelf", "-d", LINUX_EXE)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        self.assertEqual([lib for lib in needed if "ftd2xx" in lib], ["libftd2xx.so"])
        self.assertNotIn("RPATH", dynamic)
        self.assertNotIn("RUNPATH", dynamic)

        undefined = set(re.findall(r"^\s+U (FT_\w+)", output_of("nm", "-D", LINUX_EXE), re.M))
        self.assertEqual(undefined, D2XX_NAMES | {"FT_SetVIDPID"})

    def test_windows_executable_imports_six_ordinals_and_only_system_dlls(self):
        skip_unless_windows_build(self)
        imports = windows_imports(WINDOWS_EXE)
        self.assertEqual(set(imports), {"kernel32.dll", "msvcrt.dll", "ftd2xx.dll"})
        ordinals = set()
        for entry in imports["ftd2xx.dll"]:
            # An ordinal import reads "<thunk with the top bit set>  <ordinal>  <none>".
            by_ordinal = re.match(r"8000000000000([0-9a-f]{3})\s+\d+\s+<none>$", entry)
            self.assertIsNotNone(by_ordinal, f"imported by name: {entry}")
            ordinals.add(int(by_ordinal.group(1), 16))
        self.assertEqual(ordinals, D2XX_ORDINALS)
        self.assertEqual(len(imports["ftd2xx.dll"]), len(D2XX_ORDINALS))


if __name__ == "__main__":
    unittest.main()
