"""The owner's guide quotes the utility truly and covers what it says.

The guide puts the utility's messages in double quotes and whole screens in
lines indented by four spaces. Every quote and every screen line must be
something the utility prints: one line of a console_printf format in
pid_update/src, where a conversion stands for any value (%d and %u also for
the letter N, the guide's placeholder for a number). Every message of the
device code, bar the rows of the EEPROM dump, must be quoted. The README's
"Owner's guide" section is the guide, word for word.
"""
import re
import unittest

import testkit

GUIDE = testkit.SOURCE_DIR / "docs" / "owners-guide.txt"
UTILITY_SOURCES = testkit.SOURCE_DIR / "pid_update" / "src"
PRINTED_FORMAT = re.compile(r'console_printf\(\s*\w+\s*,\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)')
C_ESCAPES = {"n": "\n", "t": "\t", "r": "\r"}
CONVERSION = re.compile(
    r"%(?P<flags>[-+ #0]*)(?P<width>\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z|j|t)?(?P<kind>[diuxXscp%])")


def printed_lines(source_text):
    """Each line of each console_printf format in a source, as written (with
    its leading spaces)."""
    lines = []
    for literals in PRINTED_FORMAT.findall(source_text):
        text = "".join(re.sub(r"\\(.)", lambda m: C_ESCAPES.get(m.group(1), m.group(1)), piece)
                       for piece in re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
        lines += [line for line in text.split("\n") if line.strip()]
    return lines


def conversion_pattern(match):
    kind, width = match.group("kind"), match.group("width")
    if kind in "xX":
        digits = "[0-9A-F]" if kind == "X" else "[0-9a-f]"
        zero_padded = "0" in match.group("flags") and width and width.isdigit()
        return digits + (f"{{{width},}}" if zero_padded else "+")
    return {"d": r"(?:-?\d+|N)", "i": r"(?:-?\d+|N)", "u": r"(?:\d+|N)",
            "s": ".*", "c": ".", "p": ".*", "%": "%"}[kind]


def line_pattern(line):
    """A regular expression for what one format line prints, spaces at its ends aside."""
    line, pieces, position = line.strip(), [], 0
    for match in CONVERSION.finditer(line):
        pieces += [re.escape(line[position:match.start()]), conversion_pattern(match)]
        position = match.end()
    pieces.append(re.escape(line[position:]))
    return re.compile("".join(pieces))


def utility_lines(files):
    return [line for path in files for line in printed_lines(path.read_text())]


def guide_parts(text):
    """The guide's quotes (whitespace made single spaces) and its screen lines."""
    screen = [line.strip() for line in text.splitlines() if line.startswith("    ") and line.strip()]
    prose = "\n".join(line for line in text.splitlines() if not line.startswith("    "))
    quotes = [" ".join(quote.split()) for quote in re.findall(r'"([^"]*)"', prose)]
    if prose.count('"') % 2:
        raise AssertionError("the guide has an unpaired double quote")
    return quotes, screen


class OwnersGuideTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.guide = GUIDE.read_text(encoding="ascii")  # plain ASCII: reads alike in any editor
        cls.quotes, cls.screen = guide_parts(cls.guide)
        cls.patterns = [line_pattern(line) for line in utility_lines(sorted(UTILITY_SOURCES.rglob("*.cpp")))]

    def assert_printed(self, text):
        self.assertTrue(any(pattern.fullmatch(text) for pattern in self.patterns),
                        f"the utility prints no such line: {text!r}")

    def test_every_quote_is_a_message_the_utility_prints(self):
        self.assertGreater(len(self.quotes), 10)
        for quote in self.quotes:
            with self.subTest(quote=quote):
                self.assert_printed(quote)

    def test_every_screen_line_is_one_the_utility_prints(self):
        self.assertIn("** KR714 windows 11 compatibility utility **", self.screen)
        for line in self.screen:
            with self.subTest(line=line):
                self.assert_printed(line)

    def test_every_message_of_the_device_code_is_quoted(self):
        # Dump rows are indented in the format and shown on the guide's screen;
        # rules of dashes carry no words.
        messages = [line for line in utility_lines(sorted((UTILITY_SOURCES / "device").glob("*.cpp")))
                    if not line[0].isspace() and re.search("[A-Za-z]", line)]
        self.assertIn("Failed to open device (status %d)", messages)
        for message in messages:
            with self.subTest(message=message):
                pattern = line_pattern(message)
                self.assertTrue(any(pattern.fullmatch(quote) for quote in self.quotes),
                                f"the guide does not quote {message!r}")

    def test_readme_section_is_the_guide(self):
        readme = (testkit.SOURCE_DIR / "README.md").read_text()
        section = re.search(r"^## Owner's guide\n\n(.*?)(?=^## |\Z)", readme, re.MULTILINE | re.DOTALL)
        self.assertIsNotNone(section, "README.md has no '## Owner's guide' section")
        self.assertEqual(section.group(1).rstrip("\n"), self.guide.rstrip("\n"))


class MessagePatternTest(unittest.TestCase):
    """How the quotes are matched, on formats like the utility's."""

    def test_conversions_stand_for_values(self):
        cases = [
            ("EEPROM read failed (status %d)\n", "EEPROM read failed (status 4)", True),
            ("EEPROM read failed (status %d)\n", "EEPROM read failed (status -1)", True),
            ("EEPROM read failed (status %d)\n", "EEPROM read failed (status N)", True),
            ("EEPROM read failed (status %d)\n", "EEPROM read failed (status four)", False),
            ("EEPROM read failed (status %d)\n", "EEPROM read failed", False),
            ("PID successfully updated to 0x%04X\n", "PID successfully updated to 0x6014", True),
            ("PID successfully updated to 0x%04X\n", "PID successfully updated to 0x614", False),
            ("PID successfully updated to 0x%04X\n", "PID successfully updated to 0x6014!", False),
            ("  %s: \"%.*s\" (Ptr: %s)\n", 'Description: "KR714" (Ptr: 000000000062FDC0)', True),
            ("** VORTALEX ** \n\n", "** VORTALEX **", True),
            ("100%% done\n", "100% done", True),
        ]
        for source_format, text, printed in cases:
            with self.subTest(format=source_format, text=text):
                (line,) = [line for line in source_format.split("\n") if line.strip()]
                self.assertEqual(bool(line_pattern(line).fullmatch(text)), printed)

    def test_formats_are_read_from_console_printf_calls_only(self):
        source = ('console_printf(out, "Device %u: ID=0x%08X, "\n'
                  '                   "Serial=%s\\n", index, id, serial);\n'
                  'console_printf(out, "two\\nlines \\"quoted\\"\\n");\n'
                  'CreateFileW(L"CONIN$", 0);\n')
        self.assertEqual(printed_lines(source),
                         ["Device %u: ID=0x%08X, Serial=%s", "two", 'lines "quoted"'])


if __name__ == "__main__":
    testkit.main()
