"""Reads the fake driver library's call trace (d2xx_fake/README.md): one line
per call, "<call> key=value ... status=0x%08X", the call as a scenario row
lists it ("FT_Open(2)", "FT_EE_Read"), text values quoted."""

import os
import re
import shutil
import tempfile

_FIELD = re.compile(r'([A-Za-z_][\w.]*)=("(?:[^"\\]|\\.)*"|\S+)')


class Call(dict):
    def __init__(self, line):
        described, _, rest = line.partition(" ")
        super().__init__(_FIELD.findall(rest))
        self.described = described  # as a scenario row lists it
        self.operation = described.partition("(")[0]  # its C name
        self.status = int(self["status"], 16)


def lines_of(path):
    """The lines of the trace file at `path`; none when no driver call was traced."""
    if not os.path.exists(path):
        return []
    with open(path) as trace:
        return trace.read().splitlines()


def calls(lines):
    return [Call(line) for line in lines if line.strip()]


def operations(lines):
    return [call.operation for call in calls(lines)]


def described(lines):
    """The calls as a scenario row lists them."""
    return [call.described for call in calls(lines)]


def the_call(lines, operation):
    matching = [call for call in calls(lines) if call.operation == operation]
    assert len(matching) == 1, f"{operation} called {len(matching)} times"
    return matching[0]


def record_fields(call):
    """The FT_PROGRAM_DATA fields of an FT_EE_Read or FT_EE_Program line, by name."""
    return {key: value for key, value in call.items() if key not in ("ftHandle", "pData", "status")}


def unquote(text):
    return text[1:-1].encode().decode("unicode_escape") if text.startswith('"') else None


class RunFolder:
    """A private folder for runs against an emulated driver library in
    `driver_dir`; the fake's traces every call to trace.txt there."""

    def __init__(self, driver_dir, prefix):
        self.driver_dir = os.path.abspath(driver_dir)
        self.folder = tempfile.mkdtemp(prefix=prefix)
        self.trace_file = os.path.join(self.folder, "trace.txt")

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def environment(self, settings, extra=None):
        """This process's environment with the library found first, its trace
        here, and `settings`, then `extra`, on top."""
        env = dict(os.environ)
        env["D2XX_FAKE_TRACE"] = self.trace_file
        env["LD_LIBRARY_PATH"] = self.driver_dir
        env.update(settings)
        env.update(extra or {})
        return env

    def trace_lines(self):
        return lines_of(self.trace_file)
