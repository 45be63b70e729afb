"""Whole setups: built with sxpack, run under Wine, checked by what they
leave behind (files, registry, uninstall INF, log, exit code)."""
import json
import os
import pathlib
import random
import shutil
import subprocess
import unittest

from harness import (DRIVE_C, SXPACK, TESTCLIENT, WORK, WORK_WIN, Driver, E2ETest, HeldOpen, drop_checksum,
                     host_path, private_folders, read_log, reg_delete, reg_query, remove_log, run_setup, run_wine)

UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SEPARATOR = "\r\n\r\n\r\n" + "*" * 80 + "\r\n"
EVENTS_IN_ORDER = [
    "BeforeExecute", "BeforeGetPassword", "AfterGetPassword", "BeforeAcceptLicense", "AfterAcceptLicense",
    "BeforeGetTargetFolder", "AfterGetTargetFolder", "BeforeExtractFiles", "GetExtarctedFileName",
    "GetExtarctedFileName", "AfterExtractFiles", "BeforeExecuteCommand", "AfterExecuteCommand", "AfterExecute",
    "BeforeDeleteTempFiles", "BeforeDeleteTempFiles", "AfterDeleteTempFiles", "AfterDeleteTempFiles",
    "BeforeTerminate",
]


def silent_project(target_win, extra_options="", extra_setup="", texts="", sections=""):
    return f"""
        [Setup]
        DefaultFolder={target_win}
        {extra_setup}
        [Options]
        Silent=yes
        UseDefaultFolder=yes
        {extra_options}
        [Texts]
        ProductName=SXE2E Product
        {texts}
        [Files]
        files\\a.txt=
        files\\b.bin=
        {sections}
    """


FILES = {"files/a.txt": "alpha\r\n", "files/b.bin": bytes(range(256)) * 1000}


class SilentRuns(E2ETest):
    def test_folders_and_macros(self):
        exe = self.setup_program("silentmacros", f"""
            [Setup]
            DefaultFolder={self.target_win}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName=SXE2E Macros
            WelcomeText=Welcome to <ProductName>\\nplease
            [Folders]
            app={self.target_win}\\app
            temp=<TempDir>\\sxe2e-temp
            [Files]
            files\\a.txt=app
            files\\b.bin=temp
            files\\c.txt=
            [Uninstall]
            Folders=app
            Folder={self.target_win}
        """, {**FILES, "files/c.txt": "no folder"})
        try:
            self.assertEqual(run_setup(exe), 0)
            self.assertEqual((self.target / "app" / "a.txt").read_bytes(), b"alpha\r\n")
            self.assertEqual((self.target / "c.txt").read_bytes(), b"no folder")
            temp = run_wine(["cmd", "/c", "echo", "%TEMP%"]).stdout.strip()
            self.assertEqual(host_path(temp + "\\sxe2e-temp\\b.bin").read_bytes(), FILES["files/b.bin"])
            log = read_log(exe)
            self.assertTrue(log.startswith("Created on "))
            self.assertIn(SEPARATOR + "Hidden Message (Welcome Message Code 262): \r\n\r\nWelcome to SXE2E Macros\r\nplease", log)
            self.assertTrue(log.endswith(SEPARATOR + "Hidden Message (Setup Message Code 261): \r\n\r\nSetup completed."))
            inf = (self.target / "SXE2E Macros.del").read_text()
            self.assertIn("[Files]\n" + self.target_win + "\\app\\a.txt\n", inf.replace("\r", ""))
            self.assertIn("[Folders]\n" + self.target_win + "\\app\n", inf.replace("\r", ""))
            self.assertEqual(reg_query(UNINSTALL_KEY + "SXE2E Macros", "DisplayName"), "SXE2E Macros")
        finally:
            reg_delete(UNINSTALL_KEY + "SXE2E Macros")

    def test_invalid_package_is_reported(self):
        exe = self.setup_program("silentinvalid", silent_project(self.target_win), FILES)
        data = bytearray(host_path(exe).read_bytes())
        # Cut the texts out of the package: the stub itself stays intact.
        marker = data.find(b"SXE2E Product")
        data[marker - 2:marker] = b"\xff\xff"
        host_path(exe).write_bytes(bytes(data))
        drop_checksum(exe)  # else it is reported as a damaged setup program
        self.assertEqual(run_setup(exe), 8)
        self.assertTrue(read_log(exe).endswith(SEPARATOR + "Error (Initialization Code 258): \r\n\r\nError"))

    def test_refused_file_table_is_logged_not_shown(self):
        # A record that the reader refuses comes after the flags: the run is
        # already silent, logs the refusal and ends with 8 instead of showing
        # a box that nobody answers.
        def unsafe_name(data):
            at = data.find(b"\x0e\x00" + b"evilnameab.txt")
            data[at + 2:at + 16] = b"..\\..\\evil.txt"

        def negative_size(data):
            at = data.find(b"\x05\x00a.txt") + 2 + 5 + 1
            data[at:at + 4] = b"\xff\xff\xff\xff"

        for label, patch in (("unsafe name", unsafe_name), ("negative size", negative_size)):
            with self.subTest(label):
                exe = self.setup_program("silentrefused", silent_project(self.target_win, sections="files\\evilnameab.txt="),
                                         {**FILES, "files/evilnameab.txt": "x"})
                data = bytearray(host_path(exe).read_bytes())
                patch(data)
                host_path(exe).write_bytes(bytes(data))
                drop_checksum(exe)  # else it is reported as a damaged setup program
                self.assertEqual(run_setup(exe, timeout=60), 8)
                self.assertTrue(read_log(exe).endswith(SEPARATOR + "Error (Initialization Code 258): \r\n\r\nError"))
                self.assertFalse(self.target.exists())
                self.assertFalse((DRIVE_C / "evil.txt").exists())

    def test_remove_products_in_silent_mode_stops_with_the_question(self):
        reg_key = UNINSTALL_KEY + "SXE2E Old"
        run_wine(["reg", "add", reg_key, "/v", "UninstallString", "/d", "C:\\old\\remove.exe", "/f"])
        try:
            exe = self.setup_program("silentremove", silent_project(
                self.target_win, sections="[RemoveProducts]\nSXE2E Old\n"), FILES)
            self.assertEqual(run_setup(exe), 8)
            self.assertIn("Error (Setup Message Code 262): \r\n\r\nDo you want setup to remove existing SXE2E Old "
                          "from your system before continue? (recommended)", read_log(exe))
            self.assertFalse((self.target / "a.txt").exists())
        finally:
            reg_delete(reg_key)

    def test_locked_target_is_diverted_and_command_not_run(self):
        self.target.mkdir(parents=True, exist_ok=True)
        (self.target / "a.txt").write_text("old")
        marker = self.target / "command-ran.txt"
        exe = self.setup_program("silentlocked", silent_project(
            self.target_win, extra_options="RunAfterExtract=yes\nWaitForCommand=yes",
            extra_setup=f"Command=cmd.exe\nCommandParams=/c echo x > {self.target_win}\\command-ran.txt"), FILES)
        with HeldOpen(self.target_win + "\\a.txt"):
            self.assertEqual(run_setup(exe), 0)
        self.assertEqual((self.target / "a.txt").read_text(), "old")
        self.assertEqual((self.target / "ov~00000.tmp").read_bytes(), b"alpha\r\n")
        self.assertFalse(marker.exists())
        self.assertIn("Hidden Message (Locked Files Code 260): \r\n\r\nFiles were extracted successfully.",
                      read_log(exe))
        pending = reg_query("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                            "PendingFileRenameOperations")
        run_wine(["reg", "delete", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/v",
                  "PendingFileRenameOperations", "/f"])
        self.assertIsNotNone(pending)
        self.assertIn("ov~00000.tmp", pending)

    def test_delete_temp_folder_and_cache(self):
        cache_win = self.target_win + "\\cache\\<ProductName>.exe"
        exe = self.setup_program("silentcache", f"""
            [Setup]
            DefaultFolder={self.target_win}
            TempFolder=temp
            FileTime=2021-03-04 05:06:08
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            DeleteTempFolder=yes
            [Cache]
            Path={cache_win}
            Key=Software\\SXE2E\\<ProductName>
            [Texts]
            ProductName=SXE2E Cache
            [Folders]
            temp=<TempDir>\\sxe2e-deltemp
            [Files]
            files\\a.txt=temp
            files\\b.bin=
        """, FILES)
        try:
            self.assertEqual(run_setup(exe), 0)
            temp = run_wine(["cmd", "/c", "echo", "%TEMP%"]).stdout.strip()
            self.assertFalse(host_path(temp + "\\sxe2e-deltemp\\a.txt").exists())
            self.assertTrue((self.target / "b.bin").exists())
            cached = self.target / "cache" / "SXE2E Cache.exe"
            self.assertEqual(cached.read_bytes(), host_path(exe).read_bytes())
            self.assertEqual(reg_query("HKCU\\Software\\SXE2E\\SXE2E Cache", ""),
                             self.target_win + "\\cache\\SXE2E Cache.exe")
        finally:
            reg_delete("HKCU\\Software\\SXE2E")

    def test_package_read_from_a_module_named_on_the_command_line(self):
        carrier = self.setup_program("carrier", silent_project(self.target_win), FILES)
        library = WORK / "carrier-package.dll"
        shutil.copyfile(host_path(carrier), library)
        empty = self.setup_program("emptyrunner", f"""
            [Setup]
            DefaultFolder={self.target_win}\\unused
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E Runner
        """)
        self.assertEqual(run_setup(empty, [WORK_WIN + "\\carrier-package.dll"]), 0)
        self.assertEqual((self.target / "a.txt").read_bytes(), b"alpha\r\n")
        self.assertEqual(run_setup(empty, [WORK_WIN + "\\missing.dll"]), 0)

    def level_project(self, level):
        return f"""
            [Setup]
            DefaultFolder={self.target_win}
            Compression=auto
            Level={level}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E Levels
            [Files]
            files\\*=
        """

    def test_every_level_installs_the_same_files(self):
        noise = random.Random(15)
        files = {"files/text.txt": "".join(noise.choice(["setup ", "file ", "folder\r\n", "data "])
                                           for _ in range(40000)),
                 "files/table.bin": bytes(range(256)) * 700,
                 "files/noise.bin": bytes(noise.getrandbits(8) for _ in range(50000)),
                 "files/empty.dat": b""}
        for level in range(1, 13):
            with self.subTest(level=level):
                shutil.rmtree(self.target, ignore_errors=True)
                exe = self.setup_program(f"silentlevel{level}", self.level_project(level), files)
                self.assertEqual(run_setup(exe), 0)
                for name, content in files.items():
                    expected = content if isinstance(content, bytes) else content.encode()
                    self.assertEqual((self.target / name.split("/")[1]).read_bytes(), expected, name)

    def test_damaged_file_data_stops_the_run(self):
        files = {"files/a.txt": "alpha\r\n", "files/text.txt": "setup text " * 5000}
        exe = self.setup_program("silentdamaged", self.level_project(6), files)
        listing = json.loads(subprocess.run([SXPACK, "list", str(host_path(exe)), "--json"], check=True,
                                            capture_output=True, text=True).stdout)
        data = bytearray(host_path(exe).read_bytes())
        # The package starts with its flags, no password check, two files
        # and the first file's name.
        head = bytes([listing["flags1"], listing["flags2"], 0, 0, 2, 0, 5, 0]) + b"a.txt"
        self.assertEqual(data.count(head), 1)
        text = listing["files"][1]
        self.assertEqual((text["name"], text["compressed"]), ("text.txt", 1))
        data[data.find(head) + text["offset"] + text["packedSize"] // 2] ^= 0x55
        host_path(exe).write_bytes(bytes(data))
        drop_checksum(exe)  # else it is refused as a damaged setup program before anything is written
        self.assertEqual(run_setup(exe), 8)
        self.assertEqual((self.target / "a.txt").read_bytes(), b"alpha\r\n")
        self.assertIn(SEPARATOR + "Error (Setup Extract Files Code 261): \r\n\r\nCannot write to file:\r\n\""
                      + self.target_win + "\\text.txt\"\r\n\r\nPossible reasons:", read_log(exe))

    def test_signatures_of_program_files_including_a_locked_one(self):
        dump = os.environ["SX_DUMP_SIGNATURES"]
        self.target.mkdir(parents=True, exist_ok=True)
        (self.target / "locked.dll").write_bytes(b"old library")
        files = {"files/app.exe": b"MZ" + bytes(range(256)) * 200, "files/lib.dll": b"MZ library",
                 "files/locked.dll": b"MZ new library" * 5000, "files/notes.txt": "not signed"}
        exe = self.setup_program("silentsign", f"""
            [Setup]
            DefaultFolder={self.target_win}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E Sign
            [Files]
            files\\app.exe=
            files\\lib.dll=
            files\\locked.dll=
            files\\notes.txt=
        """, files)
        with HeldOpen(self.target_win + "\\locked.dll"):
            self.assertEqual(run_setup(exe), 0)
        run_wine(["reg", "delete", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/v",
                  "PendingFileRenameOperations", "/f"])
        listing = run_wine([dump]).stdout
        records = dict(line.split("|", 1) for line in listing.splitlines() if "|" in line)

        def expected(windows_path):
            return run_wine([dump, "digest", windows_path]).stdout.strip()

        base = self.target_win.lower()
        self.assertEqual(records[base + "\\app.exe"], expected(self.target_win + "\\app.exe"))
        self.assertEqual(records[base + "\\lib.dll"], expected(self.target_win + "\\lib.dll"))
        # The locked library is filed under its final name with the new content.
        self.assertEqual(records[base + "\\locked.dll"], expected(self.target_win + "\\ov~00000.tmp"))
        self.assertTrue(records[base + "\\locked.dll"].startswith(str(len(files["files/locked.dll"])) + "|"))
        self.assertNotIn(base + "\\notes.txt", records)

    def test_client_library_order_veto_and_skip(self):
        config = WORK / "client-order.ini"
        log = WORK / "client-order.log"
        log.unlink(missing_ok=True)
        config.write_text(f"[Log]\r\nPath={WORK_WIN}\\client-order.log\r\n[Skip]\r\nb.bin=1\r\n")
        exe = self.setup_program("silentclient", silent_project(
            self.target_win, extra_setup=f"ClientLibrary={TESTCLIENT}"), FILES)
        env = {"SX_TESTCLIENT_CONFIG": WORK_WIN + "\\client-order.ini"}
        self.assertEqual(run_setup(exe, env=env), 0)
        events = [line.split("|")[0] for line in log.read_text().splitlines()]
        self.assertEqual(events, EVENTS_IN_ORDER)
        self.assertTrue((self.target / "a.txt").exists())
        self.assertFalse((self.target / "b.bin").exists())

        # A veto in the middle: no delete-temp events, no completion notice.
        log.unlink()
        remove_log(exe)
        config.write_text(f"[Log]\r\nPath={WORK_WIN}\\client-order.log\r\n[Answers]\r\nAfterExtractFiles=0\r\n")
        self.assertEqual(run_setup(exe, env=env), 0)
        events = [line.split("|")[0] for line in log.read_text().splitlines()]
        self.assertEqual(events[-1], "AfterExtractFiles")
        self.assertNotIn("Setup completed.", read_log(exe) or "")


class SetupInfRuns(E2ETest):
    """Setups whose package carries a setup INF."""

    def inf_program(self, name, inf):
        return self.setup_program(name, f"""
            [Setup]
            DefaultFolder={self.target_win}
            SetupInf=setup.inf
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName=SXE2E INF
            [Files]
            files\\a.txt=
            files\\b.bin=
            files\\setup.inf=
            [Uninstall]
            Folders=Target
            Folder={self.target_win}
        """, {**FILES, "files/setup.inf": inf.replace("\n", "\r\n")})

    def tearDown(self):
        reg_delete("HKCU\\Software\\SXE2E INF")
        reg_delete(UNINSTALL_KEY + "SXE2E INF")
        for group in DRIVE_C.glob("users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/SXE2E INF Group"):
            shutil.rmtree(group, ignore_errors=True)
        super().tearDown()

    def test_registry_links_and_the_uninstall_record(self):
        exe = self.inf_program("infok", (
            "[HKEY_CURRENT_USER]\n"
            "-(uk)Software\\SXE2E INF\\App:Dir=<ProgramFilesDir>\\App\n"
            "-(uv)Software\\SXE2E INF:Version=DWORD:3\n"
            "[ShellLinks.Programs]\n"
            f"SXE2E INF Group\\Readme={self.target_win}\\a.txt<<--show>>\n"))
        self.assertEqual(run_setup(exe), 0)
        self.assertTrue(read_log(exe).endswith("Setup completed."))
        self.assertTrue(reg_query("HKCU\\Software\\SXE2E INF\\App", "Dir").endswith("\\App"))
        self.assertEqual(reg_query("HKCU\\Software\\SXE2E INF", "Version"), "0x3")
        links = list(DRIVE_C.glob(
            "users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/SXE2E INF Group/Readme.lnk"))
        self.assertEqual(len(links), 1)
        self.assertEqual(links[0].read_bytes()[:4], b"L\0\0\0")
        record = (self.target / "SXE2E INF.del").read_text().replace("\r", "")
        self.assertIn("[Registry]\nHKEY_CURRENT_USER\\Software\\SXE2E INF\\App=*\n"
                      "HKEY_CURRENT_USER\\Software\\SXE2E INF=Version\n", record)
        self.assertRegex(record, r"\[Files\]\n(.*\n)*.*\\SXE2E INF Group\\Readme\.lnk\n")
        self.assertRegex(record, r"\[Folders\]\n(.*\n)*.*\\Programs\\SXE2E INF Group\n")

    def test_malformed_line_stops_the_run(self):
        exe = self.inf_program("infbad", (
            "[HKEY_LOCAL_MACHINE]\n"
            "Software\\SXE2E Bad=C:\\x\n"
            "[Delete Files]\n"
            f"{self.target_win}\\b.bin\n"))
        self.assertEqual(run_setup(exe), 0)
        self.assertTrue(read_log(exe).endswith(SEPARATOR + "Hidden Message (Setup Message Code 261): \r\n\r\n"
                                               "Setup aborted."))
        self.assertTrue((self.target / "b.bin").exists())
        self.assertFalse((self.target / "SXE2E INF.del").exists())


IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
TEXT, PASSWORD, ERROR_LINE = 10, 11, 12


class DialogRuns(E2ETest):
    """Setups driven through their dialogs as a user would."""

    def setUp(self):
        super().setUp()
        self.need_display()

    def project(self, extra_options="", texts="", extra_setup="", sections="", use_default="yes"):
        return f"""
            [Setup]
            DefaultFolder={self.target_win}
            {extra_setup}
            [Options]
            UseDefaultFolder={use_default}
            {extra_options}
            [Texts]
            ProductName=SXE2E Dialogs
            SetupName=SXE2E Dialogs Setup
            {texts}
            [Files]
            files\\a.txt=
            files\\b.bin=
            {sections}
        """

    def test_password_wrong_then_right(self):
        exe = self.setup_program("dlgpassword", self.project(
            extra_options="NoFinalMessage=yes", extra_setup="Password=s3cret!",
            texts="PasswordCaption=SXE2E Password\nWrongPassword=That was wrong"), FILES)
        with Driver("wait-title", "SXE2E Password", "type", PASSWORD, "nope", "press", IDOK,
                    "expect", ERROR_LINE, "That was wrong", "set", PASSWORD, "s3cret!", "press", IDOK,
                    "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertEqual((self.target / "b.bin").read_bytes(), FILES["files/b.bin"])

    def test_licence_declined_ends_with_setup_aborted(self):
        exe = self.setup_program("dlglicence", self.project(texts="LicenseText=Terms\\nMore terms"), FILES)
        with Driver("wait-controls", host_path(exe), "DLG_LICENSE", "expect", TEXT, "Terms\r\nMore terms",
                    "press", IDNO, "wait-closed", "wait-title", "Information", "expect", TEXT, "Setup aborted.",
                    "press", IDOK, "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertFalse((self.target / "a.txt").exists())

    def test_welcome_cancelled_ends_at_once(self):
        config = WORK / "client-welcome.ini"
        log = WORK / "client-welcome.log"
        log.unlink(missing_ok=True)
        config.write_text(f"[Log]\r\nPath={WORK_WIN}\\client-welcome.log\r\n")
        exe = self.setup_program("dlgwelcome", self.project(
            texts="WelcomeCaption=Hello <ProductName>\nWelcomeText=Install <ProductName>?",
            extra_setup=f"ClientLibrary={TESTCLIENT}"), FILES)
        env = {"SX_TESTCLIENT_CONFIG": WORK_WIN + "\\client-welcome.ini"}
        before = private_folders()
        with Driver("wait-title", "Hello SXE2E Dialogs", "expect", TEXT, "Install SXE2E Dialogs?",
                    "press", IDNO, "wait-closed") as driver:
            code = run_setup(exe, env=env)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertFalse(log.exists())
        # The client library and its private folder are gone.
        self.assertEqual(private_folders(), before)
        self.assertFalse((self.target / "a.txt").exists())

    def test_folder_browser_with_numbered_subfolder(self):
        (self.target / "Copy 1").mkdir(parents=True)
        exe = self.setup_program("dlgbrowse", self.project(
            use_default="no", extra_options="AskFolder=yes\nNumberedFolder=yes\nNoFinalMessage=yes",
            texts="BrowseCaption=SXE2E Pick\nNumberedFolderFormat=Copy %d"), FILES)
        with Driver("wait-title", "SXE2E Pick", "browse-select", self.target_win, "press", IDOK,
                    "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertEqual((self.target / "Copy 2" / "a.txt").read_bytes(), b"alpha\r\n")

    def test_dialogs_come_from_the_package_library(self):
        exe = self.setup_program("dlglibrary", self.project(
            extra_options="NoFinalMessage=yes", texts="LicenseText=Bedingungen",
            extra_setup=f"DialogsLibrary={os.environ['SX_DIALOGS_DE']}"), FILES)
        before = private_folders()
        with Driver("wait-title", "Lizenzvereinbarung", "expect", TEXT, "Bedingungen", "press", IDYES,
                    "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertTrue((self.target / "a.txt").exists())
        self.assertEqual(private_folders(), before)

    def test_package_without_files_runs_to_the_end(self):
        exe = self.setup_program("dlgempty", f"""
            [Setup]
            DefaultFolder={self.target_win}
            [Options]
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E Empty
            SetupName=SXE2E Empty Setup
        """)
        with Driver("wait-title", "Information", "expect", TEXT, "Setup completed.", "press", IDOK,
                    "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)

    def test_invalid_package_shows_the_error(self):
        exe = self.setup_program("dlginvalid", self.project(), FILES)
        data = bytearray(host_path(exe).read_bytes())
        marker = data.find(b"SXE2E Dialogs Setup")
        data[marker - 2:marker] = b"\xff\xff"
        host_path(exe).write_bytes(bytes(data))
        drop_checksum(exe)  # else it is reported as a damaged setup program
        with Driver("wait-title", "Error", "expect", 0xFFFF, "Invalid file format.", "press", IDOK,
                    "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertIsNone(read_log(exe))

    def test_remove_products_runs_the_uninstaller_on_yes(self):
        marker_win = self.target_win + "\\uninstalled.txt"
        reg_key = UNINSTALL_KEY + "SXE2E Dialogs Older"
        self.target.mkdir(parents=True, exist_ok=True)
        run_wine(["reg", "add", reg_key, "/v", "SilentUninstall", "/d",
                  f"cmd.exe /c echo done > {marker_win}", "/f"])
        try:
            exe = self.setup_program("dlgremove", self.project(
                extra_options="NoFinalMessage=yes", sections="[RemoveProducts]\n<ProductName> Older\n"), FILES)
            with Driver("wait-title", "SXE2E Dialogs Setup", "expect", TEXT,
                        "Do you want setup to remove existing SXE2E Dialogs Older from your system before "
                        "continue? (recommended)", "press", IDYES, "wait-closed") as driver:
                code = run_setup(exe)
            driver.check(self)
            self.assertEqual(code, 0)
            self.assertTrue((self.target / "uninstalled.txt").exists())
            self.assertTrue((self.target / "a.txt").exists())
        finally:
            reg_delete(reg_key)


if __name__ == "__main__":
    unittest.main()
