"""The scenario file, tests/scenarios/outcomes.toml: every outcome of a run,
one row each, the driver's answers in the record-level fake's terms and what
the run is expected to show; and a run of the stand-in driver library on one
of its rows (FTD2XX_SCENARIO="<file>#<row>"), with the call trace it leaves."""

import os
import shutil
import tomllib

import call_trace
from transcripts import BANNER, PROMPT, dump

SCENARIO_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "scenarios",
                             "outcomes.toml")
STRING_FIELDS = ("Manufacturer", "ManufacturerId", "Description", "SerialNumber")


def _load():
    with open(SCENARIO_FILE, "rb") as source:
        return tomllib.load(source)


def rows():
    """Every row in file order, the defaults filled in."""
    table = _load()
    return [dict(table.get("defaults", {}), **row) for row in table["row"]]


def row(name):
    matching = [entry for entry in rows() if entry["name"] == name]
    assert len(matching) == 1, f"{len(matching)} rows named {name!r}"
    return matching[0]


def user_area_read(entry):
    """The bytes the utility gets from FT_EE_UARead when it asks for the size reported."""
    data = bytes.fromhex(entry.get("user_area", ""))
    size = entry.get("ua_size", len(data))
    held = (data + bytes([entry.get("ua_fill", 0)]) * 512)[:max(size, len(data))]
    return held[:min(entry.get("ua_bytes_read", size), size)]


def shown_user_area(entry):
    """The user area as the dump shows it: nothing when it is blank (all 0x00 or all 0xFF)."""
    data = user_area_read(entry)
    return b"" if data in (bytes(len(data)), b"\xFF" * len(data)) else data


def expected_screen(entry, pointers):
    """The whole screen of a run with no console: the banner to the last prompt.
    `pointers` maps the four string fields to the 16-digit pointers the read left."""
    # The dump shows no more of a string than 126 characters, all a buffer
    # the driver left unterminated is trusted with.
    record = {name: value[:126] if isinstance(value, str) else value
              for name, value in entry.get("record", {}).items()}
    for name in entry.get("null_strings", []):
        record[name] = "NULL"
    after = entry["expect"]["screen"].encode()
    if b"<dump>" in after:
        after = after.replace(b"<dump>", dump(record, pointers, shown_user_area(entry)))
    return BANNER + PROMPT + after + PROMPT


class StandinRun(call_trace.RunFolder):
    """A private folder for a run against the stand-in driver library, which
    answers from one row (none: a driver that lists no devices) and traces
    every call to trace.txt there."""

    def __init__(self, driver, row_name=None):
        super().__init__(os.path.dirname(os.path.abspath(driver)), "pid_update-run-")
        self.row_name = row_name

    def environment(self, extra=None):
        env = super().environment({}, extra)
        env.pop("FTD2XX_SCENARIO", None)
        if self.row_name is not None:
            env["FTD2XX_SCENARIO"] = f"{os.path.abspath(SCENARIO_FILE)}#{self.row_name}"
        env.update(extra or {})
        return env

    def stage_windows(self, exe):
        """The Windows executable in a folder of its own, as downloaded. Its
        FTD2XX.dll is the one installed in the Wine prefix's system folder."""
        folder = self.path("windows")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(exe, folder)
        return os.path.join(folder, os.path.basename(exe))
