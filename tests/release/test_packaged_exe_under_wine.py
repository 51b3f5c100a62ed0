"""The packaged pid_update.exe under Wine, unpacked into a folder of its own
(the ZIP carries no driver library): with no FTD2XX.dll installed it says so
and exits 1, and with the fake's driver installed in the system folder (the
`wine` fixture) listing no devices it runs to "No KR714 devices found" and
exits 1.

    test_packaged_exe_under_wine.py --packages FOLDER --tool D2XX_FAKE_TOOL.exe -- EMULATOR..."""
import os
import subprocess
import tempfile
import unittest
import zipfile

import release_common as common
import testkit
from scenarios import library_screen


def run_packaged_exe(with_driver):
    _, archive_path = common.built_package()
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(archive_path) as archive:
            archive.extractall(folder)
        environment = dict(os.environ)
        environment.pop("D2XX_FAKE_SCENARIO", None)  # the fake lists no devices
        if not with_driver:
            environment["WINEDLLOVERRIDES"] = "FTD2XX=d"  # as if no driver were installed
        result = subprocess.run([*testkit.ARGUMENTS.emulator, "pid_update.exe"], cwd=folder,
                                env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
    return result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n")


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
        lines = [line.strip() for line in output.splitlines() if line.strip()]
        self.assertEqual(lines, [
            "** VORTALEX **",
            "** KR714 windows 11 compatibility utility **",
            "Please make sure to run this utility with Core",
            "isolation turned OFF or on a Windows 10 machine",
            "Press any key to continue...",
            "No KR714 devices found",
            "Press any key to continue...",
        ])


if __name__ == "__main__":
    testkit.main(packages="where release_package_reproducible built the package",
                 tool="the fake's tool, d2xx_fake_tool.exe")
