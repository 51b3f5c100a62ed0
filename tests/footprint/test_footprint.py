"""What the executables carry: no iostreams, locales, strings, exceptions or
RTTI from the C++ runtime, no C++ runtime library to load on Linux, no
allocator imported by the Linux executable, and a stripped Windows
executable under 100 KiB. Symbols are read from the executables as built
(not stripped).

    test_footprint.py --exe PROGRAM                               (Linux)
    test_footprint.py --exe PROGRAM.exe --nm MINGW_NM --strip MINGW_STRIP
"""

import os
import re
import subprocess
import tempfile
import unittest

import testkit
from testkit import output_of

WINDOWS_SIZE_LIMIT = 100 * 1024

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
        self.assert_no_heavy_runtime("nm", testkit.ARGUMENTS.exe)

    def test_needs_no_cxx_runtime_library(self):
        needed = testkit.needed_libraries(testkit.ARGUMENTS.exe)
        self.assertIn("libc.so.6", needed)
        self.assertEqual([lib for lib in needed if CXX_RUNTIME_LIBRARIES.match(lib)], [])

    def test_imports_no_allocator(self):
        undefined = {line.split()[-1].split("@")[0]
                     for line in output_of("nm", "-D", "--undefined-only",
                                                 testkit.ARGUMENTS.exe).splitlines()}
        self.assertIn("vfprintf", undefined)
        self.assertEqual(sorted(undefined & ALLOCATING_IMPORTS), [])


class WindowsFootprintTest(RuntimeFootprint, unittest.TestCase):
    def test_no_heavy_runtime_part(self):
        self.assert_no_heavy_runtime(testkit.ARGUMENTS.nm, testkit.ARGUMENTS.exe)

    def test_stripped_executable_under_100_kib(self):
        with tempfile.TemporaryDirectory(prefix="pid_update-footprint-") as folder:
            stripped = os.path.join(folder, "pid_update.exe")
            subprocess.run([testkit.ARGUMENTS.strip, "-o", stripped, testkit.ARGUMENTS.exe],
                           check=True)
            size = os.path.getsize(stripped)
        self.assertLess(size, WINDOWS_SIZE_LIMIT, f"stripped: {size} bytes")


def load_tests(loader, tests, pattern):
    windows = testkit.ARGUMENTS.nm is not None
    return loader.loadTestsFromTestCase(WindowsFootprintTest if windows else LinuxFootprintTest)


if __name__ == "__main__":
    testkit.main(exe="the executable", nm="MinGW's nm (the Windows executable)",
                 strip="MinGW's strip (the Windows executable)")
