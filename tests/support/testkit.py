"""What every Python test suite of the project shares.

A suite is a script that CTest runs with the paths it needs as arguments
(`--exe $<TARGET_FILE:pid_update>` and the like; after `--`, the command that
runs a Windows program, CMAKE_CROSSCOMPILING_EMULATOR). `main()` runs its
cases and exits 0, 1, or 77 when every case was skipped, which CTest reports
as skipped. A case that cannot run here skips with its reason, except under
CI, where every case is required and fails instead."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

ARGUMENTS = argparse.Namespace()
SOURCE_DIR = Path(__file__).resolve().parents[2]


def under_ci():
    return bool(os.environ.get("CI"))


def require(condition, reason):
    """Skips the calling case when `condition` is false, or fails it under CI."""
    if condition:
        return
    if under_ci():
        raise AssertionError(f"required under CI, but cannot run: {reason}")
    raise unittest.SkipTest(reason)


def require_tools(*tools):
    for tool in tools:
        require(shutil.which(tool) is not None, f"{tool} is not installed")


def output_of(*command, **options):
    """The standard output of a command that must succeed, as text."""
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def needed_libraries(binary):
    """The NEEDED entries of an ELF file's dynamic section, in order."""
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", output_of("readelf", "-d", binary))


def project_field(source_dir, field):
    """VERSION or DESCRIPTION of project() in the top-level CMakeLists.txt."""
    text = (Path(source_dir) / "CMakeLists.txt").read_text()
    call = re.search(r"^project\((.*?)\)", text, re.MULTILINE | re.DOTALL).group(1)
    found = re.search(rf'\b{field}\s+("([^"]*)"|(\S+))', call)
    return found.group(2) if found.group(2) is not None else found.group(3)


def main(**paths):
    """Parses the suite's paths (name=help for each), then runs its cases.

    Values land in ARGUMENTS; `emulator` holds whatever follows `--`."""
    argv = sys.argv[1:]
    emulator = []
    if "--" in argv:
        at = argv.index("--")
        argv, emulator = argv[:at], argv[at + 1:]
    parser = argparse.ArgumentParser()
    for name, text in paths.items():
        parser.add_argument("--" + name.replace("_", "-"), dest=name, help=text)
    known, rest = parser.parse_known_args(argv)
    vars(ARGUMENTS).update(vars(known), emulator=emulator)

    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)


def run_without_terminal(argv, env, stdin=subprocess.DEVNULL, cwd=None, timeout=60):
    """A run in a new session: no controlling terminal, so both pauses return at once."""
    return subprocess.run(argv, env=env, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=timeout, cwd=cwd)
