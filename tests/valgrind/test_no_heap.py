"""The real Linux executable under valgrind's memcheck, against the emulated
instrument, with no controlling terminal: no memory errors, and no heap
allocation made by the utility's own code.

Every allocation valgrind sees is followed down its full call stack (the
allocation tree that `--xtree-memory=full` writes in massif format names each
frame's object file). Walking out from the allocator, the first frame in the
pid_update executable must have been calling into the driver library: the
utility may reach the heap only through the driver. (The executable imports
nothing from that library but its D2XX entry points, FT_*; the frame seen is
not always the entry point itself, as an entry point that tail-calls its
implementation leaves no frame of its own.) A
stack with no frame of the executable must belong to the emulated driver
(its exit-time destructor, say) or to the start-up before main (the dynamic
loader running library constructors). Anything else fails, printed in full.

Exits 77 (skipped) when valgrind is missing, unless PID_UPDATE_REQUIRE_ANALYSIS
is set."""

import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from lab import FT232R, FT2232H, LINUX_DRIVER_DIR, LINUX_EXE, Bench, run_without_terminal  # noqa: E402

DRIVER_LIBRARY = os.path.join(LINUX_DRIVER_DIR, "libftd2xx.so")
# The utility never exits with this, so it can only be memcheck reporting errors.
MEMCHECK_ERROR_EXIT = 97
FRAME = re.compile(r"^0x[0-9A-Fa-f]+: (?P<name>.*?)"
                   r"(?: \(in (?P<object>.*)\)| \((?P<source>[^()]*:\d+)\))?$")
NODE = re.compile(r"^(?P<indent> *)n(?P<children>\d+): (?P<count>\d+) (?P<text>.*)$")


class Frame:
    def __init__(self, text):
        self.text = text
        match = FRAME.match(text)
        self.resolved = match is not None
        self.name = match.group("name") if match else text
        self.object = os.path.realpath(match.group("object")) if match and match.group("object") else None


def allocation_stacks(tree_file, event="totBk"):
    """[(blocks, [Frame, the allocating one first])] from a massif-format allocation tree.

    A node's own share (its count less its children's) is the allocations
    whose stack ends there; with stacks cut at main that is main itself."""
    with open(tree_file) as tree:
        lines = tree.read().splitlines()
    start = next(i for i, line in enumerate(lines) if NODE.match(line) and event in line)
    stacks = []
    path = []  # [(depth, count, Frame, children's total)]

    def close_to(depth):
        while path and path[-1][0] >= depth:
            node_depth, count, frame, children_total = path.pop()
            if path:
                path[-1][3] += count
            own = count - children_total
            if own > 0 and node_depth > 0:
                # The root is the event, not a frame; below it, each level is one caller further out.
                stacks.append((own, [entry[2] for entry in path[1:]] + [frame]))

    for line in lines[start:]:
        node = NODE.match(line)
        if node is None:
            break
        depth = len(node.group("indent"))
        close_to(depth)
        path.append([depth, int(node.group("count")), Frame(node.group("text")), 0])
    root_count = path[0][1] if path else 0
    close_to(0)
    # Every block the root counts must be on some stack, or one went unchecked.
    found = sum(count for count, _ in stacks)
    if found != root_count:
        raise AssertionError(f"{tree_file}: {found} of {root_count} blocks traced to a stack")
    return stacks


def defined_functions(binary):
    """Demangled names of the functions a binary defines, as valgrind names its frames."""
    listing = subprocess.run(["nm", "-C", "--defined-only", binary], check=True,
                             capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTwWiI":
            names.add(parts[2].split("@")[0])
    return names


class Attribution:
    """Tells frames of the utility from frames of the driver library."""

    def __init__(self):
        self.executable = os.path.realpath(LINUX_EXE)
        self.driver = os.path.realpath(DRIVER_LIBRARY)
        self.utility_names = defined_functions(self.executable)
        self.driver_names = defined_functions(self.driver)

    def is_utility(self, frame):
        if frame.object is not None:
            return frame.object == self.executable
        # A frame with source lines (a build with -g) names no object: go by name.
        if frame.name in self.utility_names and frame.name in self.driver_names:
            raise AssertionError(f"cannot tell whose frame this is: {frame.text}")
        return frame.name in self.utility_names

    def is_driver(self, frame):
        if frame.object is not None:
            return frame.object == self.driver
        return frame.name in self.driver_names and frame.name not in self.utility_names

    def classify(self, frames):
        """'driver call', 'emulator' or 'start-up' for a stack that is allowed, else why not."""
        for position, frame in enumerate(frames):
            if not frame.resolved:
                return f"not traceable ({frame.text})"
            if self.is_utility(frame):
                if position == 0:
                    return f"allocated by the utility itself in {frame.name}"
                callee = frames[position - 1]
                if self.is_driver(callee):
                    return "driver call"
                return f"allocated by the utility: {frame.name} calls {callee.name}"
        if any(self.is_driver(frame) for frame in frames):
            return "emulator"
        if any(frame.name == "_dl_init" for frame in frames):
            return "start-up"
        return "neither the emulator nor start-up"


ALLOWED = {"driver call", "emulator", "start-up"}


def render(frames):
    return "\n".join("    " + frame.text for frame in frames)


@unittest.skipUnless(sys.platform.startswith("linux"), "valgrind runs the Linux executable")
class NoHeapUnderValgrindTest(unittest.TestCase):
    def setUp(self):
        self.bench = Bench()
        self.addCleanup(self.bench.cleanup)
        self.attribution = Attribution()

    def run_under_memcheck(self):
        tree = os.path.join(self.bench.folder, "allocations.ms")
        log = os.path.join(self.bench.folder, "memcheck.log")
        result = run_without_terminal(
            ["valgrind", "--tool=memcheck", f"--error-exitcode={MEMCHECK_ERROR_EXIT}",
             f"--log-file={log}", "--num-callers=500", "--read-inline-info=no", "--xtree-memory=full",
             f"--xtree-memory-file={tree}", os.path.abspath(LINUX_EXE)],
            self.bench.environment())
        with open(log) as report:
            memcheck = report.read()
        self.assertNotEqual(result.returncode, MEMCHECK_ERROR_EXIT, memcheck)
        self.assertIn("ERROR SUMMARY: 0 errors", memcheck)
        return result, allocation_stacks(tree)

    def assert_no_utility_allocation(self, stacks):
        kinds = {}
        refused = []
        for count, frames in stacks:
            kind = self.attribution.classify(frames)
            kinds[kind] = kinds.get(kind, 0) + count
            if kind not in ALLOWED:
                refused.append(f"{count} block(s), {kind}:\n{render(frames)}")
        self.assertEqual(refused, [], "\n\n".join(refused))
        # The trace is only as good as the names in it: the utility's own frames
        # must show, which they do on every stack through a driver call.
        utility_frames = {frame.name for _, frames in stacks for frame in frames
                          if self.attribution.is_utility(frame)}
        self.assertIn("main", utility_frames)
        self.assertGreater(kinds.get("driver call", 0), 0, kinds)
        return kinds

    def image_product_id(self, image):
        with open(self.bench.image_path(image), "rb") as data:
            return struct.unpack_from("<H", data.read(), 4)[0]

    def test_successful_update(self):
        self.bench.add_device(**FT232R)
        image = self.bench.add_instrument()
        self.bench.add_device(**FT2232H)
        result, stacks = self.run_under_memcheck()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(b"PID successfully updated to 0x6014\n", result.stdout)
        self.assertEqual(self.image_product_id(image), 0x6014)
        kinds = self.assert_no_utility_allocation(stacks)
        # The loader's start-up allocations are there too, so the tree covers the whole process.
        self.assertGreater(kinds.get("start-up", 0), 0, kinds)

    def test_failed_program(self):
        image = self.bench.add_instrument(fail_ee_program=12)
        result, stacks = self.run_under_memcheck()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"EEPROM program failed (status 12)\nDone\n", result.stdout)
        self.assertEqual(self.image_product_id(image), 0x7FD0)
        self.assert_no_utility_allocation(stacks)

    def test_driver_leaving_strings_unterminated(self):
        self.bench.add_device(**FT232R, unterminated_strings="yes")
        self.bench.add_instrument(unterminated_strings="yes")
        result, stacks = self.run_under_memcheck()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assert_no_utility_allocation(stacks)

    def test_no_device(self):
        result, stacks = self.run_under_memcheck()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"No KR714 devices found\n", result.stdout)
        self.assert_no_utility_allocation(stacks)


class AttributionTest(unittest.TestCase):
    """The classifier itself, on stacks of the shape valgrind writes."""

    def setUp(self):
        self.attribution = Attribution()
        self.exe = self.attribution.executable
        self.lib = self.attribution.driver

    def frames(self, *texts):
        return [Frame(f"0x{0x1000 + i:X}: {text}") for i, text in enumerate(texts)]

    def test_driver_call_is_allowed(self):
        stack = self.frames("emulator::TraceLine::add(char const*) (in %s)" % self.lib,
                            "FT_Open (in %s)" % self.lib,
                            "rewrite_product_id(ftdi_port&, unsigned int, console&) (in %s)" % self.exe,
                            "main (in %s)" % self.exe)
        self.assertEqual(self.attribution.classify(stack), "driver call")

    def test_c_library_call_from_the_utility_is_refused(self):
        stack = self.frames("_IO_file_doallocate (filedoalloc.c:101)",
                            "vfprintf (in /usr/lib/x86_64-linux-gnu/libc.so.6)",
                            "console_printf(console&, char const*, ...) (in %s)" % self.exe,
                            "main (in %s)" % self.exe)
        self.assertIn("console_printf", self.attribution.classify(stack))

    def test_direct_allocation_is_refused(self):
        stack = self.frames("run_update(ftdi_port&, console&) (in %s)" % self.exe,
                            "main (in %s)" % self.exe)
        self.assertIn("by the utility itself", self.attribution.classify(stack))

    def test_frames_with_source_lines_go_by_name(self):
        stack = self.frames("strdup (strdup.c:42)", "run_update(ftdi_port&, console&) (run_update.cpp:9)",
                            "main (main.cpp:11)")
        self.assertIn("calls strdup", self.attribution.classify(stack))

    def test_start_up_and_unknown_stacks(self):
        start_up = self.frames("??? (in /usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30)",
                               "_dl_init (dl-init.c:121)")
        self.assertEqual(self.attribution.classify(start_up), "start-up")
        elsewhere = self.frames("??? (in /usr/lib/x86_64-linux-gnu/libfoo.so)", "exit (exit.c:1)")
        self.assertNotIn(self.attribution.classify(elsewhere), ALLOWED)
        cut = [Frame("0 in 3 places, all below massif's threshold (1.00%)")]
        self.assertNotIn(self.attribution.classify(cut), ALLOWED)


if __name__ == "__main__":
    if shutil.which("valgrind") is None:
        if os.environ.get("PID_UPDATE_REQUIRE_ANALYSIS"):
            sys.exit("valgrind is required (PID_UPDATE_REQUIRE_ANALYSIS) but not installed")
        print("valgrind is not installed: skipped")
        sys.exit(77)
    unittest.main()
