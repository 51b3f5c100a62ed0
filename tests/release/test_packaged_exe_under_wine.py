"""The packaged pid_update.exe under Wine, unpacked into a folder of its own
(the ZIP carries no driver library): with no FTD2XX.dll installed it says so
and exits 1, and with the fake's driver library installed in the system
folder (the `wine` fixture) listing no devices it runs to "No KR714 devices
found" and exits 1.

    test_packaged_exe_under_wine.py --packages FOLDER --tool D2XX_FAKE_TOOL.exe -- EMULATOR..."""
import unittest

import release_common as common
import testkit
from scenarios import library_screen


def run_packaged_exe(with_driver):
    _, archive_path = common.built_package()
    return common.run_packaged_exe(archive_path, with_driver)


class PackagedExecutableTest(unittest.TestCase):
    def setUp(self):
        testkit.require_tools("wine")

    def test_says_so_without_the_driver_library(self):
        status, output = run_packaged_exe(with_driver=False)
        self.assertEqual(status, 1, output)
        self.assertEqual(output, library_screen("library_not_found").decode())

    def test_runs_against_the_fake_driver_with_no_devices(self):
        status, output = run_packaged_exe(with_driver=True)
        self.assertEqual(status, 1, output)
        self.assertEqual(common.screen_lines(output), common.no_devices_screen())


if __name__ == "__main__":
    testkit.main(packages="where release_package_reproducible built the package",
                 tool="the fake's tool, d2xx_fake_tool.exe")
