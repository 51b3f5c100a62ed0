"""One version number: project() in CMakeLists.txt. The changelog's newest
release is that version, and the packaging, the package script and the guide
take the number from CMake instead of writing it down again: the guide names
its version as @PROJECT_VERSION@, which the package script fills in."""
import re
import unittest

import testkit


class VersioningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = testkit.project_field(testkit.SOURCE_DIR, "VERSION")

    def test_version_is_major_minor_patch(self):
        self.assertRegex(self.version, r"^\d+\.\d+\.\d+$")

    def test_changelog_starts_with_this_version(self):
        changelog = (testkit.SOURCE_DIR / "CHANGELOG.md").read_text()
        releases = re.findall(r"^## \[([^\]]+)\] - (\d{4}-\d{2}-\d{2})$", changelog, re.MULTILINE)
        self.assertTrue(releases, "CHANGELOG.md has no '## [version] - date' heading")
        self.assertEqual(releases[0][0], self.version)
        newest_first = [tuple(int(n) for n in version.split(".")) for version, _ in releases]
        self.assertEqual(newest_first, sorted(newest_first, reverse=True))

    def test_no_other_file_of_the_release_writes_the_number(self):
        major, minor, patch = self.version.split(".")
        written = re.compile(rf"\b{major}[.,]\s*{minor}[.,]\s*{patch}\b")
        packaging = testkit.SOURCE_DIR / "packaging"
        files = [testkit.SOURCE_DIR / "scripts" / "package",
                 testkit.SOURCE_DIR / "docs" / "owners-guide.txt",
                 *sorted(path for path in packaging.iterdir() if path.is_file())]
        for path in files:
            with self.subTest(file=path.name):
                self.assertIsNone(written.search(path.read_text()))

    def test_the_guide_names_its_version_for_the_package_to_fill_in(self):
        guide = (testkit.SOURCE_DIR / "docs" / "owners-guide.txt").read_text()
        self.assertIn("pid_update @PROJECT_VERSION@", guide)


if __name__ == "__main__":
    testkit.main()
