"""The Windows executable's pauses under Wine, driven by keys from a
pseudo-terminal on standard input, with standard output in a file.

Wine's console reads the terminal only when standard input is one, and it
decorates what is written to a terminal, hence the file. Wine writes each
print to the file at once, so the prompts show when a pause begins; its
console turns Ctrl+C into a signal, and it holds a lone Esc until another
byte comes (it cannot tell it from the start of a sequence), so those two keys
are covered by the Linux tests and the console decoder's table only.

    test_windows_console.py --exe PROGRAM.exe --driver FTD2XX.dll --tool D2XX_FAKE_TOOL.exe
        -- EMULATOR..."""

import os
import unittest

import scenarios
import testkit
from scenarios import FakeRun
from terminal import SETTLE, TerminalRun

WINE_SETTLE = max(SETTLE, 1.0)


class WindowsConsoleTest(unittest.TestCase):
    def setUp(self):
        testkit.require_tools("wine")
        self.fake = FakeRun(testkit.ARGUMENTS.driver, "no devices")
        self.addCleanup(self.fake.cleanup)
        self.exe = self.fake.stage_windows(testkit.ARGUMENTS.exe)
        self.out_path = os.path.join(self.fake.folder, "out.txt")
        self.no_device_run = scenarios.row("no devices")["screen"].replace(b"\n", b"\r\n")

    def start(self):
        run = TerminalRun([*testkit.ARGUMENTS.emulator, self.exe], self.fake.environment(),
                          cwd=os.path.dirname(self.exe), stdout_path=self.out_path)
        self.addCleanup(run.close)
        return run

    def written(self):
        if not os.path.exists(self.out_path):
            return b""
        with open(self.out_path, "rb") as out:
            return out.read()

    def wait_for_prompt(self, run, count):
        prompt = scenarios.screens()["prompt"].strip()
        run.wait_until(lambda: self.written().count(prompt) >= count,
                       f"prompt {count}", timeout=60)

    def still_waiting(self, run):
        # Wine's console keeps the terminal raw all along: only staying alive tells.
        return run.still_waiting(WINE_SETTLE, raw_mode=False)

    def test_each_key_ends_exactly_one_pause(self):
        keys = {
            "letter": b"a", "Enter": b"\r", "arrow": b"\x1b[A",
            "Ctrl+arrow": b"\x1b[1;5A", "F5": b"\x1b[15~", "F1 as SS3": b"\x1bOP",
            "2-byte UTF-8": "é".encode(), "3-byte UTF-8": "€".encode(),
            "4-byte UTF-8": "😀".encode(),
        }
        for name, key in keys.items():
            with self.subTest(name):
                run = self.start()
                self.wait_for_prompt(run, 1)
                self.assertTrue(self.still_waiting(run), "the first pause did not wait")
                run.send(key)
                self.wait_for_prompt(run, 2)
                self.assertTrue(self.still_waiting(run), "the key also ended the final pause")
                run.send(b"x")
                self.assertEqual(run.finish(timeout=60), 1)
                self.assertEqual(self.written(), self.no_device_run)

    def test_keys_typed_ahead_are_read_by_the_next_pause(self):
        run = self.start()
        self.wait_for_prompt(run, 1)
        self.assertEqual(self.fake.trace_lines(), [], "a driver call before the first pause ended")
        run.send(b"ab")
        self.assertEqual(run.finish(timeout=60), 1)
        self.assertEqual(self.written(), self.no_device_run)


if __name__ == "__main__":
    testkit.main(exe="the utility's Windows executable", driver="the fake's FTD2XX.dll",
                 tool="the fake's tool, d2xx_fake_tool.exe")
