"""Setups in every language: UTF-8 setup programs (Encoding=utf-8) install
names in Greek, Chinese and Cyrillic and write them back unchanged into the
log, the uninstall INF, the registry, shell links and signature records; the
shared uninstaller removes them, and an ANSI product too; a temporary folder
outside the ANSI code page; the refusal where the active code page cannot be
UTF-8."""
import os
import shutil
import unittest

from harness import (DRIVE_C, STUB, WORK, WORK_WIN, E2ETest, host_path, reg_delete, run_wine)

UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SEPARATOR = "\r\n\r\n\r\n" + "*" * 80 + "\r\n"
PRODUCT = "SXE2E Ελληνικά 张三 Кириллица"
ANSI_PRODUCT = "SXE2E Café"
FOLDER = "Προϊόν 张三"
# Wine reads the arguments and environment of a program in the charset of
# the Unix locale: UTF-8, whatever the machine's default.
UTF8_ENV = {"LC_CTYPE": "C.UTF-8"}
NEEDS_WINDOWS = ("This setup program needs Windows 10 version 1903 or later.\r\n\r\nIts names of files and "
                 "folders are in UTF-8, which older versions of Windows cannot use.")


def read_utf8_log(exe_windows_path):
    name = exe_windows_path.rsplit("\\", 1)[-1].rsplit(".", 1)[0]
    path = DRIVE_C / (name + ".log")
    return path.read_bytes().decode("utf-8") if path.exists() else None


def reg_read(key, value=""):
    """A registry string read with the wide functions, as UTF-8; None if missing."""
    result = run_wine([os.environ["SX_REG_READ"], key, value], env=UTF8_ENV)
    return result.stdout if result.returncode == 0 else None


def uninstall(product):
    """Runs the product's registered SilentUninstall command; its exit code."""
    return run_wine([os.environ["SX_RUN_REGISTERED"], UNINSTALL_KEY[5:] + product, "SilentUninstall"],
                    env=UTF8_ENV).returncode


def ascii_lower(text):
    return "".join(c.lower() if c.isascii() else c for c in text)


class EncodingRuns(E2ETest):
    def tearDown(self):
        for product in (PRODUCT, ANSI_PRODUCT):
            reg_delete(UNINSTALL_KEY + product)
        reg_delete("HKCU\\Software\\SXE2E Ελληνικά")
        reg_delete("HKCU\\Software\\" + ANSI_PRODUCT)
        for group in DRIVE_C.glob("users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/SXE2E Ελληνικά"):
            shutil.rmtree(group, ignore_errors=True)
        super().tearDown()

    def test_utf8_setup_installs_and_records_names_in_every_language(self):
        folder = self.target_win + "\\" + FOLDER
        inf = (
            "[HKEY_CURRENT_USER]\r\n"
            "-(uk)Software\\SXE2E Ελληνικά:Name=张三 Привет\r\n"
            "[ShellLinks.Programs]\r\n"
            f"SXE2E Ελληνικά\\Привет={folder}\\Привет.txt\r\n")
        exe = self.setup_program("utf8names", f"""
            [Setup]
            Encoding=utf-8
            DefaultFolder={folder}
            SetupInf=setup.inf
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName={PRODUCT}
            WelcomeText=Καλώς ήρθατε στο <ProductName>
            [Folders]
            app={folder}
            [Files]
            files\\*=app
            [Uninstall]
            Folders=app
            Folder={folder}
        """, {"files/Привет.txt": "cyrillic", "files/张三.txt": "chinese", "files/Ελληνικά.exe": b"MZ greek",
              "files/setup.inf": inf})
        self.assertEqual(run_wine([exe], env=UTF8_ENV).returncode, 0)
        installed = self.target / FOLDER
        self.assertEqual((installed / "Привет.txt").read_text(), "cyrillic")
        self.assertEqual((installed / "张三.txt").read_text(), "chinese")
        self.assertEqual((installed / "Ελληνικά.exe").read_bytes(), b"MZ greek")

        log = read_utf8_log(exe)
        self.assertIn(SEPARATOR + "Hidden Message (Welcome Message Code 262): \r\n\r\nΚαλώς ήρθατε στο " + PRODUCT, log)
        self.assertTrue(log.endswith("Setup completed."))

        record = (installed / (PRODUCT + ".del")).read_bytes().decode("utf-8").replace("\r", "")
        self.assertIn("\n" + folder + "\\Ελληνικά.exe\n", record)
        self.assertIn(folder + "\\张三.txt\n", record)
        self.assertIn("[General]\nProgramName=" + PRODUCT + "\n", record)
        self.assertIn("Encoding=UTF-8\n", record)
        self.assertIn("[Registry]\nHKEY_CURRENT_USER\\Software\\SXE2E Ελληνικά=*\n", record)
        self.assertRegex(record, r"\\SXE2E Ελληνικά\\Привет\.lnk\n")

        self.assertEqual(reg_read(UNINSTALL_KEY + PRODUCT, "DisplayName"), PRODUCT)
        self.assertIn(folder + "\\" + PRODUCT + ".del", reg_read(UNINSTALL_KEY + PRODUCT, "UninstallString"))
        self.assertEqual(reg_read("HKCU\\Software\\SXE2E Ελληνικά", "Name"), "张三 Привет")

        links = list(DRIVE_C.glob("users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/"
                                  "SXE2E Ελληνικά/Привет.lnk"))
        self.assertEqual(len(links), 1)
        self.assertIn("Привет.txt".encode("utf-16-le"), links[0].read_bytes())

        listing = run_wine([os.environ["SX_DUMP_SIGNATURES"]], env=UTF8_ENV).stdout
        self.assertIn(ascii_lower(folder + "\\Ελληνικά.exe") + "|8|", listing)

        # The shared uninstaller reads the UTF-8 record and removes it all.
        self.assertEqual(uninstall(PRODUCT), 0)
        self.assertFalse(installed.exists())
        self.assertFalse(links[0].exists())
        self.assertIsNone(reg_read(UNINSTALL_KEY + PRODUCT, "DisplayName"))
        self.assertIsNone(reg_read("HKCU\\Software\\SXE2E Ελληνικά", "Name"))

    def test_the_uninstaller_removes_an_ansi_product_with_letters_of_its_code_page(self):
        folder = self.target_win + "\\Café"
        inf = f"[HKEY_CURRENT_USER]\r\n-(uk)Software\\{ANSI_PRODUCT}:Name=Crème\r\n"
        exe = self.setup_program("ansicafe", f"""
            [Setup]
            DefaultFolder={folder}
            SetupInf=setup.inf
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName={ANSI_PRODUCT}
            [Folders]
            app={folder}
            [Files]
            files\\*=app
            [Uninstall]
            Folders=app
            Folder={folder}
        """, {"files/a.txt": "alpha", "files/setup.inf": inf.encode("cp1252")}, encoding="cp1252")
        self.assertEqual(run_wine([exe], env=UTF8_ENV).returncode, 0)
        installed = self.target / "Café"
        self.assertEqual((installed / "a.txt").read_text(), "alpha")
        record = (installed / (ANSI_PRODUCT + ".del")).read_bytes()
        self.assertIn(b"ProgramName=SXE2E Caf\xe9\r\n", record)
        self.assertNotIn(b"Encoding=", record)
        self.assertEqual(reg_read("HKCU\\Software\\" + ANSI_PRODUCT, "Name"), "Crème")

        # The uninstaller runs with UTF-8 and converts the Windows-1252 names.
        self.assertEqual(uninstall(ANSI_PRODUCT), 0)
        self.assertFalse(installed.exists())
        self.assertIsNone(reg_read(UNINSTALL_KEY + ANSI_PRODUCT, "DisplayName"))
        self.assertIsNone(reg_read("HKCU\\Software\\" + ANSI_PRODUCT, "Name"))

    def test_temporary_folder_outside_the_ansi_code_page(self):
        temp_win = WORK_WIN + "\\temp-张三 Ελλ"
        temp = host_path(temp_win)
        shutil.rmtree(temp, ignore_errors=True)
        temp.mkdir(parents=True)
        config, client_log = WORK / "client-encoding.ini", WORK / "client-encoding.log"
        config.write_text(f"[Log]\r\nPath={WORK_WIN}\\client-encoding.log\r\n")
        env = dict(UTF8_ENV, SX_TESTCLIENT_CONFIG=WORK_WIN + "\\client-encoding.ini")
        for encoding, code in (("utf-8", 0), ("ansi", 8)):
            with self.subTest(encoding=encoding):
                client_log.unlink(missing_ok=True)
                target_win = self.target_win + "\\" + encoding
                exe = self.setup_program("temp" + encoding.replace("-", ""), f"""
                    [Setup]
                    Encoding={encoding}
                    DefaultFolder={target_win}
                    DialogsLibrary={os.environ["SX_DIALOGS_DE"]}
                    ClientLibrary={os.environ["SX_TESTCLIENT"]}
                    [Options]
                    Silent=yes
                    UseDefaultFolder=yes
                    [Texts]
                    ProductName=SXE2E Temp
                    [Files]
                    files\\a.txt=
                """, {"files/a.txt": "alpha"})
                # Wine takes TEMP from the prefix; a command shell hands it on.
                result = run_wine(["cmd", "/c", f"set TEMP={temp_win}&& set TMP={temp_win}&& {exe}"], env=env)
                self.assertEqual(result.returncode, code)
                log = read_utf8_log(exe)
                self.assertEqual(list(temp.iterdir()), [])
                if code == 0:
                    # Both libraries were written to the folder, loaded and deleted.
                    self.assertEqual((host_path(target_win) / "a.txt").read_text(), "alpha")
                    self.assertTrue(client_log.read_text().startswith("BeforeExecute|"))
                    self.assertTrue(log.endswith("Setup completed."))
                else:
                    # The ANSI program sees the folder's letters as "?": it
                    # cannot write there and says so.
                    self.assertFalse(host_path(target_win).exists())
                    self.assertFalse(client_log.exists())
                    self.assertIn(SEPARATOR + "Error (Initialization Code 258): \r\n\r\nSetup cannot write or load its "
                                  "library file:\r\n\"" + WORK_WIN + "\\temp-?? ???\\ResLib.Dll\"", log)

    def test_utf8_setup_refuses_where_the_active_code_page_is_not_utf8(self):
        exe = self.setup_program("utf8refused", f"""
            [Setup]
            Encoding=utf-8
            DefaultFolder={self.target_win}\\{FOLDER}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            [Texts]
            ProductName={PRODUCT}
            [Files]
            files\\a.txt=
        """, {"files/a.txt": "alpha"})
        # The same program without its manifest entry (blanks in its place,
        # so nothing else moves), as a Windows that ignores the entry runs it.
        data = host_path(exe).read_bytes()
        entry = data[data.index(b"<activeCodePage"):data.index(b"</activeCodePage>") + len(b"</activeCodePage>")]
        host_path(exe).write_bytes(data.replace(entry, b" " * len(entry)))
        # And the package run by the plain setup program, named on its command line.
        plain = WORK / "sxplain.exe"
        shutil.copyfile(STUB, plain)
        for runner, args in ((exe, []), (WORK_WIN + "\\sxplain.exe", [exe])):
            with self.subTest(runner=runner):
                (DRIVE_C / "sxplain.log").unlink(missing_ok=True)
                self.assertEqual(run_wine([runner] + args, env=UTF8_ENV).returncode, 8)
                self.assertTrue(read_utf8_log(runner).endswith("Error (Initialization Code 258): \r\n\r\n" + NEEDS_WINDOWS))
                self.assertFalse((self.target / FOLDER).exists())


if __name__ == "__main__":
    unittest.main()
