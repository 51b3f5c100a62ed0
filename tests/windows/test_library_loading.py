"""Where the Windows executable takes FTD2XX.dll from: the system folder only.

A planted FTD2XX.dll beside the executable, one that exports the driver's
ordinals and, once loaded, prints a line and ends the process with status 86,
never runs: with the stand-in installed the update goes through as usual, and
with no library installed the utility says so itself. An installed library
that lacks one of the ordinals, is no 64-bit library or fails to start is
refused with a message of its own, before any driver call.

The suite uses a Wine prefix of its own, since it changes what its system
folder holds case by case.

    test_library_loading.py --exe PROGRAM.exe --driver FTD2XX.dll --old-driver FTD2XX.dll
        --planted FTD2XX.dll --failing FTD2XX.dll --prefix WINEPREFIX --wine-session tests/windows/wine_session
        --run-under-wine cmake/run-under-wine"""

import os
import shutil
import subprocess
import unittest

import testkit
from scenarios import StandinRun
from terminal import SETTLE, TerminalRun
from transcripts import (BANNER, LIBRARY_NOT_64_BIT, LIBRARY_NOT_FOUND, LIBRARY_TOO_OLD, PROMPT,
                         SUCCESS_TAIL, library_not_loaded)

NOT_FOUND_SCREEN = BANNER + LIBRARY_NOT_FOUND + PROMPT
NOT_64_BIT_SCREEN = BANNER + LIBRARY_NOT_64_BIT + PROMPT
TOO_OLD_SCREEN = BANNER + LIBRARY_TOO_OLD + PROMPT
FAILED_TO_START_SCREEN = BANNER + library_not_loaded(1114) + PROMPT  # ERROR_DLL_INIT_FAILED
# Every screen of a library that cannot be used, as the runs below show them.
SCREENS = [NOT_FOUND_SCREEN, NOT_64_BIT_SCREEN, TOO_OLD_SCREEN, FAILED_TO_START_SCREEN]

PLANTED_LINE = b"planted FTD2XX.dll ran"
WINE_SETTLE = max(SETTLE, 1.0)


def installed_driver(kind):
    """What the system folder's ftd2xx.dll becomes for a case: None for no file."""
    return {"stand-in": testkit.ARGUMENTS.driver, "old stand-in": testkit.ARGUMENTS.old_driver,
            "failing": testkit.ARGUMENTS.failing, "none": None,
            "not a library": b"MZ, but no library\r\n"}[kind]


# name, the installed library, extra environment, expected screen
REFUSED = [
    ("none installed", "none", {}, NOT_FOUND_SCREEN),
    ("hidden from Wine", "stand-in", {"WINEDLLOVERRIDES": "FTD2XX=d"}, NOT_FOUND_SCREEN),
    ("lacks one of the ordinals", "old stand-in", {}, TOO_OLD_SCREEN),
    ("not a library at all", "not a library", {}, NOT_64_BIT_SCREEN),
    ("fails to start", "failing", {}, FAILED_TO_START_SCREEN),
]


class LibraryLoadingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        testkit.require_tools("wine")
        args = testkit.ARGUMENTS
        cls.system_folder = os.path.join(args.prefix, "drive_c", "windows", "system32")
        subprocess.run([args.wine_session, "start", args.prefix], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([testkit.ARGUMENTS.wine_session, "stop", testkit.ARGUMENTS.prefix],
                       check=True)

    def install(self, kind):
        target = os.path.join(self.system_folder, "ftd2xx.dll")
        if os.path.exists(target):
            os.remove(target)
        content = installed_driver(kind)
        if isinstance(content, bytes):
            with open(target, "wb") as out:
                out.write(content)
        elif content is not None:
            shutil.copy(content, target)

    def standin_with_planted_library(self):
        """The stand-in on the row of a successful update, and the executable with
        the planted FTD2XX.dll beside it."""
        standin = StandinRun(testkit.ARGUMENTS.driver, "success")
        self.addCleanup(standin.cleanup)
        exe = standin.stage_windows(testkit.ARGUMENTS.exe)
        shutil.copy(testkit.ARGUMENTS.planted, os.path.join(os.path.dirname(exe), "FTD2XX.dll"))
        return standin, exe

    def command(self, exe):
        return [testkit.ARGUMENTS.run_under_wine, testkit.ARGUMENTS.prefix, exe]

    def run_utility(self, installed, extra_environment=None):
        """Exit status, standard output (LF line ends) and driver calls of a run with no console."""
        self.install(installed)
        standin, exe = self.standin_with_planted_library()
        out_path = standin.path("out.txt")
        with open(out_path, "wb") as out:
            result = subprocess.run(self.command(exe), env=standin.environment(extra_environment),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                    start_new_session=True, timeout=120, cwd=os.path.dirname(exe))
        with open(out_path, "rb") as out:
            output = out.read().replace(b"\r\n", b"\n")
        return result.returncode, output, standin.trace_lines()

    def test_the_planted_library_never_runs_beside_the_installed_one(self):
        status, output, calls = self.run_utility("stand-in")
        self.assertNotIn(PLANTED_LINE, output)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.startswith(BANNER + PROMPT), output)
        self.assertTrue(output.endswith(SUCCESS_TAIL + PROMPT), output)
        self.assertEqual([line.split()[0] for line in calls][-2:], ["FT_EE_Program", "FT_Close"])

    def test_a_library_that_cannot_be_used_is_named_and_never_called(self):
        for name, installed, environment, screen in REFUSED:
            with self.subTest(name):
                status, output, calls = self.run_utility(installed, environment)
                self.assertEqual(output, screen)
                self.assertEqual(status, 1)
                self.assertEqual(calls, [])

    def test_the_final_pause_is_the_only_one(self):
        self.install("none")
        standin, exe = self.standin_with_planted_library()
        out_path = standin.path("out.txt")
        run = TerminalRun(self.command(exe), standin.environment(), cwd=os.path.dirname(exe),
                          stdout_path=out_path)
        self.addCleanup(run.close)

        def written():
            if not os.path.exists(out_path):
                return b""
            with open(out_path, "rb") as out:
                return out.read().replace(b"\r\n", b"\n")

        run.wait_until(lambda: written().endswith(PROMPT), "the prompt", timeout=60)
        self.assertTrue(run.still_waiting(WINE_SETTLE, raw_mode=False), "it did not pause")
        run.send(b"a")
        self.assertEqual(run.finish(timeout=60), 1)
        self.assertEqual(written(), NOT_FOUND_SCREEN)


if __name__ == "__main__":
    testkit.main(exe="the utility's Windows executable", driver="the stand-in FTD2XX.dll",
                 old_driver="the stand-in without one of the ordinals",
                 planted="the planted FTD2XX.dll",
                 failing="an FTD2XX.dll that fails to start", prefix="the suite's own Wine prefix",
                 wine_session="tests/windows/wine_session",
                 run_under_wine="cmake/run-under-wine")
