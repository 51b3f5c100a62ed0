"""What the release tests share: where the packages are built, a reading of
PE headers. The reproducibility test builds the package twice, in two clones
of HEAD; the other release tests read the first of the two."""
import subprocess
import struct
from pathlib import Path

import testkit

MINGW = "x86_64-w64-mingw32-"


def first_checkout():
    return Path(testkit.ARGUMENTS.packages) / "one" / "pid_update"


def second_checkout():
    return Path(testkit.ARGUMENTS.packages) / "second-folder" / "pid_update-again"


def package_name(version):
    return f"pid_update-{version}-windows-x64.zip"


def checksum_file_name(version):
    """The file published beside the ZIP with its checksum."""
    return f"pid_update-{version}-windows-x64-SHA256.txt"


def guide_file_name(version):
    """The owner's guide, published beside the ZIP as well."""
    return f"pid_update-{version}-owners-guide.txt"


def built_package():
    """The first checkout and its ZIP, made by the reproducibility test."""
    checkout = first_checkout()
    version = testkit.project_field(checkout, "VERSION") if checkout.is_dir() else None
    archive = checkout / "dist" / package_name(version) if version else None
    testkit.require(archive is not None and archive.is_file(),
                    f"no package in {checkout} (release_package_reproducible makes it)")
    return checkout, archive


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
