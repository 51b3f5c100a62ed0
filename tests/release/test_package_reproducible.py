"""scripts/package run twice on the same commit, in two folders of different
names and depths, with different time zones and umasks, must give the same
bytes: the ZIP, its checksum file, the guide beside them and the linked
executable. So must a second run over the build tree the first one kept.

Each run works in its own clone of the repository's HEAD, so this checks the
committed tree. The first clone's package stays for the other release tests.
"""
import hashlib
import os
import shutil
import subprocess
import unittest

import release_common as common
import testkit


def package(checkout, time_zone, umask):
    environment = dict(os.environ, TZ=time_zone)
    environment.pop("SOURCE_DATE_EPOCH", None)  # the script takes the commit's time
    result = subprocess.run([str(checkout / "scripts" / "package")], cwd=checkout, env=environment,
                            capture_output=True, text=True, preexec_fn=lambda: os.umask(umask),
                            timeout=600)
    if result.returncode != 0:
        raise AssertionError(f"scripts/package failed in {checkout}:\n{result.stdout}\n{result.stderr}")


def first_difference(left, right):
    for offset, (a, b) in enumerate(zip(left, right)):
        if a != b:
            return offset
    return min(len(left), len(right))


class ReproduciblePackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        testkit.require_tools("git", "cmake", "python3", common.MINGW + "g++",
                              common.MINGW + "strip")
        testkit.require(subprocess.run(["git", "-C", str(testkit.SOURCE_DIR), "rev-parse", "HEAD"],
                                       capture_output=True).returncode == 0,
                        f"{testkit.SOURCE_DIR} is not a git checkout with a commit")
        shutil.rmtree(testkit.ARGUMENTS.packages, ignore_errors=True)
        for checkout in (common.first_checkout(), common.second_checkout()):
            common.clone_head(checkout)
        package(common.first_checkout(), "UTC", 0o022)
        package(common.second_checkout(), "Pacific/Chatham", 0o077)

    def assert_same_bytes(self, relative_path):
        first = (common.first_checkout() / relative_path).read_bytes()
        second = (common.second_checkout() / relative_path).read_bytes()
        self.assertTrue(
            first == second,
            f"{relative_path} differs between the two builds "
            f"({len(first)} and {len(second)} bytes; first difference at byte "
            f"{first_difference(first, second)})")
        return first

    def test_both_builds_give_the_same_files(self):
        version = testkit.project_field(common.first_checkout(), "VERSION")
        outputs = sorted(path.name for path in (common.first_checkout() / "dist").iterdir())
        self.assertEqual(outputs, sorted([common.package_name(version),
                                          common.checksum_file_name(version),
                                          common.guide_file_name(version)]))
        self.assertEqual(outputs,
                         sorted(path.name for path in (common.second_checkout() / "dist").iterdir()))
        for name in outputs:
            with self.subTest(file=name):
                self.assert_same_bytes(f"dist/{name}")

    def test_a_run_over_a_kept_build_tree_gives_the_same_bytes(self):
        before = {path.name: path.read_bytes()
                  for path in (common.second_checkout() / "dist").iterdir()}
        package(common.second_checkout(), "UTC", 0o022)
        after = {path.name: path.read_bytes()
                 for path in (common.second_checkout() / "dist").iterdir()}
        self.assertEqual(sorted(after), sorted(before))
        for name, data in after.items():
            with self.subTest(file=name):
                self.assertTrue(data == before[name], f"dist/{name} changed")

    def test_linked_executables_are_identical(self):
        # Before stripping: the linker's own output, symbols and all.
        executable = self.assert_same_bytes("build-package/windows-x64/pid_update/pid_update.exe")
        self.assertEqual(common.PeHeader(executable).time_stamp, 0)
        print("pid_update.exe sha256", hashlib.sha256(executable).hexdigest())


if __name__ == "__main__":
    testkit.main(packages="where the two packages are built")
