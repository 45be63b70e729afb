"""Setups when the machine misbehaves: a disk that fills up, a setup program
damaged after its build, a signature database another program holds, a
target path too long for Windows, setups running at the same time and a
setup killed half way. Every run must end with a clear message and exit
code and leave what was on the machine whole."""
import hashlib
import os
import pathlib
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from harness import (DRIVE_C, PREFIX, WORK, WORK_WIN, Driver, E2ETest, HeldOpen, drop_checksum, host_path, read_log,
                     reg_delete, reg_query, remove_log, run_registered, run_setup, run_wine)

UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SEPARATOR = "\r\n\r\n\r\n" + "*" * 80 + "\r\n"
IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE = 1, 2, 3, 4, 5
MESSAGE_TEXT, TEXT = 0xFFFF, 10
DATABASE = DRIVE_C / "windows" / "system32" / "ovdigsgn.dat"
CURRENT_VERSION = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion"
SESSION_MANAGER = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"


def cannot_write(path):
    """The message for a file that cannot be written, as the setup shows it."""
    return ("Cannot write to file:\r\n\"" + path + "\"\r\n\r\nPossible reasons:\r\n1. Disk is full or inaccessible."
            "\r\n2. The file is in use by system or another program.\r\n3. Source data is corrupted.\r\n\r\n"
            "TIP: If disk is accessible and has enough free \r\nspace, try to restart your machine, then try\r\n"
            "again. If the problem persists, please\r\ncontact the product vendor.")


DAMAGED = ("The setup program is damaged and cannot be used.\r\n\r\nPossible reasons:\r\n1. The download of the "
           "setup program was incomplete.\r\n2. The disk that holds the setup program is damaged.\r\n\r\nPlease "
           "download or copy the setup program again.")


def noise(size, seed):
    """Bytes that zlib does not shrink, so the builder stores them as they
    are (a random mebibyte repeats beyond zlib's reach)."""
    block = random.Random(seed).randbytes(min(size, 1 << 20))
    return (block * (size // len(block) + 1))[:size]


def signature_records():
    """The records of the machine's signature database: {key: "size|digest"}."""
    listing = run_wine([os.environ["SX_DUMP_SIGNATURES"]]).stdout
    return dict(line.split("|", 1) for line in listing.splitlines() if "|" in line)


class SmallDisk:
    """A tmpfs of a few megabytes, mounted for the test and mapped as drive
    S: of the Wine prefix; unmapped and unmounted afterwards in all cases.
    Mounting needs root (the CI runs as root): without it the test is
    skipped with that reason."""

    LETTER = "S"

    def __init__(self, test, size="2m", inodes=None):
        self.test = test
        self.options = "size=" + size + (",nr_inodes=%d" % inodes if inodes else "")

    def __enter__(self):
        self.mount = pathlib.Path(tempfile.mkdtemp(prefix="sxe2e-disk-"))
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", self.options, "sxe2e-disk", str(self.mount)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            self.mount.rmdir()
            self.test.skipTest("needs root to mount a small disk (tmpfs): " + (result.stderr.strip() or "refused"))
        self.link = PREFIX / "dosdevices" / (self.LETTER.lower() + ":")
        if self.link.is_symlink() or self.link.exists():
            self.link.unlink()
        self.link.symlink_to(self.mount)
        return self

    def __exit__(self, *exc):
        self.link.unlink(missing_ok=True)
        if subprocess.run(["umount", str(self.mount)], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", str(self.mount)], capture_output=True)
        self.mount.rmdir()

    def host(self, relative=""):
        return self.mount / relative

    def win(self, relative=""):
        return self.LETTER + ":\\" + relative

    def fill(self, name="filler"):
        """Takes every byte that is left."""
        block = b"\0" * 65536
        with open(self.mount / name, "wb", buffering=0) as filler:
            try:
                while filler.write(block):
                    pass
            except OSError:
                pass

    def take_inodes(self):
        """Takes every file entry that is left; returns the filler names."""
        names = []
        try:
            while True:
                name = "inode%d" % len(names)
                (self.mount / name).touch()
                names.append(name)
        except OSError:
            pass
        return names


class FullDiskRuns(E2ETest):
    """Silent setups on a disk that fills up."""

    def tearDown(self):
        reg_delete(UNINSTALL_KEY + "SXE2E Full")
        super().tearDown()

    def full_disk_project(self, folder_win, uninstall_win, big):
        return self.setup_program("fulldisk", f"""
            [Setup]
            DefaultFolder={folder_win}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName=SXE2E Full
            [Files]
            files\\a.txt=
            files\\big.bin=
            files\\c.txt=
            [Uninstall]
            Folders=Target
            Folder={uninstall_win}
        """, {"files/a.txt": "alpha\r\n", "files/big.bin": big, "files/c.txt": "gamma\r\n"})

    def test_files_that_do_not_fit_end_the_run_with_the_message_and_no_registration(self):
        with SmallDisk(self) as disk:
            exe = self.full_disk_project(disk.win("app"), disk.win("app"), noise(3 << 20, 1))
            self.assertEqual(run_setup(exe), 8)
            log = read_log(exe)
            self.assertTrue(log.endswith(SEPARATOR + "Error (Setup Extract Files Code 261): \r\n\r\n" +
                                         cannot_write(disk.win("app\\big.bin"))), log[-600:])
            self.assertEqual(disk.host("app/a.txt").read_bytes(), b"alpha\r\n")
            self.assertFalse(disk.host("app/c.txt").exists())
            self.assertFalse(disk.host("app/SXE2E Full.del").exists())
            self.assertIsNone(reg_query(UNINSTALL_KEY + "SXE2E Full", "DisplayName"))

    def test_old_uninstall_inf_stays_whole_when_the_new_one_does_not_fit(self):
        with SmallDisk(self) as disk:
            old = b"[Files]\r\nC:\\old\\old.exe\r\n[General]\r\nProgramName=SXE2E Full\r\n"
            disk.host("reg").mkdir()
            disk.host("reg/SXE2E Full.del").write_bytes(old)
            disk.fill()
            exe = self.full_disk_project(self.target_win, disk.win("reg"), noise(4096, 2))
            self.assertEqual(run_setup(exe), 8)
            self.assertIn("Error (Setup Extract Files Code 261): \r\n\r\n" +
                          cannot_write(disk.win("reg\\SXE2E Full.del")), read_log(exe))
            self.assertEqual(disk.host("reg/SXE2E Full.del").read_bytes(), old)
            self.assertEqual(sorted(p.name for p in disk.host("reg").iterdir()), ["SXE2E Full.del"])
            self.assertIsNone(reg_query(UNINSTALL_KEY + "SXE2E Full", "DisplayName"))
            self.assertEqual((self.target / "c.txt").read_bytes(), b"gamma\r\n")


class FullDiskDialogRuns(E2ETest):
    """The error box of a file that cannot be written, answered as a user
    would: Retry after room was made, Ignore, Abort; OK once the file's data
    has been read."""

    def setUp(self):
        super().setUp()
        self.need_display()

    def dialog_project(self, name, folder_win, files):
        lines = "\n".join(f"            files\\{n}=" for n in files)
        return self.setup_program(name, f"""
            [Setup]
            DefaultFolder={folder_win}
            [Options]
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName=SXE2E Full Dialogs
            SetupName=SXE2E Full Dialogs Setup
            [Files]
{lines}
            [Uninstall]
            Folders=Target
            Folder={folder_win}
        """, {"files/" + n: content for n, content in files.items()})

    def test_retry_ignore_and_abort_when_no_file_can_be_created(self):
        files = {"a.txt": "alpha\r\n", "b.txt": "beta\r\n", "c.txt": "gamma\r\n"}
        retry_flag, shot = WORK / "retry.flag", WORK / "full-disk-error.bmp"
        retry_flag.unlink(missing_ok=True)
        shot.unlink(missing_ok=True)
        with SmallDisk(self, inodes=64) as disk:
            disk.host("app").mkdir()
            fillers = disk.take_inodes()
            self.assertTrue(fillers)
            exe = self.dialog_project("fulldlg", disk.win("app"), files)
            # The screenshot tells the test that the first error is on the
            # screen; the driver then holds until the test made room.
            with Driver("wait-title", "Error", "expect", MESSAGE_TEXT, cannot_write(disk.win("app\\a.txt")),
                        "shot", WORK_WIN + "\\full-disk-error.bmp", "hold", WORK_WIN + "\\retry.flag",
                        "press", IDRETRY, "wait-closed",
                        "wait-title", "Error", "expect", MESSAGE_TEXT, cannot_write(disk.win("app\\b.txt")),
                        "press", IDIGNORE, "wait-closed",
                        "wait-title", "Error", "expect", MESSAGE_TEXT, cannot_write(disk.win("app\\c.txt")),
                        "press", IDABORT, "wait-closed",
                        "wait-title", "Information", "expect", TEXT, "Setup aborted.", "press", IDOK,
                        "wait-closed", timeout_ms=60000) as driver:
                setup = threading.Thread(target=lambda: setattr(self, "code", run_setup(exe, timeout=180)))
                setup.start()
                deadline = time.monotonic() + 90
                while not shot.exists() and time.monotonic() < deadline and setup.is_alive():
                    time.sleep(0.05)
                (disk.host() / fillers[0]).unlink()  # room for one file
                retry_flag.write_text("retry")
                setup.join()
            driver.check(self)
            retry_flag.unlink(missing_ok=True)
            self.assertEqual(self.code, 0)
            self.assertEqual(disk.host("app/a.txt").read_bytes(), b"alpha\r\n")
            self.assertFalse(disk.host("app/b.txt").exists())
            self.assertFalse(disk.host("app/c.txt").exists())
            self.assertFalse(disk.host("app/SXE2E Full Dialogs.del").exists())
            self.assertIsNone(reg_query(UNINSTALL_KEY + "SXE2E Full Dialogs", "DisplayName"))

    def test_a_file_cut_short_by_the_full_disk_offers_ok_and_cancel(self):
        with SmallDisk(self) as disk:
            exe = self.dialog_project("fulldlgdata", disk.win("app"),
                                      {"a.txt": "alpha\r\n", "big.bin": noise(3 << 20, 3), "c.txt": "gamma\r\n"})
            with Driver("wait-title", "Error", "expect", MESSAGE_TEXT, cannot_write(disk.win("app\\big.bin")),
                        "press", IDOK, "wait-closed", "wait-title", "Information", "expect", TEXT,
                        "Setup aborted.", "press", IDOK, "wait-closed", timeout_ms=60000) as driver:
                code = run_setup(exe, timeout=180)
            driver.check(self)
            self.assertEqual(code, 0)
            self.assertFalse(disk.host("app/c.txt").exists())
            self.assertIsNone(reg_query(UNINSTALL_KEY + "SXE2E Full Dialogs", "DisplayName"))


class DamagedSetupRuns(E2ETest):
    """A setup program changed after its build (a flipped bit in a stored
    file): refused before the first question when it carries its checksum,
    installed as before when it does not."""

    def damaged_program(self, silent):
        content = noise(200000, 4)
        exe = self.setup_program("damaged" + ("silent" if silent else "dialog"), f"""
            [Setup]
            DefaultFolder={self.target_win}
            Compression=none
            [Options]
            {"Silent=yes" if silent else "NoFinalMessage=yes"}
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E Damaged
            WelcomeText=Welcome to the damaged setup
            [Files]
            files\\a.txt=
            files\\data.bin=
        """, {"files/a.txt": "alpha\r\n", "files/data.bin": content})
        image = bytearray(host_path(exe).read_bytes())
        at = image.find(content[:64]) + 1000
        image[at] ^= 0x01
        host_path(exe).write_bytes(bytes(image))
        changed = bytearray(content)
        changed[1000] ^= 0x01
        return exe, bytes(changed)

    def test_silent_run_stops_before_the_first_question_with_exit_code_8(self):
        exe, changed = self.damaged_program(silent=True)
        self.assertEqual(run_setup(exe), 8)
        log = read_log(exe)
        self.assertTrue(log.endswith(SEPARATOR + "Error (Initialization Code 258): \r\n\r\n" + DAMAGED), log)
        self.assertNotIn("Welcome", log)
        self.assertFalse(self.target.exists())

        # Without its checksum resource the program is one built before it
        # existed: the changed byte is installed without a word, as before.
        drop_checksum(exe)
        remove_log(exe)
        self.assertEqual(run_setup(exe), 0)
        self.assertEqual((self.target / "data.bin").read_bytes(), changed)
        self.assertIn("Setup completed.", read_log(exe))

    def test_dialog_run_shows_the_message_instead_of_the_welcome(self):
        self.need_display()
        exe, _ = self.damaged_program(silent=False)
        with Driver("wait-title", "Error", "expect", MESSAGE_TEXT, DAMAGED, "press", IDOK, "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertFalse(self.target.exists())
        self.assertIsNone(read_log(exe))


class StoreFaultRuns(E2ETest):
    """Files the setup keeps for the machine, when they cannot be written,
    and a target path that Windows cannot take."""

    def program_setup(self, name, target_win, programs):
        lines = "\n".join(f"            files\\{p}=" for p in programs)
        return self.setup_program(name, f"""
            [Setup]
            DefaultFolder={target_win}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E {name}
            [Files]
{lines}
        """, {"files/" + p: b"MZ" + p.encode() * 50 for p in programs})

    def test_signature_database_held_by_another_program_stays_whole(self):
        temporary = set(DATABASE.parent.glob("ovdigsgn.dat.~*"))
        first = self.program_setup("sigfirst", self.target_win, ["first.exe"])
        self.assertEqual(run_setup(first), 0)
        old = DATABASE.read_bytes()
        second = self.program_setup("sigsecond", self.target_win + "\\second", ["second.exe"])
        with HeldOpen("C:\\windows\\system32\\ovdigsgn.dat"):
            self.assertEqual(run_setup(second), 8)
        self.assertTrue(read_log(second).endswith(SEPARATOR + "Error (Setup Extract Files Code 261): \r\n\r\n" +
                                                  cannot_write("C:\\windows\\system32\\ovdigsgn.dat")))
        self.assertEqual(DATABASE.read_bytes(), old)
        self.assertEqual(set(DATABASE.parent.glob("ovdigsgn.dat.~*")), temporary)  # none made here
        self.assertIn(self.target_win.lower() + "\\first.exe", signature_records())

    def test_target_path_longer_than_max_path_gets_its_own_message(self):
        folder_win = self.target_win + "\\" + "d" * 120
        # Windows takes paths of up to 259 characters (MAX_PATH with its end);
        # the other name makes one of 300.
        length = 259 - len(folder_win) - 1
        fits, too_long = "f" * (length - 4) + ".txt", "t" * (length + 37) + ".txt"
        exe = self.setup_program("longpath", f"""
            [Setup]
            DefaultFolder={folder_win}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E Long
            [Files]
            files\\{fits}=
            files\\{too_long}=
            files\\after.txt=
        """, {"files/" + fits: "fits", "files/" + too_long: "too long", "files/after.txt": "after"})
        self.assertEqual(len(folder_win + "\\" + fits), 259)
        self.assertEqual(len(folder_win + "\\" + too_long), 300)
        self.assertEqual(run_setup(exe), 8)
        self.assertTrue(read_log(exe).endswith(SEPARATOR + "Error (Setup Extract Files Code 261): \r\n\r\n" +
                                               cannot_write(folder_win + "\\" + too_long)))
        folder = host_path(folder_win)
        self.assertEqual((folder / fits).read_bytes(), b"fits")
        # Nothing was written anywhere else under a shortened name.
        written = [p for p in self.target.rglob("*") if p.is_file()]
        self.assertEqual(written, [folder / fits])


class ConcurrentRuns(E2ETest):
    """Four silent setups of four programs each, started together, six
    rounds: every round the database ends with all sixteen records."""

    def test_setups_at_once_keep_every_record(self):
        DATABASE.unlink(missing_ok=True)
        setups = []
        for s in range(4):
            files = {f"files/p{s}{i}.exe": b"MZ" + bytes([s, i]) * (1000 + 100 * i) for i in range(4)}
            lines = "\n".join(f"            files\\p{s}{i}.exe=" for i in range(4))
            setups.append(self.setup_program(f"together{s}", f"""
                [Setup]
                DefaultFolder=<ThisDir>
                [Options]
                Silent=yes
                UseDefaultFolder=yes
                [Texts]
                ProductName=SXE2E Together {s}
                [Files]
{lines}
            """, files))
        try:
            for round_ in range(6):
                folders = []
                for s, exe in enumerate(setups):
                    # Each round installs into new folders, so every record is new.
                    folder = self.target / f"r{round_}s{s}"
                    folder.mkdir(parents=True)
                    shutil.copyfile(host_path(exe), folder / f"setup{s}.exe")
                    folders.append(folder)
                codes = [None] * 4

                def run(s):
                    codes[s] = run_setup(f"{self.target_win}\\r{round_}s{s}\\setup{s}.exe", timeout=300)

                threads = [threading.Thread(target=run, args=(s,)) for s in range(4)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                self.assertEqual(codes, [0, 0, 0, 0], f"round {round_}")
                records = signature_records()
                expected = [f"{self.target_win}\\r{round_}s{s}\\p{s}{i}.exe".lower() for s in range(4) for i in range(4)]
                missing = [key for key in expected if key not in records]
                self.assertEqual(missing, [], f"round {round_}: records lost")
        finally:
            DATABASE.unlink(missing_ok=True)


class SharedCountRuns(E2ETest):
    """Four products that share the uninstaller, installed at once and then
    removed at once, three rounds: the shared-use count ends at four after
    the installs and is gone after the removals, every round."""

    PRODUCTS = [f"SXE2E Shared {s}" for s in range(4)]

    def setUp(self):
        super().setUp()
        self.uninstaller = reg_query(CURRENT_VERSION, "CommonFilesDir") + "\\Ovelto Systems\\ovUninst.exe"
        self.forget()

    def tearDown(self):
        self.forget()
        super().tearDown()

    def forget(self):
        for product in self.PRODUCTS:
            reg_delete(UNINSTALL_KEY + product)
        run_wine(["reg", "delete", CURRENT_VERSION + "\\SharedDLLs", "/v", self.uninstaller, "/f"])
        run_wine(["reg", "delete", SESSION_MANAGER, "/v", "PendingFileRenameOperations", "/f"])
        shutil.rmtree(host_path(self.uninstaller).parent, ignore_errors=True)

    def together(self, work):
        codes = [None] * len(self.PRODUCTS)
        threads = [threading.Thread(target=lambda s=s: codes.__setitem__(s, work(s))) for s in range(len(codes))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return codes

    def test_installs_and_removals_at_once_keep_the_count(self):
        setups = []
        for s, product in enumerate(self.PRODUCTS):
            folder = f"{self.target_win}\\shared{s}"
            setups.append(self.setup_program(f"shared{s}", f"""
                [Setup]
                DefaultFolder={folder}
                [Options]
                Silent=yes
                UseDefaultFolder=yes
                WriteUninstall=yes
                [Texts]
                ProductName={product}
                [Files]
                files\\a.txt=
                [Uninstall]
                Folder={folder}
            """, {"files/a.txt": f"product {s}"}))
        for round_ in range(3):
            codes = self.together(lambda s: run_setup(setups[s], timeout=300))
            self.assertEqual(codes, [0] * 4, f"round {round_}")
            self.assertEqual(reg_query(CURRENT_VERSION + "\\SharedDLLs", self.uninstaller), "0x4", f"round {round_}")
            codes = self.together(lambda s: run_registered(
                "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + self.PRODUCTS[s], "SilentUninstall",
                timeout=300))
            self.assertEqual(codes, [0] * 4, f"round {round_}")
            self.assertIsNone(reg_query(CURRENT_VERSION + "\\SharedDLLs", self.uninstaller), f"round {round_}")
            # The last one scheduled the uninstaller for deletion at the
            # restart; the next round's setups take it back.


class KilledRuns(E2ETest):
    """A setup killed (kill -9 of its Wine process) while it writes a large
    file: the second run of the same setup completes, and the machine then
    looks exactly as after a clean install."""

    def tearDown(self):
        reg_delete(UNINSTALL_KEY + "SXE2E Killed")
        super().tearDown()

    def state(self, exe):
        """What an install leaves: files, uninstall INF, registry, records, log."""
        files = {str(p.relative_to(self.target)): hashlib.sha256(p.read_bytes()).hexdigest()
                 for p in self.target.rglob("*") if p.is_file()}
        records = {k: v for k, v in signature_records().items() if k.startswith(self.target_win.lower() + "\\")}
        log = read_log(exe).split("\r\n", 1)[1]  # without the "Created on" line
        return files, reg_query(UNINSTALL_KEY + "SXE2E Killed", "UninstallString"), records, log

    def test_second_run_after_a_kill_equals_a_clean_install(self):
        big = noise(256 << 20, 5)
        exe = self.setup_program("killed", f"""
            [Setup]
            DefaultFolder={self.target_win}
            Compression=none
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName=SXE2E Killed
            [Files]
            files\\tool.exe=
            files\\big.bin=
            files\\lib.dll=
            [Uninstall]
            Folders=Target
            Folder={self.target_win}
        """, {"files/tool.exe": b"MZ tool" * 100, "files/big.bin": big, "files/lib.dll": b"MZ lib" * 100})
        self.addCleanup(host_path(exe).unlink, missing_ok=True)  # a quarter of a gigabyte
        del big
        setup = subprocess.Popen([os.environ["SX_WINE_RUN"], exe], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        target = self.target / "big.bin"
        processes = set()
        deadline = time.monotonic() + 120
        while not (target.exists() and target.stat().st_size > 0) and time.monotonic() < deadline:
            processes |= self.setup_processes(exe)  # found while the package is still loading
            time.sleep(0.005)
        for pid in processes:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        setup.wait(timeout=60)
        self.assertTrue(processes, "no setup process to kill")
        self.assertLess(target.stat().st_size, 256 << 20, "the kill came after the large file")
        self.assertIsNone(reg_query(UNINSTALL_KEY + "SXE2E Killed", "UninstallString"))

        remove_log(exe)
        self.assertEqual(run_setup(exe, timeout=300), 0)
        after_kill = self.state(exe)

        shutil.rmtree(self.target)
        reg_delete(UNINSTALL_KEY + "SXE2E Killed")
        remove_log(exe)
        self.assertEqual(run_setup(exe, timeout=300), 0)
        clean = self.state(exe)
        self.assertEqual(sorted(after_kill[0]), sorted(clean[0]))
        self.assertTrue(after_kill == clean, "the second run differs from a clean install")

    @staticmethod
    def setup_processes(exe):
        """The ids of the processes that run the setup program under Wine."""
        found = set()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                command = pathlib.Path("/proc", pid, "cmdline").read_bytes().replace(b"\0", b" ")
            except OSError:
                continue
            if exe.encode() in command and b"wine" in command:
                found.add(int(pid))
        return found


if __name__ == "__main__":
    unittest.main()


class KillCampaign(E2ETest):
    """A long test (ctest label "long"): the same setup killed at random
    moments of its run, over and over, so that kills land while it extracts,
    files signatures, writes the uninstall INF and writes its log. After
    every kill the signature database holds every record filed before, the
    uninstall INF and the log are whole (the last complete ones) or absent,
    and a final run completes. Prints the figures."""

    KILLS = 60

    def tearDown(self):
        reg_delete(UNINSTALL_KEY + "SXE2E Campaign")
        super().tearDown()

    def test_kills_at_random_moments_lose_nothing(self):
        programs = {f"files/p{i:03d}.exe": b"MZ" + bytes([i]) * (3000 + i) for i in range(150)}
        exe = self.setup_program("campaign", f"""
            [Setup]
            DefaultFolder={self.target_win}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName=SXE2E Campaign
            [Files]
            files\\*.exe=
            files\\big.bin=
            [Uninstall]
            Folders=Target
            Folder={self.target_win}
        """, {**programs, "files/big.bin": noise(32 << 20, 6)})
        log_path = DRIVE_C / "campaign.log"
        inf_path = self.target / "SXE2E Campaign.del"
        # A complete run gives what a whole INF, log and record set are; a
        # second one how long a warm run takes to its log, its last write
        # (the Wine process takes a while longer to go).
        self.assertEqual(run_setup(exe, timeout=300), 0)
        log_path.unlink()
        started = time.monotonic()
        calibration = subprocess.Popen([os.environ["SX_WINE_RUN"], exe], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        while not log_path.exists() and calibration.poll() is None:
            time.sleep(0.002)
        duration = time.monotonic() - started
        self.assertEqual(calibration.wait(timeout=300), 0)
        whole_inf = inf_path.read_bytes()
        keys = {f"{self.target_win}\\p{i:03d}.exe".lower() for i in range(150)}
        records = signature_records()
        self.assertTrue(keys <= records.keys())
        rng = random.Random(17)
        moments = {"before the end": 0, "after the end": 0}
        for kill in range(self.KILLS):
            # Half of the kills anywhere in the run, half in its last part,
            # where the records, the uninstall INF and the log are written.
            moment = duration * (rng.uniform(0.0, 1.05) if kill % 2 else rng.uniform(0.7, 1.05))
            setup = subprocess.Popen([os.environ["SX_WINE_RUN"], exe], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
            deadline = time.monotonic() + moment
            processes = set()
            while not processes and time.monotonic() < deadline:
                processes = KilledRuns.setup_processes(exe)
            time.sleep(max(0.0, deadline - time.monotonic()))
            for pid in processes | KilledRuns.setup_processes(exe):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            code = setup.wait(timeout=120)
            moments["before the end" if code != 0 else "after the end"] += 1
            # The run's length drifts with the load of the machine: a kill
            # that came too late shortens the estimate, one in time lengthens
            # it a little, so the kills keep landing inside the runs.
            duration *= 1.05 if code != 0 else 0.85
            now = signature_records()
            self.assertEqual({k: now.get(k) for k in keys}, {k: records[k] for k in keys}, f"kill {kill}")
            if inf_path.exists():
                self.assertEqual(inf_path.read_bytes(), whole_inf, f"kill {kill}")
            if log_path.exists():
                self.assertTrue(log_path.read_bytes().endswith(b"Setup completed."), f"kill {kill}")
        leftovers = (list(self.target.glob("*.tmp")) + list(DATABASE.parent.glob("ovdigsgn.dat.~*")) +
                     list(DRIVE_C.glob("campaign.log.~*")))
        for leftover in leftovers:
            leftover.unlink()
        self.assertEqual(run_setup(exe, timeout=300), 0)
        for relative, content in programs.items():
            self.assertEqual((self.target / relative[len("files/"):]).read_bytes(), content)
        self.assertEqual(inf_path.read_bytes(), whole_inf)
        print(f"\n{self.KILLS} kills ({moments['before the end']} before the setup ended, "
              f"{moments['after the end']} after), every check passed; temporary files left by kills: "
              f"{len(leftovers)}", file=sys.stderr)
