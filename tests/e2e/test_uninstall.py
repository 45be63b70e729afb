"""The uninstaller end to end: setup programs built with sxpack install
products under Wine, and the commands they register remove them again, run
as Windows runs them, through Wine's own list of installed programs and by
the setup of a newer version."""
import os
import pathlib
import shutil
import subprocess
import time
import unittest

import harness
from harness import Driver, E2ETest, HeldOpen, read_log, reg_delete, reg_query, remove_log, run_registered, run_setup, \
    run_wine

UNINSTALL = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SESSION_MANAGER = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"
SEPARATOR = "\r\n\r\n\r\n" + "*" * 80 + "\r\n"
UNINSTALLER_LOG = "C:\\ovUninst.log"
IDOK, IDYES, IDNO = 1, 6, 7
TEXT, ITEMS = 10, 14
FILES = {"files/a.txt": "alpha\r\n", "files/b.txt": "beta " * 500, "files/c.txt": "gamma"}


def slug(product):
    return product.replace(" ", "").replace(".", "").lower()


class UninstallTest(E2ETest):
    """Products installed by setup programs and removed by the uninstaller.
    `software` is where `wine reg` sees what 32-bit programs write to
    HKEY_LOCAL_MACHINE\\Software."""
    software = "HKLM\\Software"

    def setUp(self):
        super().setUp()
        self.products = []
        self.folders = []
        self.forget_uninstaller()

    def tearDown(self):
        for product in self.products:
            reg_delete(self.software + "\\" + UNINSTALL + product)
            reg_delete("HKCU\\Software\\" + product)
            reg_delete(self.software + "\\" + product)
            run_wine(["reg", "delete", self.software + "\\Ovelto Systems\\Uninstall Icons", "/v", product, "/f"])
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)
        for product in self.products:
            for group in harness.DRIVE_C.glob(f"users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/{product}"):
                shutil.rmtree(group, ignore_errors=True)
        self.forget_uninstaller()
        super().tearDown()

    # --- The machine -------------------------------------------------------

    def setting(self, name):
        return reg_query(self.software + "\\Microsoft\\Windows\\CurrentVersion", name)

    def uninstaller(self):
        """Where every product registers the uninstaller, as 32-bit programs see it."""
        return self.setting("CommonFilesDir") + "\\Ovelto Systems\\ovUninst.exe"

    def shared_count(self):
        return reg_query(self.software + "\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", self.uninstaller())

    def forget_uninstaller(self):
        uninstaller = self.uninstaller()
        run_wine(["reg", "delete", self.software + "\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "/v",
                  uninstaller, "/f"])
        shutil.rmtree(harness.host_path(uninstaller).parent, ignore_errors=True)
        run_wine(["reg", "delete", SESSION_MANAGER, "/v", "PendingFileRenameOperations", "/f"])
        remove_log(UNINSTALLER_LOG)

    def pending_deletions(self):
        """The paths that wait for their deletion at the next restart."""
        listing = reg_query(SESSION_MANAGER, "PendingFileRenameOperations") or ""
        entries = listing.split("\\0")
        return [entries[i][4:] for i in range(0, len(entries) - 1, 2)
                if entries[i].startswith("\\??\\") and entries[i + 1] == ""]

    def entry(self, product, value):
        return reg_query(self.software + "\\" + UNINSTALL + product, value)

    # --- Products ------------------------------------------------------------

    def install(self, product, folder, options="", build_args=()):
        """Installs a product silently into folder (a C: path): a.txt in the
        folder, b.txt in its subfolder docs, both recorded for uninstall."""
        exe = self.setup_program(slug(product), f"""
            [Setup]
            DefaultFolder={folder}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            {options}
            [Texts]
            ProductName={product}
            [Folders]
            docs={folder}\\docs
            [Files]
            files\\a.txt=
            files\\b.txt=docs
            [Uninstall]
            Folders=Target, docs
            Folder={folder}
        """, FILES, build_args)
        self.products.append(product)
        self.assertEqual(run_setup(exe), 0, read_log(exe))
        return exe

    def uninstall(self, product, value="SilentUninstall"):
        remove_log(UNINSTALLER_LOG)
        return run_registered("Software\\" + UNINSTALL + product, value)

    def round_trip(self, product, base):
        """The silent round trip: base is the product's folder in the project
        (path macros allowed)."""
        program_files = self.setting("ProgramFilesDir")
        resolved = base.replace("<ProgramFilesDir>", program_files)
        self.folders.append(harness.host_path(resolved))
        root = harness.host_path(resolved)
        inf_text = ("[HKEY_CURRENT_USER]\n"
                    f"-(uk)Software\\{product}\\Settings:Dir={base}\\app\n"
                    f"-(uv)Software\\{product}:Version=DWORD:3\n"
                    f"Software\\{product}:Unrecorded=stays\n"
                    "[HKEY_LOCAL_MACHINE]\n"
                    f"-(uk)Software\\{product}\\Machine:Path=x\n"
                    "[ShellLinks.Programs]\n"
                    f"{product}\\Readme={base}\\app\\a.txt\n").replace("\n", "\r\n")
        exe = self.setup_program(slug(product), f"""
            [Setup]
            DefaultFolder={base}
            SetupInf=setup.inf
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName={product}
            [Folders]
            app={base}\\app
            docs={base}\\app\\docs
            data={base}\\data
            [Files]
            files\\a.txt=app
            files\\b.txt=docs
            files\\c.txt=data
            files\\setup.inf=app
            [Uninstall]
            Folders=app, docs, data
            Folder={base}\\app
            Icon={base}\\app\\a.txt,0
            [Version]
            Version=1.2.3
            Company=SXE2E Company
        """, {**FILES, "files/setup.inf": inf_text})
        self.products.append(product)
        before = time.strftime("%Y%m%d")
        self.assertEqual(run_setup(exe), 0, read_log(exe))
        after = time.strftime("%Y%m%d")

        # What the setup left: the uninstaller, its count, a complete entry.
        uninstaller = harness.host_path(self.uninstaller())
        self.assertEqual(uninstaller.read_bytes(), pathlib.Path(os.environ["SX_UNINSTALLER"]).read_bytes())
        self.assertEqual(self.shared_count(), "0x1")
        inf = resolved + "\\app\\" + product + ".del"
        self.assertEqual(self.entry(product, "DisplayName"), product)
        self.assertEqual(self.entry(product, "SilentUninstall"),
                         f"\"{self.uninstaller()}\"  /silent \"{inf}\" ")
        self.assertEqual(self.entry(product, "DisplayVersion"), "1.2.3.0")
        self.assertEqual(self.entry(product, "Publisher"), "SXE2E Company")
        self.assertEqual(self.entry(product, "InstallLocation"), resolved)
        self.assertEqual(self.entry(product, "DisplayIcon"), resolved + "\\app\\a.txt,0")
        self.assertIn(self.entry(product, "InstallDate"), (before, after))
        installed = sum(len(content) for content in FILES.values()) + len(inf_text)
        self.assertEqual(int(self.entry(product, "EstimatedSize"), 16), (installed + 1023) // 1024)
        for flag in ("NoModify", "NoRepair", "UninstallerCounted"):
            self.assertEqual(self.entry(product, flag), "0x1", flag)
        links = list(harness.DRIVE_C.glob(f"users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/{product}"))
        # The setup made the link's folder and recorded it.
        self.assertIn("\\Programs\\" + product + "\n", harness.host_path(inf).read_text().replace("\r", ""))
        self.assertEqual(len(links), 1)
        self.assertTrue((links[0] / "Readme.lnk").exists())
        (root / "app" / "mine.txt").write_text("the user's own file")

        # The command from the registry, as Windows runs it.
        self.assertEqual(self.uninstall(product), 0, read_log(UNINSTALLER_LOG))

        for gone in ("app/a.txt", "app/setup.inf", "app/docs", "data", f"app/{product}.del"):
            self.assertFalse((root / gone).exists(), gone)
        self.assertEqual((root / "app" / "mine.txt").read_text(), "the user's own file")
        self.assertFalse(links[0].exists())
        self.assertIsNone(reg_query("HKCU\\Software\\" + product + "\\Settings"))
        self.assertIsNone(reg_query("HKCU\\Software\\" + product, "Version"))
        self.assertEqual(reg_query("HKCU\\Software\\" + product, "Unrecorded"), "stays")
        self.assertIsNone(reg_query(self.software + "\\" + product))
        self.assertIsNone(reg_query(self.software + "\\" + UNINSTALL + product))
        self.assertIsNone(reg_query(self.software + "\\Ovelto Systems\\Uninstall Icons", product))
        # The last user gone, the uninstaller and its folder go at the restart.
        self.assertIsNone(self.shared_count())
        self.assertIn(self.uninstaller(), self.pending_deletions())
        self.assertIn(str(pathlib.PureWindowsPath(self.uninstaller()).parent), self.pending_deletions())
        log = read_log(UNINSTALLER_LOG)
        self.assertIn(SEPARATOR + "Hidden Message (Uninstall Kept Code 267): \r\n\r\n" + resolved +
                      "\\app: kept: it holds files that were not installed", log)
        self.assertTrue(log.endswith(SEPARATOR + "Hidden Message (Uninstall Message Code 268): \r\n\r\n" + product +
                                     " was removed from your computer."), log)


class SilentUninstallRuns(UninstallTest):
    def test_silent_round_trip(self):
        self.round_trip("SXE2E Uninst", self.target_win)

    def test_two_products_share_the_uninstaller(self):
        self.install("SXE2E Uninst A", self.target_win + "\\a")
        self.install("SXE2E Uninst A", self.target_win + "\\a")  # a re-install counts once
        self.assertEqual(self.shared_count(), "0x1")
        self.install("SXE2E Uninst B", self.target_win + "\\b")
        self.assertEqual(self.shared_count(), "0x2")

        self.assertEqual(self.uninstall("SXE2E Uninst A"), 0, read_log(UNINSTALLER_LOG))
        self.assertFalse((self.target / "a").exists())
        self.assertEqual(self.shared_count(), "0x1")
        self.assertTrue(harness.host_path(self.uninstaller()).exists())
        self.assertNotIn(self.uninstaller(), self.pending_deletions())

        self.assertEqual(self.uninstall("SXE2E Uninst B"), 0, read_log(UNINSTALLER_LOG))
        self.assertFalse((self.target / "b").exists())
        self.assertIsNone(self.shared_count())
        pending = self.pending_deletions()
        folder = str(pathlib.PureWindowsPath(self.uninstaller()).parent)
        self.assertLess(pending.index(self.uninstaller()), pending.index(folder))

    def test_a_file_in_use_is_deleted_at_the_restart(self):
        self.install("SXE2E Uninst Busy", self.target_win)
        busy = self.target_win + "\\docs\\b.txt"
        with HeldOpen(busy):
            code = self.uninstall("SXE2E Uninst Busy")
        self.assertEqual(code, 4)
        self.assertFalse((self.target / "a.txt").exists())
        self.assertIn(busy, self.pending_deletions())
        self.assertIn(self.target_win + "\\docs", self.pending_deletions())
        log = read_log(UNINSTALLER_LOG)
        self.assertIn(SEPARATOR + "Error (Uninstall Restart Code 266): \r\n\r\n" + busy +
                      ": in use: removed when the computer restarts", log)
        self.assertIn("was removed from your computer. Restart your computer to complete the removal.", log)
        self.assertIsNone(self.entry("SXE2E Uninst Busy", "DisplayName"))

    def test_a_damaged_or_missing_inf_removes_nothing(self):
        self.install("SXE2E Uninst Damaged", self.target_win)
        inf = self.target / "SXE2E Uninst Damaged.del"
        inf_win = self.target_win + "\\SXE2E Uninst Damaged.del"
        record = inf.read_bytes()
        for damage, message in ((lambda: inf.write_bytes(b"\x00\x01 no INF at all"),
                                 "The uninstall information file is damaged (the file holds binary data):"),
                                (lambda: inf.write_bytes(record.replace(b"ProgramName=", b"Name=")),
                                 "The uninstall information file is damaged (it names no product"),
                                (inf.unlink, "The uninstall information file is missing:")):
            damage()
            self.assertEqual(self.uninstall("SXE2E Uninst Damaged"), 8)
            log = read_log(UNINSTALLER_LOG)
            self.assertIn(SEPARATOR + "Error (Uninstall Error Code 264): \r\n\r\n" + message, log)
            self.assertIn(inf_win + "\r\n\r\nNothing was removed.", log)
            self.assertTrue((self.target / "a.txt").exists())
            self.assertTrue((self.target / "docs" / "b.txt").exists())
            self.assertEqual(self.entry("SXE2E Uninst Damaged", "DisplayName"), "SXE2E Uninst Damaged")
            self.assertEqual(self.shared_count(), "0x1")
            inf.write_bytes(record)

    def test_an_inf_that_names_the_drive_root_or_windows_removes_nothing_there(self):
        windows = run_wine(["cmd", "/c", "echo", "%WINDIR%"]).stdout.strip()
        self.target.mkdir(parents=True)
        (self.target / "victim.txt").write_text("recorded")
        (self.target / "empty").mkdir()
        (harness.WORK / "guard.del").write_text(
            f"[Files]\r\nC:\\\r\n{windows}\r\n{self.target_win}\\victim.txt\r\n"
            f"[Folders]\r\nC:\\\r\n{windows}\r\n{windows}\\system32\r\nC:\\users\r\n{self.target_win}\\empty\r\n"
            "[General]\r\nProgramName=SXE2E Guard\r\n")
        log_win = harness.WORK_WIN + "\\guard.log"
        (harness.WORK / "guard.log").unlink(missing_ok=True)
        code = run_wine([os.environ["SX_UNINSTALLER"], "/silent", "/LOG=" + log_win,
                         harness.WORK_WIN + "\\guard.del"]).returncode
        self.assertEqual(code, 8)
        log = (harness.WORK / "guard.log").read_bytes().decode("latin-1")
        for refused in ("C:\\", windows, windows + "\\system32", "C:\\users"):
            self.assertIn(SEPARATOR + "Error (Uninstall Item Code 265): \r\n\r\n" + refused +
                          ": a folder of the system", log)
        self.assertTrue(harness.host_path(windows + "\\system32").is_dir())
        # The rest goes on.
        self.assertFalse((self.target / "victim.txt").exists())
        self.assertFalse((self.target / "empty").exists())
        self.assertFalse((harness.WORK / "guard.del").exists())
        self.assertIsNone(read_log(UNINSTALLER_LOG))  # /LOG= was the log

    def test_only_a_missing_or_older_uninstaller_is_replaced(self):
        uninstaller = harness.host_path(self.uninstaller())
        built = pathlib.Path(os.environ["SX_UNINSTALLER"]).read_bytes()
        newer = pathlib.Path(os.environ["SX_EXIT_WITH"]).read_bytes()  # version 2.5.0.7
        for product, existing, expected in (("SXE2E Uninst Newer", newer, newer),
                                            ("SXE2E Uninst Older", b"an uninstaller without a version", built)):
            uninstaller.parent.mkdir(parents=True, exist_ok=True)
            uninstaller.write_bytes(existing)
            self.install(product, self.target_win + "\\" + slug(product))
            self.assertEqual(uninstaller.read_bytes(), expected, product)
            self.assertEqual(list(uninstaller.parent.glob("ov~*")), [])
            self.assertEqual(self.entry(product, "DisplayIcon"), self.uninstaller())
            self.forget_uninstaller()

        # A package from a builder that added none: registered, nothing copied.
        self.install("SXE2E Uninst Bare", self.target_win + "\\bare", build_args=["--uninstaller", "none"])
        self.assertEqual(self.entry("SXE2E Uninst Bare", "DisplayName"), "SXE2E Uninst Bare")
        self.assertFalse(uninstaller.exists())
        self.assertIsNone(self.entry("SXE2E Uninst Bare", "DisplayIcon"))
        self.assertIsNone(self.shared_count())


class DialogUninstallRuns(UninstallTest):
    """The uninstaller driven through its dialogs, as a user meets it."""

    def setUp(self):
        super().setUp()
        self.need_display()

    def shot(self, name):
        """Where the driver saves a screenshot, as a Windows path (Z: is /)."""
        folder = pathlib.Path(os.environ.get("SX_SCREENSHOTS", str(harness.WORK)))
        folder.mkdir(parents=True, exist_ok=True)
        return "Z:" + str(folder / name).replace("/", "\\")

    def test_no_changes_nothing_and_yes_removes_and_ends_with_the_notice(self):
        product = "SXE2E Uninst Dialog"
        self.install(product, self.target_win)
        caption = "Uninstall " + product
        with Driver("wait-title", caption, "expect", TEXT, f"Do you want to remove {product} from your computer?",
                    "shot", self.shot("uninstall-confirm.bmp"), "press", IDNO, "wait-closed") as driver:
            code = self.uninstall(product, "UninstallString")
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertTrue((self.target / "a.txt").exists())
        self.assertEqual(self.entry(product, "DisplayName"), product)
        self.assertEqual(self.shared_count(), "0x1")

        with Driver("wait-title", caption, "press", IDYES, "wait-closed",
                    "wait-title", caption, "wait-text", TEXT, f"Removing {product} from your computer",
                    "shot", self.shot("uninstall-progress.bmp"), "wait-closed",
                    "wait-title", "Information", "expect", TEXT, f"{product} was removed from your computer.",
                    "shot", self.shot("uninstall-done.bmp"), "press", IDOK, "wait-closed") as driver:
            code = self.uninstall(product, "UninstallString")
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertFalse(self.target.exists())
        self.assertIsNone(self.entry(product, "DisplayName"))
        self.assertIsNone(read_log(UNINSTALLER_LOG))  # no log outside silent mode

    def test_wines_list_of_installed_programs_shows_and_removes_the_product(self):
        product = "SXE2E Uninst Wine"
        self.install(product, self.target_win)
        self.assertIn("|||" + product, run_wine(["uninstaller", "--list"]).stdout)
        (self.target / "docs" / "notes.txt").write_text("the user's own")
        caption = "Uninstall " + product
        with Driver("wait-title", caption, "press", IDYES, "wait-closed",
                    "wait-controls", os.environ["SX_UNINSTALLER"], "DLG_UNINST_REPORT",
                    "expect", 0, caption, "expect", TEXT, f"{product} was removed from your computer.",
                    "expect", ITEMS, self.target_win + "\\docs: kept: it holds files that were not installed",
                    "shot", self.shot("uninstall-report.bmp"), "press", IDOK, "wait-closed") as driver:
            run_wine(["uninstaller", "--remove", product], timeout=120)
        driver.check(self)
        self.assertFalse((self.target / "a.txt").exists())
        self.assertEqual((self.target / "docs" / "notes.txt").read_text(), "the user's own")
        self.assertNotIn("|||" + product, run_wine(["uninstaller", "--list"]).stdout)

    def test_upgrade_removes_the_older_version_first(self):
        old, new = "SXE2E Upgrade 0.9", "SXE2E Upgrade 1.0"
        self.install(old, self.target_win + "\\old")
        exe = self.setup_program("upgrade10", f"""
            [Setup]
            DefaultFolder={self.target_win}\\new
            [Options]
            UseDefaultFolder=yes
            WriteUninstall=yes
            NoFinalMessage=yes
            [Texts]
            ProductName={new}
            SetupName=SXE2E Upgrade Setup
            [Files]
            files\\a.txt=
            [RemoveProducts]
            SXE2E Upgrade 0.9
            [Uninstall]
            Folders=Target
            Folder={self.target_win}\\new
        """, FILES)
        self.products.append(new)
        with Driver("wait-title", "SXE2E Upgrade Setup", "expect", TEXT,
                    f"Do you want setup to remove existing {old} from your system before continue? (recommended)",
                    "press", IDYES, "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertFalse((self.target / "old").exists())
        self.assertIsNone(self.entry(old, "DisplayName"))
        self.assertIn(old + " was removed from your computer.", read_log(UNINSTALLER_LOG))
        self.assertTrue((self.target / "new" / "a.txt").exists())
        self.assertEqual(self.entry(new, "DisplayName"), new)
        # The old version was the uninstaller's last user, the new one is its
        # user now: it stays after the restart.
        self.assertEqual(self.shared_count(), "0x1")
        self.assertTrue(harness.host_path(self.uninstaller()).exists())
        self.assertNotIn(self.uninstaller(), self.pending_deletions())
        self.assertNotIn(str(pathlib.PureWindowsPath(self.uninstaller()).parent), self.pending_deletions())


class Win64UninstallRuns(UninstallTest):
    """The silent round trip in a 64-bit prefix, where the setup and the
    uninstaller are 32-bit programs: Program Files (x86), the registry's
    32-bit view."""
    software = "HKLM\\Software\\Wow6432Node"

    @classmethod
    def setUpClass(cls):
        run64 = os.environ.get("SX_WINE_RUN64")
        if not run64:
            raise unittest.SkipTest("SX_WINE_RUN64 is needed")
        cls.previous = harness.use_prefix(os.environ["SX_WINEPREFIX64"], run64)
        # Makes the prefix on first use; its server outlives the test's pipes.
        subprocess.run([run64, "--up"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=900)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([harness.WINE_RUN, "--down"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        harness.use_prefix(*cls.previous)

    def test_silent_round_trip_under_wow64(self):
        self.assertIn("(x86)", self.setting("ProgramFilesDir"))
        self.assertIn("(x86)", self.uninstaller())
        self.round_trip("SXE2E Uninst64", "<ProgramFilesDir>\\SXE2E Uninst64")


if __name__ == "__main__":
    unittest.main()
