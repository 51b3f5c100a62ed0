"""What the executables carry: no iostreams, locales, strings, exceptions or
RTTI from the C++ runtime, no C++ runtime library to load on Linux, no
allocator imported by the Linux executable, and a stripped Windows
executable under 100 KiB.

    test_footprint.py linux      # the Linux executable
    test_footprint.py windows    # the Windows one; exits 77 (skipped) when it is
                                 # not built, unless PID_UPDATE_REQUIRE_WINDOWS is set

Symbols are read from the executables as built (not stripped)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from lab import LINUX_EXE, WINDOWS_EXE  # noqa: E402

WINDOWS_SIZE_LIMIT = 100 * 1024
MINGW_NM = "x86_64-w64-mingw32-nm"
MINGW_STRIP = "x86_64-w64-mingw32-strip"

# Demangled symbol names of runtime parts that cost tens of kilobytes, or a
# heap, as soon as one of them is referenced.
HEAVY_RUNTIME = re.compile("|".join([
    r"std::ios_base", r"std::basic_ios", r"std::basic_[io]stream", r"std::basic_iostream",
    r"std::basic_streambuf", r"std::basic_filebuf", r"std::basic_stringbuf", r"std::c(?:out|err|in)\b",
    r"std::locale", r"std::ctype", r"std::num_put", r"std::num_get", r"std::(?:__cxx11::)?basic_string",
    r"__cxa_throw", r"__cxa_allocate_exception", r"__gxx_personality", r"_Unwind_Resume",
    r"std::exception", r"std::terminate", r"typeinfo for", r"__cxa_guard_acquire",
    r"operator new", r"std::thread", r"pthread_",
]))
CXX_RUNTIME_LIBRARIES = re.compile(r"^(libstdc\+\+|libgcc_s|libm)\.so")
# The C library's ways of handing out heap memory.
ALLOCATING_IMPORTS = {"malloc", "calloc", "realloc", "reallocarray", "free", "strdup", "strndup",
                      "posix_memalign", "aligned_alloc", "memalign", "valloc", "asprintf",
                      "vasprintf", "open_memstream", "getline", "getdelim", "fopen", "fdopen",
                      "_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t", "_ZnamRKSt9nothrow_t"}


def output_of(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def symbols(nm, binary):
    """{demangled name} of every symbol in the binary's symbol table."""
    names = set()
    for line in output_of(nm, "-C", binary).splitlines():
        parts = line.split(None, 2) if line[:1] != " " else ["", *line.split(None, 1)]
        if len(parts) == 3:
            names.add(parts[2])
    return names


class RuntimeFootprint:
    def assert_no_heavy_runtime(self, nm, binary):
        names = symbols(nm, binary)
        # Without a symbol table there would be nothing to find.
        self.assertIn("main", names, f"{binary} has no symbol table to check")
        heavy = sorted(name for name in names if HEAVY_RUNTIME.search(name))
        self.assertEqual(heavy, [], f"{len(heavy)} symbols, the first:\n" + "\n".join(heavy[:20]))


class LinuxFootprintTest(RuntimeFootprint, unittest.TestCase):
    def test_no_heavy_runtime_part(self):
        self.assert_no_heavy_runtime("nm", LINUX_EXE)

    def test_needs_no_cxx_runtime_library(self):
        dynamic = output_of("readelf", "-d", LINUX_EXE)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        self.assertIn("libc.so.6", needed)
        self.assertEqual([lib for lib in needed if CXX_RUNTIME_LIBRARIES.match(lib)], [])

    def test_imports_no_allocator(self):
        undefined = {line.split()[-1].split("@")[0]
                     for line in output_of("nm", "-D", "--undefined-only", LINUX_EXE).splitlines()}
        self.assertIn("vfprintf", undefined)
        self.assertEqual(sorted(undefined & ALLOCATING_IMPORTS), [])


class WindowsFootprintTest(RuntimeFootprint, unittest.TestCase):
    def test_no_heavy_runtime_part(self):
        self.assert_no_heavy_runtime(MINGW_NM, WINDOWS_EXE)

    def test_stripped_executable_under_100_kib(self):
        with tempfile.TemporaryDirectory(prefix="pid_update-footprint-") as folder:
            stripped = os.path.join(folder, "pid_update.exe")
            subprocess.run([MINGW_STRIP, "-o", stripped, WINDOWS_EXE], check=True)
            size = os.path.getsize(stripped)
        self.assertLess(size, WINDOWS_SIZE_LIMIT, f"stripped: {size} bytes")


def windows_build_missing():
    missing = [what for what, there in ((WINDOWS_EXE, os.path.exists(WINDOWS_EXE)),
                                        (MINGW_NM, shutil.which(MINGW_NM)),
                                        (MINGW_STRIP, shutil.which(MINGW_STRIP))) if not there]
    return ", ".join(missing)


if __name__ == "__main__":
    which = sys.argv[1] if len(sys.argv) > 1 else ""
    if which == "linux":
        suite = LinuxFootprintTest
    elif which == "windows":
        suite = WindowsFootprintTest
        missing = windows_build_missing()
        if missing:
            if os.environ.get("PID_UPDATE_REQUIRE_WINDOWS"):
                sys.exit(f"missing: {missing} (PID_UPDATE_REQUIRE_WINDOWS is set)")
            print(f"missing: {missing}: skipped")
            sys.exit(77)
    else:
        sys.exit("usage: test_footprint.py linux|windows")
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(suite))
    sys.exit(0 if result.wasSuccessful() else 1)
