"""Helpers of the end-to-end tests: build setup programs with sxpack, run
them under Wine in the build's private prefix, drive their dialogs and look
at what they left behind (files, registry, log, exit code).

The paths come from the environment that CMake sets for the tests:
SX_SXPACK (the native builder), SX_STUB (the setup program), SX_WINE_RUN
(the Wine wrapper of the build), SX_WINEPREFIX, SX_GUIDRIVER,
SX_TESTCLIENT (the test client library) and SX_RUN_REGISTERED (runs a
registered command line as Windows does).
"""
import os
import pathlib
import shutil
import subprocess
import tempfile
import textwrap
import threading
import time
import unittest

SXPACK = os.environ.get("SX_SXPACK", "")
STUB = os.environ.get("SX_STUB", "")
WINE_RUN = os.environ.get("SX_WINE_RUN", "")
PREFIX = pathlib.Path(os.environ.get("SX_WINEPREFIX", "/nonexistent"))
GUIDRIVER = os.environ.get("SX_GUIDRIVER", "")
TESTCLIENT = os.environ.get("SX_TESTCLIENT", "")
DRIVE_C = PREFIX / "drive_c"
# Where the tests put their setup programs and installations, in Windows form.
WORK_WIN = "C:\\sxe2e"
WORK = DRIVE_C / "sxe2e"


def use_prefix(prefix, wine_run):
    """Points the helpers at another Wine prefix and its wrapper (the 64-bit
    one); returns what to hand back to restore the previous one."""
    global PREFIX, DRIVE_C, WORK, WINE_RUN
    previous = (PREFIX, WINE_RUN)
    PREFIX, WINE_RUN = pathlib.Path(prefix), wine_run
    DRIVE_C = PREFIX / "drive_c"
    WORK = DRIVE_C / "sxe2e"
    return previous


def host_path(windows_path):
    """The Linux path of a C: path inside the prefix."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    return DRIVE_C.joinpath(*[p for p in windows_path[3:].split("\\") if p])


def have_display():
    return bool(os.environ.get("DISPLAY"))


class SetupProject:
    """A project folder with its files and its project file."""

    def __init__(self, name, text, files=None, encoding="utf-8"):
        self.name = name
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="sxe2e-project-"))
        for relative, content in (files or {}).items():
            target = self.folder / relative
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(content if isinstance(content, bytes) else content.encode())
        self.project = self.folder / (name + ".sxp")
        self.project.write_bytes(textwrap.dedent(text).lstrip().encode(encoding))

    def build(self, args=()):
        """Builds the setup program into the prefix (args: more options of
        sxpack build); returns its Windows path."""
        WORK.mkdir(parents=True, exist_ok=True)
        output = WORK / (self.name + ".exe")
        result = subprocess.run([SXPACK, "build", str(self.project), "-o", str(output), "--stub", STUB] + list(args),
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("sxpack build failed: " + result.stdout + result.stderr)
        return WORK_WIN + "\\" + self.name + ".exe"

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def run_wine(args, timeout=120, env=None):
    """Runs a Windows program of the prefix; returns the CompletedProcess."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([WINE_RUN] + args, capture_output=True, text=True, timeout=timeout, env=full_env)


def run_registered(key, value, timeout=120):
    """Runs the command line that the string value of key (below
    HKEY_LOCAL_MACHINE) holds, as Windows runs it; returns its exit code."""
    try:
        return run_wine([os.environ["SX_RUN_REGISTERED"], key, value], timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(PREFIX)))
        raise AssertionError(key + "\\" + value + " did not end within " + str(timeout) + " s")


def run_setup(exe, args=(), timeout=120, env=None):
    """Runs a setup program; returns its exit code. A setup that does not end
    in time (a dialog nobody answered) is killed with everything Wine runs."""
    try:
        return run_wine([exe] + list(args), timeout=timeout, env=env).returncode
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(PREFIX)))
        raise AssertionError(exe + " did not end within " + str(timeout) + " s")


class Driver:
    """Drives the dialogs of a program running in parallel, through sxguidriver."""

    def __init__(self, *commands, timeout_ms=20000):
        self.commands = [str(c) for c in commands]
        self.timeout_ms = timeout_ms
        self.result = None
        self.thread = threading.Thread(target=self._run)

    def _run(self):
        self.result = run_wine([GUIDRIVER, "--timeout", str(self.timeout_ms)] + self.commands,
                               timeout=self.timeout_ms / 1000 + 60)
        if self.result.returncode != 0:
            # The program under test may wait for an answer that will not
            # come: end it rather than wait for the test's time-out.
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(PREFIX)))

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.thread.join()

    def check(self, test):
        self.thread.join()
        test.assertEqual(self.result.returncode, 0, "driver: " + self.result.stdout + self.result.stderr)
        return self.result.stdout


class HeldOpen:
    """Keeps a file open without sharing it (in a Wine process of its own)
    while the block runs, as a program that uses the file would."""

    def __init__(self, windows_path, milliseconds=20000):
        self.args = [WINE_RUN, os.environ["SX_LOCKER"], windows_path, str(milliseconds)]

    def __enter__(self):
        self.holder = subprocess.Popen(self.args, stdout=subprocess.PIPE, text=True)
        if self.holder.stdout.readline().strip() != "locked":
            self.__exit__()
            raise AssertionError("could not lock " + self.args[2])
        return self

    def __exit__(self, *exc):
        self.holder.kill()
        self.holder.communicate()


def drop_checksum(exe_windows_path):
    """Renames the setup program's SX_CHECKSUM resource away, as in a setup
    program built before the checksum existed: its package is then read
    without the check. The name is stored once, in UTF-16."""
    path = host_path(exe_windows_path)
    image = path.read_bytes()
    name = "SX_CHECKSUM".encode("utf-16-le")
    assert image.count(name) == 1, "no single SX_CHECKSUM resource name"
    path.write_bytes(image.replace(name, "SX_CHECKSUX".encode("utf-16-le")))


def reg_query(key, value=None):
    """The data of a registry value (value "" is the default value), None when
    it is missing; with no value, the whole listing of the key."""
    if value is None:
        args = ["reg", "query", key]
    elif value == "":
        args = ["reg", "query", key, "/ve"]
    else:
        args = ["reg", "query", key, "/v", value]
    result = run_wine(args)
    if result.returncode != 0:
        return None
    if value is None:
        return result.stdout
    name = "(Default)" if value == "" else value
    for line in result.stdout.splitlines():
        # NAME, its type and its data; the name may hold blanks (a path),
        # and the data keeps its trailing blanks.
        text = line.lstrip().rstrip("\r\n")
        if not text.lower().startswith(name.lower()):
            continue
        parts = text[len(name):].lstrip().split(None, 1)
        if parts and parts[0].startswith("REG_") and text[len(name):len(name) + 1].isspace():
            return parts[1] if len(parts) > 1 else ""
    return None


def temp_folder():
    """The Windows path of the temporary folder of the prefix's user."""
    return run_wine(["cmd", "/c", "echo", "%TEMP%"]).stdout.strip()


def private_folders():
    """The private folders (sx~*) of setup runs inside the temporary folder,
    as host paths; a run removes its own at its end."""
    return set(host_path(temp_folder()).glob("sx~*"))


def reg_delete(key):
    run_wine(["reg", "delete", key, "/f"])


def read_log(exe_windows_path):
    """The silent-mode log of a setup program, or None."""
    name = exe_windows_path.rsplit("\\", 1)[-1].rsplit(".", 1)[0]
    path = DRIVE_C / (name + ".log")
    return path.read_bytes().decode("latin-1") if path.exists() else None


def remove_log(exe_windows_path):
    name = exe_windows_path.rsplit("\\", 1)[-1].rsplit(".", 1)[0]
    (DRIVE_C / (name + ".log")).unlink(missing_ok=True)


class E2ETest(unittest.TestCase):
    """Base of the scenarios: a fresh installation folder per test."""

    def setUp(self):
        if not (SXPACK and STUB and WINE_RUN):
            self.skipTest("SX_SXPACK, SX_STUB and SX_WINE_RUN are needed")
        self.projects = []
        WORK.mkdir(parents=True, exist_ok=True)
        self.target_win = WORK_WIN + "\\" + self.id().rsplit(".", 1)[-1]
        self.target = host_path(self.target_win)
        shutil.rmtree(self.target, ignore_errors=True)

    def tearDown(self):
        for project in self.projects:
            project.cleanup()
        shutil.rmtree(self.target, ignore_errors=True)

    def setup_program(self, name, text, files=None, build_args=(), encoding="utf-8"):
        """Builds a setup program from a project text (written in encoding)."""
        project = SetupProject(name, text, files, encoding)
        self.projects.append(project)
        exe = project.build(build_args)
        remove_log(exe)
        return exe

    def need_display(self):
        if not have_display() or not GUIDRIVER:
            self.skipTest("needs a display and sxguidriver")
