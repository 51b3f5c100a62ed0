"""What the release tests share: where things are, the project's version, a
reading of PE headers, and the rule for a test that cannot run here."""
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("PID_UPDATE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
# Where the reproducibility test builds the package twice; the other package
# tests read the first of the two.
PACKAGES_DIR = Path(os.environ.get("PID_UPDATE_RELEASE_PACKAGES",
                                   SOURCE_DIR / "build" / "tests" / "release" / "packages"))
FIRST_CHECKOUT = PACKAGES_DIR / "one" / "pid_update"
SECOND_CHECKOUT = PACKAGES_DIR / "second-folder" / "pid_update-again"
WINDOWS_BUILD_DIR = Path(os.environ.get("PID_UPDATE_WINDOWS_BUILD_DIR", SOURCE_DIR / "build-windows"))
MINGW = "x86_64-w64-mingw32-"


def unavailable(reason):
    """Skips the test (exit 77), or fails it where the Windows tests must run."""
    if os.environ.get("PID_UPDATE_REQUIRE_WINDOWS"):
        print(f"cannot run: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(77)


def need_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            unavailable(f"{tool} is not installed")


def project_field(source_dir, field):
    """VERSION or DESCRIPTION of project() in the top-level CMakeLists.txt."""
    text = (Path(source_dir) / "CMakeLists.txt").read_text()
    call = re.search(r"^project\((.*?)\)", text, re.MULTILINE | re.DOTALL).group(1)
    found = re.search(rf'\b{field}\s+("([^"]*)"|(\S+))', call)
    return found.group(2) if found.group(2) is not None else found.group(3)


def package_name(version):
    return f"pid_update-{version}-windows-x64.zip"


def built_package():
    """The first checkout and its ZIP, made by the reproducibility test."""
    version = project_field(FIRST_CHECKOUT, "VERSION") if FIRST_CHECKOUT.is_dir() else None
    archive = FIRST_CHECKOUT / "dist" / package_name(version) if version else None
    if archive is None or not archive.is_file():
        unavailable(f"no package in {FIRST_CHECKOUT} (release_package_reproducible makes it)")
    return FIRST_CHECKOUT, archive


def commit_time(checkout):
    return int(subprocess.run(["git", "-C", str(checkout), "log", "-1", "--format=%ct"],
                              check=True, capture_output=True, text=True).stdout)


class PeHeader:
    """The COFF file header of a PE image."""
    IMAGE_FILE_DLL = 0x2000

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        offset = struct.unpack_from("<I", data, 0x3C)[0]
        if data[offset:offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, self.section_count, self.time_stamp, self.symbol_table,
         self.symbol_count, optional_size, self.characteristics) = struct.unpack_from(
             "<HHIIIHH", data, offset + 4)
        sections = offset + 24 + optional_size
        self.section_names = [
            data[sections + 40 * index:sections + 40 * index + 8].rstrip(b"\0").decode("latin-1")
            for index in range(self.section_count)]

    @property
    def is_dll(self):
        return bool(self.characteristics & self.IMAGE_FILE_DLL)
