"""The owner's guide quotes the utility truly and covers what it says.

The guide puts the utility's messages in double quotes and whole screens in
lines indented by four spaces. They are held to the screens the end-to-end
tests expect, byte for byte, from real runs: the scenario file's rows, which
the fake runs, and its screens of a driver library that cannot be loaded
(tests/scenarios, as the fake's tool tells them; on an ARM PC, which no run
under Wine can be, the unit table's), and the outcomes against the vendor's
driver code over the emulated chips (tests/vendor). Every quote must be a
line of one of those screens (N standing for a number), every screen in the
guide a run of lines of one of them, and every message of the utility the
guide's to explain (all but the device lines and the dump's rows) must be
quoted or shown.

    test_owners_guide.py --tool D2XX_FAKE_TOOL"""

import re
import sys
import unittest

import testkit

GUIDE = testkit.SOURCE_DIR / "docs" / "owners-guide.txt"
sys.path.insert(0, str(testkit.SOURCE_DIR / "tests" / "vendor"))
import test_vendor_driver  # noqa: E402
import scenarios  # noqa: E402

POINTER = re.compile(r"\(Ptr: ([0-9A-F]{16}|P)\)")
# Every screen of a driver library that cannot be used; "<error>" stands for
# the loader's code.
LIBRARY_SCREENS = ("library_not_found", "library_not_64_bit", "library_too_old",
                   "library_on_arm_pc", "library_not_loaded")
# Lines the guide need not quote: the device list's, and the dump's rows
# ("Name: value", the user area's hex bytes and the line its blank end
# prints as, the closing dashes).
NOT_A_MESSAGE = re.compile(r"Device \d+:|[A-Z][A-Za-z0-9]*: |-+$|[0-9A-F]{2}( [0-9A-F]{2})*$"
                           r"|\(\d+ more bytes, all (00|FF)\)$")


def expected_screens():
    """Every screen the end-to-end tests expect, as lists of lines."""
    after_prompts = [expected for _, _, expected, _, _ in test_vendor_driver.OUTCOMES]
    after_prompts += [test_vendor_driver.BEFORE_POWER_CYCLE, test_vendor_driver.AFTER_POWER_CYCLE,
                      test_vendor_driver.TORN_AFTER_POWER_UP]
    banner, prompt = scenarios.screens()["banner"], scenarios.screens()["prompt"]
    runs = [banner + prompt + test_vendor_driver.with_dumps(after) + prompt
            for after in after_prompts]
    runs += [scenarios.with_pointers(row["screen"], scenarios.ANY_POINTER)
             for row in scenarios.rows()]
    # A library that cannot be loaded stops the run before its first pause:
    # these screens are whole, the banner to the last prompt.
    runs += [scenarios.library_screen(text, 1114) for text in LIBRARY_SCREENS]
    print(f"the guide held to {len(scenarios.rows())} rows of the scenario file, "
          f"{len(after_prompts)} vendor-tier screens and {len(LIBRARY_SCREENS)} library screens")
    return [normalized(run.decode("latin-1").split("\n")) for run in runs]


def normalized(lines):
    """Lines as the guide shows them: no surrounding spaces, any pointer as P, no blank lines."""
    return [POINTER.sub("(Ptr: P)", line.strip()) for line in lines if line.strip()]


def quote_pattern(quote):
    """A quote as a pattern for one line: a lone N stands for a number."""
    return re.compile(r"-?\d+".join(re.escape(piece) for piece in re.split(r"\bN\b", quote)))


# A line to type, on its own and indented three spaces: its double quotes
# hold a file name, not a message.
COMMAND = re.compile(r"   (certutil|pnputil) ")


def guide_parts(text):
    """The guide's quotes (whitespace made single spaces) and its screens (lists of lines)."""
    lines = [line for line in text.splitlines() if not COMMAND.match(line)]
    screens, screen = [], []
    for line in lines:
        if line.startswith("    ") or (screen and not line.strip()):
            screen.append(line)
        elif screen:
            screens.append(normalized(screen))
            screen = []
    if screen:
        screens.append(normalized(screen))
    prose = "\n".join(line for line in lines if not line.startswith("    "))
    if prose.count('"') % 2:
        raise AssertionError("the guide has an unpaired double quote")
    quotes = [" ".join(quote.split()) for quote in re.findall(r'"([^"]*)"', prose)]
    return quotes, [screen for screen in screens if screen]


def contains_run(lines, run):
    return any(lines[start:start + len(run)] == run for start in range(len(lines) - len(run) + 1))


class OwnersGuideTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.guide = GUIDE.read_text(encoding="ascii")  # plain ASCII: reads alike in any editor
        cls.quotes, cls.screens = guide_parts(cls.guide)
        cls.expected = expected_screens()
        cls.lines = {line for screen in cls.expected for line in screen}

    def test_every_quote_is_a_line_the_utility_prints(self):
        self.assertGreater(len(self.quotes), 10)
        for quote in self.quotes:
            with self.subTest(quote=quote):
                pattern = quote_pattern(quote)
                self.assertTrue(any(pattern.fullmatch(line) for line in self.lines),
                                f"no run prints the line {quote!r}")

    def test_every_screen_is_part_of_a_run(self):
        self.assertGreater(len(self.screens), 3)
        for screen in self.screens:
            with self.subTest(screen=screen[0]):
                self.assertTrue(any(contains_run(expected, screen) for expected in self.expected),
                                "no run shows these lines together:\n" + "\n".join(screen))

    def test_every_message_is_quoted_or_shown(self):
        shown = {line for screen in self.screens for line in screen}
        patterns = [quote_pattern(quote) for quote in self.quotes]
        messages = {line for line in self.lines if not NOT_A_MESSAGE.match(line)}
        self.assertIn("Failed to open device (status 3)", messages)
        for message in sorted(messages):
            with self.subTest(message=message):
                self.assertTrue(message in shown or any(p.fullmatch(message) for p in patterns),
                                f"the guide neither quotes nor shows {message!r}")

    def test_the_readme_points_to_the_guide(self):
        readme = (testkit.SOURCE_DIR / "README.md").read_text()
        self.assertIn("docs/owners-guide.txt", readme)


class GuidePartsTest(unittest.TestCase):
    """How the guide is read, on a small example."""

    def test_quotes_and_screens(self):
        text = ('It says "Failed to open device (status N)" when\nthe open "fails".\n\n'
                "    Device 0: ID=0x04037FD0\n\n    Checking device ...\n"
                '\n   certutil -hashfile "pid_update.zip" SHA256\n\n'
                "More text.\n    Manufacturer: \"VX\" (Ptr: 000000000062FD40)\n")
        quotes, screens = guide_parts(text)
        self.assertEqual(quotes, ["Failed to open device (status N)", "fails"])
        self.assertEqual(screens, [["Device 0: ID=0x04037FD0", "Checking device ..."],
                                   ['Manufacturer: "VX" (Ptr: P)']])

    def test_device_lines_and_dump_rows_are_not_messages(self):
        rows = ["Device 0: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer",
                "ProductId: 0x7FD0", "UserArea: 138 bytes", "-------------------------------------",
                "C0 C7 CE D5 DC E3 EA F1 F8 FF 06 0D 14 1B 22 29", "0D",
                "(94 more bytes, all 00)", "(122 more bytes, all FF)"]
        messages = ["Done", "EEPROM user area write failed (status 4)", "Checking device ...",
                    "FTD2XX.dll is too old: it lacks a function this utility needs.",
                    "FTD2XX.dll could not be loaded (error 126).",
                    "FTD2XX.dll cannot be used on this PC: it has an ARM processor.",
                    "--- EEPROM Data After FT_EE_Read ---"]
        for line in rows:
            self.assertTrue(NOT_A_MESSAGE.match(line), line)
        for line in messages:
            self.assertFalse(NOT_A_MESSAGE.match(line), line)

    def test_n_stands_for_a_number(self):
        pattern = quote_pattern("EEPROM read failed (status N)")
        self.assertTrue(pattern.fullmatch("EEPROM read failed (status 14)"))
        self.assertTrue(pattern.fullmatch("EEPROM read failed (status -2147483647)"))
        self.assertFalse(pattern.fullmatch("EEPROM read failed (status four)"))
        self.assertFalse(pattern.fullmatch("EEPROM read failed"))
        self.assertTrue(quote_pattern("No KR714 devices found").fullmatch("No KR714 devices found"))


if __name__ == "__main__":
    testkit.main(tool="the fake's tool, d2xx_fake_tool")
