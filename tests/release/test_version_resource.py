"""The packaged pid_update.exe's version resource and application manifest,
read back from the file with MinGW's windres."""
import re
import subprocess
import tempfile
import unittest
import zipfile
import xml.etree.ElementTree as ElementTree

import release_common as common
import testkit

WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
RC_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}


def rc_string(text):
    """The value of a string as windres writes it: "" for a quote, C escapes."""
    text = text.replace('""', '"')
    return re.sub(r"\\([0-7]{1,3}|.)",
                  lambda m: chr(int(m.group(1), 8)) if m.group(1).isdigit()
                  else RC_ESCAPES.get(m.group(1), m.group(1)), text)


def block(rc_text, header):
    """The body of the resource that starts with header, up to its END."""
    found = re.search(rf"^{header}\n(.*?)^END$", rc_text, re.MULTILINE | re.DOTALL)
    if found is None:
        raise AssertionError(f"no resource '{header}' in:\n{rc_text}")
    return found.group(1)


class VersionResourceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        testkit.require_tools(common.MINGW + "windres")
        cls.checkout, archive_path = common.built_package()
        cls.version = testkit.project_field(cls.checkout, "VERSION")
        with zipfile.ZipFile(archive_path) as archive, tempfile.TemporaryDirectory() as folder:
            executable = archive.extract("pid_update.exe", folder)
            cls.rc_text = subprocess.run([common.MINGW + "windres", "-i", executable, "-O", "rc"],
                                         check=True, capture_output=True, text=True).stdout
        cls.version_info = block(cls.rc_text, r"1 VERSIONINFO")
        cls.strings = {name: rc_string(value) for name, value in re.findall(
            r'VALUE "(\w+)", "((?:[^"]|"")*)"', cls.version_info)}
        pieces = re.findall(r'^\s*"((?:[^"]|"")*)"', block(cls.rc_text, r"1 24 [^\n]*"), re.MULTILINE)
        cls.manifest = ElementTree.fromstring("".join(rc_string(piece) for piece in pieces))

    def test_numeric_versions_are_the_projects(self):
        numbers = ", ".join(self.version.split(".") + ["0"])
        self.assertRegex(self.version_info, rf"(?m)^ FILEVERSION {numbers}$")
        self.assertRegex(self.version_info, rf"(?m)^ PRODUCTVERSION {numbers}$")
        self.assertRegex(self.version_info, r"(?m)^ FILETYPE 0x1$")  # an application

    def test_strings_name_the_product_version_and_copyright(self):
        license_text = (self.checkout / "LICENSE").read_text()
        copyright_line = re.search(r"^Copyright \(c\) \d{4} (.+)$", license_text, re.MULTILINE)
        self.assertEqual(self.strings, {
            "CompanyName": copyright_line.group(1),
            "FileDescription": testkit.project_field(self.checkout, "DESCRIPTION"),
            "FileVersion": self.version,
            "InternalName": "pid_update",
            "LegalCopyright": copyright_line.group(0),
            "OriginalFilename": "pid_update.exe",
            "ProductName": "pid_update",
            "ProductVersion": self.version,
        })
        self.assertEqual(copyright_line.group(1), "The pid_update authors")

    def test_manifest_runs_as_invoker_on_windows_10_and_11(self):
        levels = [(element.get("level"), element.get("uiAccess"))
                  for element in self.manifest.iter(ASM_V3 + "requestedExecutionLevel")]
        self.assertEqual(levels, [("asInvoker", "false")])
        operating_systems = [element.get("Id").lower()
                             for element in self.manifest.iter(COMPATIBILITY + "supportedOS")]
        self.assertIn(WINDOWS_10_AND_11, operating_systems)
        identity = self.manifest.find(ASM_V1 + "assemblyIdentity")
        self.assertEqual(identity.get("version"), self.version + ".0")


if __name__ == "__main__":
    testkit.main(packages="where release_package_reproducible built the package")
