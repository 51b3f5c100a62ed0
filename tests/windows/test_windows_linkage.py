"""How the Windows executable binds: to FTD2XX.dll by the six ordinals only,
nothing by name, and otherwise only to Windows' own KERNEL32 and msvcrt (its
C++ runtime linked in).

    test_windows_linkage.py --exe PROGRAM.exe --objdump MINGW_OBJDUMP"""

import re
import unittest

import testkit
from testkit import output_of

D2XX_ORDINALS = {1, 2, 37, 38, 70, 72}


def windows_imports(objdump, exe):
    """{dll name: [import entries as objdump prints them]} from `objdump -p`."""
    imports = {}
    current = None
    for line in output_of(objdump, "-p", exe).splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            current = imports.setdefault(named.group(1).lower(), [])
        elif current is not None and re.match(r"\s*[0-9a-f]+\s+\S+", line):
            current.append(line.strip())
        elif current is not None and not line.strip():
            current = None
    return imports


class WindowsLinkageTest(unittest.TestCase):
    def test_imports_six_ordinals_and_only_system_dlls(self):
        imports = windows_imports(testkit.ARGUMENTS.objdump, testkit.ARGUMENTS.exe)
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
    testkit.main(exe="the utility's Windows executable", objdump="MinGW's objdump")
