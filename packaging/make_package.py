#!/usr/bin/env python3
"""Writes the release ZIP and its checksum file, the same bytes for the same inputs.

The ZIP holds the given files in the given order, then SHA256SUMS.txt for
them. Its text files, and the checksum file beside it (--sums, the ZIP's own
checksum), have CR LF line ends, so that every Notepad shows them as lines,
and end in .txt, so that Windows opens them without asking. Every entry has
the same time (from --epoch, in UTC) and the same mode, none taken from the
machine that makes it.
"""
import argparse
import hashlib
import os
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01, the first time a ZIP entry can hold


def sha256_line(name, data):
    return f"{hashlib.sha256(data).hexdigest()}  {name}\n"


def windows_text(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def write_atomically(path, data):
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(data)
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--epoch", type=int, required=True, help="entry time, seconds since 1970")
    parser.add_argument("--zip", required=True, help="the ZIP to write")
    parser.add_argument("--sums", required=True, help="the checksum file to write beside it")
    parser.add_argument("entries", nargs="+", metavar="NAME=PATH")
    args = parser.parse_args()

    entries = []
    for entry in args.entries:
        name, _, path = entry.partition("=")
        with open(path, "rb") as source:
            data = source.read()
        entries.append((name, windows_text(data) if name.endswith(".txt") else data))
    sums = "".join(sha256_line(name, data) for name, data in entries)
    entries.append(("SHA256SUMS.txt", windows_text(sums.encode("ascii"))))

    date_time = time.gmtime(max(args.epoch, ZIP_EARLIEST))[:6]
    partial = args.zip + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that unzip there gives rw-r--r--
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(partial, args.zip)

    with open(args.zip, "rb") as written:
        zip_sum = sha256_line(os.path.basename(args.zip), written.read())
    write_atomically(args.sums, windows_text(zip_sum.encode("ascii")))


if __name__ == "__main__":
    main()
