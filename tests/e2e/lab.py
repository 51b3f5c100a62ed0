"""A bench for end-to-end runs: a private folder holding an emulated set of
connected devices (a device file and EEPROM images for the emulated driver
library), the executable to run, and the driver library staged beside it.

Paths to the builds come from the environment that CTest sets."""

import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("PID_UPDATE_BUILD_DIR", "build")
WINDOWS_BUILD_DIR = os.environ.get("PID_UPDATE_WINDOWS_BUILD_DIR", "build-windows")
LINUX_EXE = os.path.join(BUILD_DIR, "pid_update", "pid_update")
LINUX_DRIVER_DIR = os.path.join(BUILD_DIR, "emulator")
IMAGE_TOOL = os.path.join(BUILD_DIR, "emulator", "ft232h_image")
WINDOWS_EXE = os.path.join(WINDOWS_BUILD_DIR, "pid_update", "pid_update.exe")
WINDOWS_DRIVER = os.path.join(WINDOWS_BUILD_DIR, "emulator", "FTD2XX.dll")

BANNER = (b"** VORTALEX ** \n\n"
          b"\n** KR714 windows 11 compatibility utility ** \n"
          b"Please make sure to run this utility with Core \n"
          b"isolation turned OFF or on a Windows 10 machine\n\n")
PROMPT = b"Press any key to continue...\n"
NO_DEVICES = b"No KR714 devices found\n"
CHECKING = b"Checking device ...\n"
MORE_THAN_ONE = b"More than 1 device is present, please disconnect other devices\n"
NO_MATCH = b"No matching KR714 device with PID 0x7FD0 found\n"
NO_DEVICE_RUN = BANNER + PROMPT + NO_DEVICES + PROMPT
SUCCESS_TAIL = (b"PID successfully updated to 0x6014\n"
                b"You can now power cycle the KR714 device and install use it with latest FTDI driver...\n"
                b"supporting CORE isolation\n"
                b"Done\n")

# A realistic bench: an FT232R and an FT2232H beside the KR714.
FT232R = {"id": "0x04036001", "serial": "A50285BI", "description": "FT232R USB UART"}
FT2232H = {"id": "0x04036010", "serial": "FT4ZK3QL", "description": "Dual RS232-HS A"}
KR714 = {"vid": 0x0403, "pid": 0x7FD0, "manufacturer": "VORTALEX",
         "description": "KR714 Spectrometer", "serial": "VX7140425", "manufacturer_id": "VX"}


def skip_unless_windows_build(test):
    """Skips (exit 77 under CTest) when there is no Windows build here, unless it is required."""
    if os.path.exists(WINDOWS_EXE) and os.path.exists(WINDOWS_DRIVER) and shutil.which("wine"):
        return
    if os.environ.get("PID_UPDATE_REQUIRE_WINDOWS"):
        test.fail("the Windows build or Wine is missing")
    raise unittest.SkipTest("no Windows build or no Wine")


class Bench:
    """A folder with a device file and images; `devices` are written in driver order."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="pid_update-e2e-")
        self.device_file = os.path.join(self.folder, "devices.ini")
        self.trace_file = os.path.join(self.folder, "trace.txt")
        self.sections = []
        self._images = 0

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def image_path(self, name):
        return os.path.join(self.folder, name)

    def make_image(self, vid, pid, manufacturer, description, serial, **_):
        self._images += 1
        name = f"eeprom{self._images}.bin"
        subprocess.run([IMAGE_TOOL, self.image_path(name),
                        "--vid", hex(vid), "--pid", hex(pid), "--manufacturer", manufacturer,
                        "--description", description, "--serial", serial], check=True)
        return name

    def list_settings(self, **settings):
        self.sections.insert(0, ("list", settings))

    def add_device(self, **settings):
        """A device described by the file itself (id, serial, description, ...)."""
        self.sections.append(("device", settings))

    def add_instrument(self, instrument=None, **settings):
        """A device with an EEPROM image, as a KR714 has; returns the image's file name."""
        instrument = dict(KR714 if instrument is None else instrument)
        name = self.make_image(**instrument)
        self.sections.append(("device", {"eeprom": name,
                                         "manufacturer_id": instrument["manufacturer_id"],
                                         **settings}))
        return name

    def write(self):
        with open(self.device_file, "w") as out:
            for section, settings in self.sections:
                out.write(f"[{section}]\n")
                for key, value in settings.items():
                    out.write(f"{key} = {value}\n")
                out.write("\n")

    def environment(self, extra=None):
        self.write()
        env = dict(os.environ)
        env["FTD2XX_EMULATOR_DEVICES"] = self.device_file
        env["FTD2XX_EMULATOR_TRACE"] = self.trace_file
        env["LD_LIBRARY_PATH"] = os.path.abspath(LINUX_DRIVER_DIR)
        env.update(extra or {})
        return env

    def trace_lines(self):
        if not os.path.exists(self.trace_file):
            return []
        with open(self.trace_file) as trace:
            return trace.read().splitlines()

    def stage_windows(self):
        """The Windows executable with the emulated FTD2XX.dll beside it, where Windows looks first."""
        folder = os.path.join(self.folder, "windows")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(WINDOWS_EXE, folder)
        shutil.copy(WINDOWS_DRIVER, folder)
        return os.path.join(folder, "pid_update.exe")


def run_without_terminal(argv, env, stdin=subprocess.DEVNULL, cwd=None):
    """A run in a new session: no controlling terminal, so both pauses return at once."""
    return subprocess.run(argv, env=env, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=60, cwd=cwd)
