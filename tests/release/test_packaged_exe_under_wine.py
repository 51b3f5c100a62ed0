"""The packaged pid_update.exe under Wine: it does not start without a driver
library beside it or installed (the ZIP carries none), and with the stand-in
driver listing no devices it runs to "No KR714 devices found" and exits 1.

    test_packaged_exe_under_wine.py --packages FOLDER --driver FTD2XX.dll -- EMULATOR..."""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import release_common as common
import testkit


def run_packaged_exe(with_driver):
    _, archive_path = common.built_package()
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(archive_path) as archive:
            archive.extractall(folder)
        if with_driver:
            shutil.copy(testkit.ARGUMENTS.driver, Path(folder) / "FTD2XX.dll")
        environment = dict(os.environ)
        environment.pop("FTD2XX_EMULATOR_DEVICES", None)  # the stand-in lists no devices
        result = subprocess.run([*testkit.ARGUMENTS.emulator, "pid_update.exe"], cwd=folder,
                                env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
    return result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n")


class PackagedExecutableTest(unittest.TestCase):
    def setUp(self):
        testkit.require_tools("wine")

    def test_does_not_start_without_the_driver_library(self):
        status, output = run_packaged_exe(with_driver=False)
        self.assertNotEqual(status, 0)
        self.assertEqual(output, "")

    def test_runs_against_the_standin_driver_with_no_devices(self):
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
                 driver="the stand-in FTD2XX.dll")
