"""Every outcome of a run, on the Linux executable and on the Windows one
under Wine, against the emulated instrument: the exact bytes printed (CR LF
on Windows), the exit status and the driver calls made. Both run without a
console, so the pauses return at once."""

import os
import subprocess
import unittest

import trace
from lab import (BANNER, CHECKING, FT232R, FT2232H, KR714, LINUX_EXE, MORE_THAN_ONE, NO_DEVICES,
                 NO_MATCH, PROMPT, SUCCESS_TAIL, Bench, run_without_terminal,
                 skip_unless_windows_build)

FT232R_LINE = b"Device 0: ID=0x04036001, Serial=A50285BI, Desc=FT232R USB UART\n"
FT2232H_LINE = b"Device 1: ID=0x04036010, Serial=FT4ZK3QL, Desc=Dual RS232-HS A\n"
KR714_LINE = b"Device 2: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
BENCH_LINES = FT232R_LINE + FT2232H_LINE + KR714_LINE + CHECKING
LIST_AND_DETAILS = ["FT_CreateDeviceInfoList"] + ["FT_GetDeviceInfoDetail"] * 3
OPENED = b"Updating ...\nDevice opened successfully\n"


def dump(trace_lines):
    """The dump the utility prints of the default KR714, with the pointers that the read saw."""
    read = trace.the_call(trace_lines, "FT_EE_Read")
    rows = "".join(f'  {name}: "{text}" (Ptr: {read[name]})\n' for name, text in (
        ("Manufacturer", "VORTALEX"), ("ManufacturerId", "VX"),
        ("Description", "KR714 Spectrometer"), ("SerialNumber", "VX7140425")))
    return (b"EEPROM read successfully\n"
            b"\n--- EEPROM Data After FT_EE_Read ---\n"
            b"  Signature1: 0x00000000 (Expected: 0x00000000)\n"
            b"  Signature2: 0xFFFFFFFF (Expected: 0xFFFFFFFF)\n"
            b"  Version: 5 (e.g., 0 for original, 2 for FT232R, 5 for FT232H)\n"
            b"  VendorId: 0x0403\n"
            b"  ProductId: 0x7FD0\n" + rows.encode() +
            b"-------------------------------------\n\n")


def bench_with_kr714(**kr714_settings):
    def setup(bench):
        bench.add_device(**FT232R)
        bench.add_device(**FT2232H)
        bench.add_instrument(**kr714_settings)
    return setup


# name, bench setup, what follows the first prompt (a function of the trace), exit status, calls
OUTCOMES = [
    ("no devices", lambda bench: None,
     lambda t: NO_DEVICES, 1, ["FT_CreateDeviceInfoList"]),
    ("list call fails while reporting a count",
     lambda bench: (bench_with_kr714()(bench),
                    bench.list_settings(fail_create_list=4, reported_count=3)),
     lambda t: NO_DEVICES, 1, ["FT_CreateDeviceInfoList"]),
    ("two KR714s",
     lambda bench: (bench.add_instrument(), bench.add_device(**FT232R), bench.add_instrument()),
     lambda t: (b"Device 0: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
                b"Device 1: ID=0x04036001, Serial=A50285BI, Desc=FT232R USB UART\n"
                b"Device 2: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
                + CHECKING + MORE_THAN_ONE), 1, LIST_AND_DETAILS),
    ("no KR714", lambda bench: (bench.add_device(**FT232R), bench.add_device(**FT2232H)),
     lambda t: FT232R_LINE + FT2232H_LINE + CHECKING + NO_MATCH, 1, LIST_AND_DETAILS[:3]),
    ("the KR714's details cannot be read", bench_with_kr714(fail_get_info_detail=4),
     lambda t: FT232R_LINE + FT2232H_LINE + CHECKING + NO_MATCH, 1, LIST_AND_DETAILS),
    ("a driver that leaves the strings unterminated",
     lambda bench: bench.add_device(**FT232R, unterminated_strings="yes"),
     lambda t: (b"Device 0: ID=0x04036001, Serial=A50285BI********, Desc=FT232R USB UART"
                + b"*" * 49 + b"\n" + CHECKING + NO_MATCH), 1, LIST_AND_DETAILS[:2]),
    ("open fails", bench_with_kr714(fail_open=3),
     lambda t: BENCH_LINES + b"Updating ...\nFailed to open device (status 3)\n", 1,
     LIST_AND_DETAILS + ["FT_Open"]),
    ("read fails with a top-bit status", bench_with_kr714(fail_ee_read=0x80000001),
     lambda t: BENCH_LINES + OPENED + b"EEPROM read failed (status -2147483647)\n", 1,
     LIST_AND_DETAILS + ["FT_Open", "FT_EE_Read", "FT_Close"]),
    ("program fails", bench_with_kr714(fail_ee_program=12),
     lambda t: BENCH_LINES + OPENED + dump(t) + b"EEPROM program failed (status 12)\nDone\n", 1,
     LIST_AND_DETAILS + ["FT_Open", "FT_EE_Read", "FT_EE_Program", "FT_Close"]),
    ("close fails after the program", bench_with_kr714(fail_close=1),
     lambda t: BENCH_LINES + OPENED + dump(t) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + ["FT_Open", "FT_EE_Read", "FT_EE_Program", "FT_Close"]),
    ("success", bench_with_kr714(),
     lambda t: BENCH_LINES + OPENED + dump(t) + SUCCESS_TAIL, 0,
     LIST_AND_DETAILS + ["FT_Open", "FT_EE_Read", "FT_EE_Program", "FT_Close"]),
]


class Platform:
    """How to run one executable without a console, and what its output looks like."""
    name = "linux"
    line_end = b"\n"
    first_calls = ["FT_SetVIDPID"]  # the Linux library must be told of the KR714's IDs

    def __init__(self, test):
        self.test = test

    def run(self, bench, args=()):
        result = run_without_terminal([LINUX_EXE, *args], bench.environment())
        self.test.assertEqual(result.stderr, b"")
        return result.returncode, result.stdout


class WindowsPlatform(Platform):
    name = "windows"
    line_end = b"\r\n"
    first_calls = []  # the six ordinals only

    def run(self, bench, args=()):
        exe = bench.stage_windows()
        out_path = os.path.join(bench.folder, "out.txt")
        with open(out_path, "wb") as out:
            result = subprocess.run(["wine", exe, *args], env=bench.environment(),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                    start_new_session=True, timeout=120,
                                    cwd=os.path.dirname(exe))
        with open(out_path, "rb") as out:
            return result.returncode, out.read()


class OutcomeTests:
    platform_class = Platform

    def setUp(self):
        self.platform = self.platform_class(self)

    def new_bench(self):
        bench = Bench()
        self.addCleanup(bench.cleanup)
        return bench

    def test_every_outcome(self):
        for name, setup, expected_after_prompt, expected_status, expected_calls in OUTCOMES:
            with self.subTest(name):
                bench = self.new_bench()
                setup(bench)
                status, output = self.platform.run(bench)
                lines = bench.trace_lines()
                expected = BANNER + PROMPT + expected_after_prompt(lines) + PROMPT
                self.assertEqual(output, expected.replace(b"\n", self.platform.line_end))
                self.assertEqual(status, expected_status)
                self.assertEqual(trace.operations(lines), self.platform.first_calls + expected_calls)

    def test_only_the_product_id_changes(self):
        bench = self.new_bench()
        bench_with_kr714()(bench)
        image = bench.image_path("eeprom1.bin")
        with open(image, "rb") as before_file:
            before = before_file.read()
        status, _ = self.platform.run(bench, args=["--dry-run", "/?"])
        self.assertEqual(status, 0)

        with open(image, "rb") as after_file:
            after = after_file.read()
        changed = [offset for offset in range(256) if before[offset] != after[offset]]
        self.assertEqual(after[4:6], b"\x14\x60")
        self.assertTrue(set(changed) <= {4, 5, 0xFE, 0xFF}, f"bytes changed: {changed}")

        lines = bench.trace_lines()
        read = trace.record_fields(trace.the_call(lines, "FT_EE_Read"))
        programmed = trace.record_fields(trace.the_call(lines, "FT_EE_Program"))
        self.assertEqual(len(read), 130 + 4)  # every field, and the text of each string
        self.assertEqual(programmed.pop("ProductId"), "0x6014")
        self.assertEqual(read.pop("ProductId"), "0x7FD0")
        self.assertEqual(programmed, read)

        # After a power cycle (a new process) the instrument shows its new ID.
        status, output = self.platform.run(bench)
        self.assertEqual(status, 1)
        self.assertIn(b"Device 2: ID=0x04036014, Serial=VX7140425, Desc=KR714 Spectrometer"
                      + self.platform.line_end + b"Checking device ...", output)
        self.assertTrue(output.endswith(NO_MATCH.replace(b"\n", self.platform.line_end)
                                        + PROMPT.replace(b"\n", self.platform.line_end)))

    def test_a_failed_program_changes_nothing(self):
        bench = self.new_bench()
        bench_with_kr714(fail_ee_program=0xFFFFFFFF)(bench)
        with open(bench.image_path("eeprom1.bin"), "rb") as image:
            before = image.read()
        status, output = self.platform.run(bench)
        self.assertEqual(status, 1)
        self.assertIn(b"EEPROM program failed (status -1)" + self.platform.line_end + b"Done", output)
        with open(bench.image_path("eeprom1.bin"), "rb") as image:
            self.assertEqual(image.read(), before)

    def test_an_instrument_without_serial_number_gets_one_from_the_driver(self):
        bench = self.new_bench()
        bench.add_instrument(dict(KR714, serial=""))
        status, output = self.platform.run(bench)
        self.assertEqual(status, 0)
        self.assertIn(b'  SerialNumber: "" (Ptr: ', output)
        programmed = trace.the_call(bench.trace_lines(), "FT_EE_Program")
        self.assertEqual(programmed["SerialNumber.text"], '""')  # passed on as read

        status, output = self.platform.run(bench)
        self.assertRegex(output, rb"Device 0: ID=0x04036014, Serial=VX[0-9A-Z]{6}, Desc=KR714")


class LinuxOutcomes(OutcomeTests, unittest.TestCase):
    def test_output_that_cannot_be_written_changes_nothing(self):
        for target in ("a full disk", "a reader that went away"):
            with self.subTest(target):
                bench = self.new_bench()
                bench_with_kr714()(bench)
                if target == "a full disk":
                    stdout = open("/dev/full", "wb")
                else:
                    read_end, write_end = os.pipe()
                    os.close(read_end)
                    stdout = os.fdopen(write_end, "wb")
                with stdout:
                    result = subprocess.run([LINUX_EXE], env=bench.environment(),
                                            stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=subprocess.PIPE, start_new_session=True,
                                            timeout=60)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(trace.operations(bench.trace_lines())[-2:],
                                 ["FT_EE_Program", "FT_Close"])


class WindowsOutcomes(OutcomeTests, unittest.TestCase):
    platform_class = WindowsPlatform

    def setUp(self):
        skip_unless_windows_build(self)
        super().setUp()


if __name__ == "__main__":
    unittest.main()
