"""Every outcome of a run, against the record-level stand-in: the exact bytes
printed, the exit status and the driver calls made, including the answers
no real driver gives, and the EEPROM user area written back as it was read. The Linux tree runs it on the Linux executable, the
Windows tree on the Windows one under Wine (CR LF line ends). Both run
without a console, so the pauses return at once.

    test_outcomes.py --exe PROGRAM --driver LIBRARY [-- EMULATOR...]"""

import os
import subprocess
import unittest

import call_trace
import testkit
from bench import (FT232R, FT2232H_A, INSTRUMENT_DATA, KR714, KR714_RECORD, Bench,
                   run_without_terminal)
from transcripts import (BANNER, CHECKING, MORE_THAN_ONE, NO_DEVICES, NO_MATCH, OPENED, PROMPT,
                         SUCCESS_TAIL, device_line, dump, open_failed, program_failed,
                         read_failed, ua_read_failed, ua_size_failed, ua_too_large,
                         ua_write_failed)

FT232R_LINE = device_line(0, 0x04036001, "A50285BI", "FT232R USB UART")
FT2232H_LINE = device_line(1, 0x04036010, "FT4ZK3QLA", "Dual RS232-HS A")
KR714_LINE = device_line(2, 0x04037FD0, "VX7140425", "KR714 Spectrometer")
BENCH_LINES = FT232R_LINE + FT2232H_LINE + KR714_LINE + CHECKING
LIST_AND_DETAILS = ["FT_CreateDeviceInfoList"] + ["FT_GetDeviceInfoDetail"] * 3
READ_CALLS = ["FT_Open", "FT_EE_Read", "FT_EE_UASize", "FT_EE_UARead"]
# The bench's KR714 has a blank user area (138 zero bytes): read, nothing written back.
UPDATE_CALLS = READ_CALLS + ["FT_EE_Program", "FT_Close"]
KEEPING_CALLS = READ_CALLS + ["FT_EE_Program", "FT_EE_UAWrite", "FT_Close"]
# A KR714's 138-byte user area holding the instrument's data, the rest zero.
USER_AREA = INSTRUMENT_DATA + bytes(138 - len(INSTRUMENT_DATA))


def kr714_dump(pointers, user_area=b""):
    """The dump of the KR714's record, with the pointers the read left."""
    return dump(KR714_RECORD, pointers, user_area)


def with_kr714(**kr714_settings):
    """A bench of an FT232R and an FT2232H channel, then the KR714."""
    return lambda bench: bench.add(FT232R, FT2232H_A, dict(KR714, **kr714_settings))


# name, bench setup, what follows the first prompt (a function of the pointers
# the read left, by field name), exit status, calls
OUTCOMES = [
    ("no devices", lambda bench: None, lambda p: NO_DEVICES, 1, ["FT_CreateDeviceInfoList"]),
    ("the list fails while reporting a count",
     lambda bench: (with_kr714()(bench), bench.list_settings.update(status=4, count=3)),
     lambda p: NO_DEVICES, 1, ["FT_CreateDeviceInfoList"]),
    ("the list fails with a top-bit status",
     lambda bench: (with_kr714()(bench), bench.list_settings.update(status=0x80000001)),
     lambda p: NO_DEVICES, 1, ["FT_CreateDeviceInfoList"]),
    ("a count larger than the list",
     lambda bench: (with_kr714()(bench), bench.list_settings.update(count=5)),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + ["FT_GetDeviceInfoDetail"] * 2 + UPDATE_CALLS),
    ("two KR714s", lambda bench: bench.add(KR714, FT232R, KR714),
     lambda p: (device_line(0, 0x04037FD0, "VX7140425", "KR714 Spectrometer")
                + device_line(1, 0x04036001, "A50285BI", "FT232R USB UART")
                + device_line(2, 0x04037FD0, "VX7140425", "KR714 Spectrometer")
                + CHECKING + MORE_THAN_ONE), 1, LIST_AND_DETAILS),
    ("no KR714", lambda bench: bench.add(FT232R, FT2232H_A),
     lambda p: FT232R_LINE + FT2232H_LINE + CHECKING + NO_MATCH, 1, LIST_AND_DETAILS[:3]),
    ("the product ID in the vendor half only",
     lambda bench: bench.add({"record": {"VendorId": 0x7FD0, "ProductId": 0x6001}}),
     lambda p: device_line(0, 0x7FD06001, "", "Single RS232-HS") + CHECKING + NO_MATCH, 1,
     LIST_AND_DETAILS[:2]),
    ("the KR714's details cannot be read", with_kr714(fail={"detail": 4}),
     lambda p: FT232R_LINE + FT2232H_LINE + CHECKING + NO_MATCH, 1, LIST_AND_DETAILS),
    ("a driver that leaves the strings unterminated",
     lambda bench: bench.add(dict(FT232R, unterminated_strings=True)),
     lambda p: (b"Device 0: ID=0x04036001, Serial=A50285BI********, Desc=FT232R USB UART"
                + b"*" * 49 + b"\n" + CHECKING + NO_MATCH), 1, LIST_AND_DETAILS[:2]),
    ("open fails", with_kr714(fail={"open": 3}),
     lambda p: BENCH_LINES + open_failed(3), 1, LIST_AND_DETAILS + ["FT_Open"]),
    # As the Windows driver may show an instrument another program holds.
    ("held by another program, as the Windows driver lists it",
     with_kr714(record=dict(KR714_RECORD, SerialNumber="", Description=""), fail={"open": 3}),
     lambda p: FT232R_LINE + FT2232H_LINE + device_line(2, 0x04037FD0, "", "") + CHECKING
     + open_failed(3), 1, LIST_AND_DETAILS + ["FT_Open"]),
    ("read fails with a top-bit status", with_kr714(fail={"ee_read": 0x80000001}),
     lambda p: BENCH_LINES + read_failed(-2147483647), 1,
     LIST_AND_DETAILS + ["FT_Open", "FT_EE_Read", "FT_Close"]),
    ("program fails", with_kr714(fail={"ee_program": 12}),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p) + program_failed(12), 1,
     LIST_AND_DETAILS + UPDATE_CALLS),
    ("close fails after the program", with_kr714(fail={"close": 1}),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + UPDATE_CALLS),
    ("success", with_kr714(),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + UPDATE_CALLS),
    # A blank user area is all 0x00 (as the bench's KR714 and "success" have
    # it) or all 0xFF: nothing to keep, today's screen and calls.
    ("a blank user area of 0xFF", with_kr714(user_area=b"\xFF" * 138),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + UPDATE_CALLS),
    ("the user area kept", with_kr714(user_area=USER_AREA),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p, USER_AREA) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + KEEPING_CALLS),
    # The largest size accepted, and fewer bytes read than asked: those are kept.
    ("a short read of a 512-byte user area",
     with_kr714(user_area=USER_AREA, user_area_size=512, user_area_bytes_read=10),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p, USER_AREA[:10]) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + KEEPING_CALLS),
    ("the user area size fails", with_kr714(user_area=USER_AREA, fail={"ua_size": 4}),
     lambda p: BENCH_LINES + ua_size_failed(4), 1,
     LIST_AND_DETAILS + ["FT_Open", "FT_EE_Read", "FT_EE_UASize", "FT_Close"]),
    ("a user area larger than any EEPROM", with_kr714(user_area=USER_AREA, user_area_size=513),
     lambda p: BENCH_LINES + ua_too_large(513), 1,
     LIST_AND_DETAILS + ["FT_Open", "FT_EE_Read", "FT_EE_UASize", "FT_Close"]),
    ("the user area read fails with a top-bit status",
     with_kr714(user_area=USER_AREA, fail={"ua_read": 0x80000004}),
     lambda p: BENCH_LINES + ua_read_failed(-2147483644), 1,
     LIST_AND_DETAILS + READ_CALLS + ["FT_Close"]),
    ("more bytes read than asked", with_kr714(user_area=USER_AREA, user_area_bytes_read=139),
     lambda p: BENCH_LINES + ua_too_large(139), 1, LIST_AND_DETAILS + READ_CALLS + ["FT_Close"]),
    ("program fails with a user area to keep",
     with_kr714(user_area=USER_AREA, fail={"ee_program": 12}),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p, USER_AREA) + program_failed(12), 1,
     LIST_AND_DETAILS + UPDATE_CALLS),
    ("the user area write-back fails", with_kr714(user_area=USER_AREA, fail={"ua_write": 12}),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p, USER_AREA) + ua_write_failed(12), 1,
     LIST_AND_DETAILS + KEEPING_CALLS),
    ("the user area write-back fails with a top-bit status",
     with_kr714(user_area=USER_AREA, fail={"ua_write": 0xFFFFFFFF}),
     lambda p: BENCH_LINES + OPENED + kr714_dump(p, USER_AREA) + ua_write_failed(-1), 1,
     LIST_AND_DETAILS + KEEPING_CALLS),
]


def windows():
    return bool(testkit.ARGUMENTS.emulator)


class OutcomeTests(unittest.TestCase):
    def setUp(self):
        if windows():
            testkit.require_tools("wine")
        self.line_end = b"\r\n" if windows() else b"\n"
        # The Linux library must be told of the KR714's IDs; Windows has the nine ordinals only.
        self.first_calls = [] if windows() else ["FT_SetVIDPID"]

    def new_bench(self):
        bench = Bench(os.path.dirname(testkit.ARGUMENTS.driver))
        self.addCleanup(bench.cleanup)
        return bench

    def run_utility(self, bench, args=()):
        """Exit status and standard output of a run with no console."""
        if not windows():
            result = run_without_terminal([testkit.ARGUMENTS.exe, *args], bench.environment())
            self.assertEqual(result.stderr, b"")
            return result.returncode, result.stdout
        exe = bench.stage_windows(testkit.ARGUMENTS.exe)
        out_path = bench.path("out.txt")
        with open(out_path, "wb") as out:
            result = subprocess.run([*testkit.ARGUMENTS.emulator, exe, *args],
                                    env=bench.environment(), stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.PIPE, start_new_session=True, timeout=120,
                                    cwd=os.path.dirname(exe))
        with open(out_path, "rb") as out:
            return result.returncode, out.read()

    def test_every_outcome(self):
        for name, setup, expected_after_prompt, expected_status, expected_calls in OUTCOMES:
            with self.subTest(name):
                bench = self.new_bench()
                setup(bench)
                status, output = self.run_utility(bench)
                lines = bench.trace_lines()
                reads = [call for call in call_trace.calls(lines) if call.operation == "FT_EE_Read"]
                expected = BANNER + PROMPT + expected_after_prompt(reads[0] if reads else {}) + PROMPT
                self.assertEqual(output, expected.replace(b"\n", self.line_end))
                self.assertEqual(status, expected_status)
                self.assertEqual(call_trace.operations(lines), self.first_calls + expected_calls)
                if not windows():  # the KR714's own IDs, vendor first
                    admitted = call_trace.the_call(lines, "FT_SetVIDPID")
                    self.assertEqual((admitted["dwVID"], admitted["dwPID"]), ("0x0403", "0x7FD0"))

    def test_the_record_goes_back_as_read_but_for_the_product_id(self):
        bench = self.new_bench()
        record = dict(KR714_RECORD, IsFifoH=1, Cbus5H=8, ADDriveCurrentH=12, PnP=1, Rev4=7)
        bench.add(FT232R, {"record": record})
        status, _ = self.run_utility(bench, args=["--dry-run", "/?"])
        self.assertEqual(status, 0, "arguments change nothing")

        lines = bench.trace_lines()
        read = call_trace.record_fields(call_trace.the_call(lines, "FT_EE_Read"))
        programmed = call_trace.record_fields(call_trace.the_call(lines, "FT_EE_Program"))
        self.assertEqual(len(read), 130 + 4)  # every field, and the text of each string
        self.assertEqual(read["Cbus5H"], "0x08")
        self.assertEqual(programmed.pop("ProductId"), "0x6014")
        self.assertEqual(read.pop("ProductId"), "0x7FD0")
        self.assertEqual(programmed, read)

    def test_null_and_empty_strings_are_shown_and_passed_on(self):
        bench = self.new_bench()
        bench.add({"record": dict(KR714_RECORD, SerialNumber=""),
                   "null_strings": ["Manufacturer"]})
        status, output = self.run_utility(bench)
        self.assertEqual(status, 0)
        read = call_trace.the_call(bench.trace_lines(), "FT_EE_Read")
        self.assertIn(b'  Manufacturer: "NULL" (Ptr: 0000000000000000)' + self.line_end, output)
        self.assertIn(f'  SerialNumber: "" (Ptr: {read["SerialNumber"]})'.encode()
                      + self.line_end, output)
        programmed = call_trace.the_call(bench.trace_lines(), "FT_EE_Program")
        self.assertEqual(programmed["Manufacturer"], "0000000000000000")
        self.assertEqual(programmed["SerialNumber.text"], '""')

    def test_the_user_area_goes_back_exactly_as_read(self):
        cases = {
            "whole": ({}, USER_AREA),
            "a short read": ({"user_area_size": 512, "user_area_bytes_read": 10}, USER_AREA[:10]),
        }
        for name, (settings, kept) in cases.items():
            with self.subTest(name):
                bench = self.new_bench()
                bench.add(dict(KR714, user_area=USER_AREA, **settings))
                status, _ = self.run_utility(bench)
                self.assertEqual(status, 0)
                lines = bench.trace_lines()
                size = call_trace.the_call(lines, "FT_EE_UASize")
                read = call_trace.the_call(lines, "FT_EE_UARead")
                written = call_trace.the_call(lines, "FT_EE_UAWrite")
                self.assertEqual(read["dwDataLen"], size["size"], "asks for the size reported")
                self.assertEqual(read["pucData"], written["pucData"], "from the buffer read into")
                self.assertEqual(written["dwDataLen"], read["bytesRead"])
                self.assertEqual(written["data"], read["data"])
                self.assertEqual(bytes.fromhex(call_trace.unquote(written["data"])), kept)



class LinuxOutputTests(unittest.TestCase):
    """What a Linux run makes of output that cannot be written."""

    new_bench = OutcomeTests.new_bench

    def test_output_that_cannot_be_written_changes_nothing(self):
        for target in ("a full disk", "a reader that went away"):
            with self.subTest(target):
                bench = self.new_bench()
                with_kr714()(bench)
                if target == "a full disk":
                    stdout = open("/dev/full", "wb")
                else:
                    read_end, write_end = os.pipe()
                    os.close(read_end)
                    stdout = os.fdopen(write_end, "wb")
                with stdout:
                    result = subprocess.run([testkit.ARGUMENTS.exe], env=bench.environment(),
                                            stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=subprocess.PIPE, start_new_session=True,
                                            timeout=60)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(call_trace.operations(bench.trace_lines())[-2:],
                                 ["FT_EE_Program", "FT_Close"])


def load_tests(loader, tests, pattern):
    suite = loader.loadTestsFromTestCase(OutcomeTests)
    if not windows():
        suite.addTests(loader.loadTestsFromTestCase(LinuxOutputTests))
    return suite


if __name__ == "__main__":
    testkit.main(exe="the utility's executable", driver="the stand-in driver library")
