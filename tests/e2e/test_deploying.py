"""Unattended deployment under Wine: the setup program's command-line
switches on packages that do not ask for them, as an administrator's script
runs them; a signed and time-stamped setup program; the private folder that
holds the client library of an elevated run."""
import ntpath
import os
import subprocess
import unittest

from pki import Pki, TimestampServer

from harness import (SXPACK, STUB, TESTCLIENT, WORK, WORK_WIN, Driver, E2ETest, SetupProject, host_path,
                     private_folders, read_log, remove_log, run_setup, temp_folder)

SEPARATOR = "\r\n\r\n\r\n" + "*" * 80 + "\r\n"
FILES = {"files/a.txt": "alpha\r\n", "files/b.bin": bytes(range(256)) * 100}
IDOK = 1
MESSAGE_TEXT = 0xFFFF  # the text of a message box


def interactive_project(default_win, options="", setup=""):
    """A package that asks for everything: welcome, licence, folder."""
    return f"""
        [Setup]
        DefaultFolder={default_win}
        {setup}
        [Options]
        UseDefaultFolder=yes
        AskFolder=yes
        {options}
        [Texts]
        ProductName=SXE2E Deploy
        WelcomeCaption=SXE2E Welcome
        WelcomeText=Welcome
        LicenseText=Terms
        [Files]
        files\\a.txt=
        files\\b.bin=
    """


class SwitchRuns(E2ETest):
    """Switches that need no display: a silent run never shows a window."""

    def setUp(self):
        super().setUp()
        self.default = self.target / "default"
        self.default_win = self.target_win + "\\default"

    def test_silent_switch_with_folder_and_log_elsewhere(self):
        exe = self.setup_program("swsilent", interactive_project(self.default_win), FILES)
        folder_win = self.target_win + "\\Program Files\\With  Spaces"
        log_win = self.target_win + "\\logs dir\\run.log"
        host_path(log_win).parent.mkdir(parents=True)
        self.assertEqual(run_setup(exe, ["/s", f"/LOG={log_win}", f"/D={folder_win}"], timeout=60), 0)
        self.assertEqual(host_path(folder_win + "\\a.txt").read_bytes(), b"alpha\r\n")
        self.assertFalse(self.default.exists())  # /D= wins over the default folder
        log = host_path(log_win).read_bytes().decode("latin-1")
        self.assertIn("Hidden Message (Accept License Code 263)", log)
        self.assertTrue(log.endswith("Setup completed."))
        self.assertIsNone(read_log(exe))  # not at the default place as well

    def test_default_log_place_stays(self):
        exe = self.setup_program("swdefaultlog", interactive_project(self.default_win), FILES)
        self.assertEqual(run_setup(exe, ["/S"], timeout=60), 0)
        self.assertTrue((self.default / "b.bin").exists())
        self.assertTrue(read_log(exe).endswith("Setup completed."))

    def test_password_switch(self):
        exe = self.setup_program("swpassword", interactive_project(self.default_win, setup="Password=s3cret word"),
                                 FILES)
        self.assertEqual(run_setup(exe, ["/S", "/PASSWORD=wrong"], timeout=60), 8)
        self.assertTrue(read_log(exe).endswith(
            SEPARATOR + "Error (Password Code 265): \r\n\r\n"
            "The password given with /PASSWORD= is not the password of this package."))
        self.assertFalse(self.default.exists())
        remove_log(exe)
        self.assertEqual(run_setup(exe, ["/S", "/password=s3cret word"], timeout=60), 0)
        self.assertEqual((self.default / "b.bin").read_bytes(), FILES["files/b.bin"])

    def test_mistakes_end_a_silent_run_with_8(self):
        # Silent by the switch, or by the package's own flag when the switch
        # is not there: never a box that nobody answers.
        silent_package = interactive_project(self.default_win, options="Silent=yes")
        cases = (("by switch", interactive_project(self.default_win), ["/S", "/QUIET"], "Unknown switch \"/QUIET\"."),
                 ("by package", silent_package, ["/LOG"], "The switch /LOG= needs a value."),
                 ("two modules", silent_package, ["a.dll", "b.dll"],
                  "Only one module may be named; \"b.dll\" is one too many."))
        for label, project, args, message in cases:
            with self.subTest(label):
                exe = self.setup_program("swmistake", project, FILES)
                self.assertEqual(run_setup(exe, args, timeout=60), 8)
                self.assertTrue(read_log(exe).endswith(SEPARATOR + "Error (Command Line Code 264): \r\n\r\n" + message))
                self.assertFalse(self.default.exists())


class SignedRuns(E2ETest):
    def test_signed_and_time_stamped_setup_installs(self):
        pki = Pki()
        try:
            signer = pki.code_signer("signer", "/CN=SXE2E Signer", pki.authority("SXE2E Root"))
            pfx = pki.pfx("signer", signer, "e2e password")
            project = SetupProject("signed", interactive_project(self.target_win, options="Silent=yes"), FILES)
            self.projects.append(project)
            output = WORK / "signed.exe"
            with TimestampServer(pki) as tsa:
                result = subprocess.run([SXPACK, "build", str(project.project), "-o", str(output), "--stub", STUB,
                                         "--sign", str(pfx), "--timestamp", tsa.url], capture_output=True, text=True,
                                        env=dict(os.environ, SXPACK_SIGN_PASSWORD="e2e password"))
            self.assertEqual(result.returncode, 0, result.stderr)
        finally:
            pki.cleanup()
        verified = subprocess.run([SXPACK, "verify", str(output)], capture_output=True, text=True)
        self.assertIn("signed by CN=SXE2E Signer; sha256; time-stamped", verified.stdout)
        exe = WORK_WIN + "\\signed.exe"
        remove_log(exe)
        self.assertEqual(run_setup(exe), 0)
        self.assertEqual((self.target / "b.bin").read_bytes(), FILES["files/b.bin"])
        self.assertTrue(read_log(exe).endswith("Setup completed."))


class PrivateFolderRuns(E2ETest):
    def test_client_library_lives_in_a_folder_of_its_own(self):
        config, log = WORK / "client-private.ini", WORK / "client-private.log"
        log.unlink(missing_ok=True)
        config.write_text(f"[Log]\r\nPath={WORK_WIN}\\client-private.log\r\nModule=1\r\n")
        exe = self.setup_program("privclient", interactive_project(
            self.target_win, options="Silent=yes", setup=f"ClientLibrary={TESTCLIENT}"), FILES)
        before = private_folders()
        self.assertEqual(run_setup(exe, env={"SX_TESTCLIENT_CONFIG": WORK_WIN + "\\client-private.ini"}), 0)
        entries = dict(line.split("|", 1) for line in log.read_text().splitlines() if "|" in line)
        # Written and loaded from a new folder inside the temporary folder,
        # not from the temporary folder itself...
        folder = ntpath.dirname(entries["Module"])
        self.assertEqual(ntpath.dirname(folder).lower(), temp_folder().lower())
        self.assertTrue(ntpath.basename(folder).startswith("sx~"), folder)
        # ...where nobody can write the library while the setup uses it
        # (ERROR_SHARING_VIOLATION)...
        self.assertEqual(entries["Write"], "32")
        # ...and which is gone with the library at the end.
        self.assertFalse(host_path(folder).exists())
        self.assertEqual(private_folders(), before)
        self.assertTrue((self.target / "a.txt").exists())


class SwitchDialogs(E2ETest):
    """What a user at the screen sees of the switches."""

    def setUp(self):
        super().setUp()
        self.need_display()

    def test_help_lists_the_switches(self):
        exe = self.setup_program("swhelp", interactive_project(self.target_win), FILES)
        with Driver("wait-title", "Information", "print", MESSAGE_TEXT, "press", IDOK, "wait-closed") as driver:
            code = run_setup(exe, ["/?"], timeout=60)
        text = driver.check(self)
        self.assertEqual(code, 0)
        for switch in ("/S", "/D=PATH", "/LOG=PATH", "/PASSWORD=TEXT", "/HELP"):
            self.assertIn(switch, text)
        self.assertFalse(self.target.exists())

    def test_unknown_switch_is_shown_and_nothing_runs(self):
        exe = self.setup_program("swunknown", interactive_project(self.target_win), FILES)
        with Driver("wait-title", "Error", "print", MESSAGE_TEXT, "press", IDOK, "wait-closed") as driver:
            code = run_setup(exe, ["/D", "C:\\x"], timeout=60)
        text = driver.check(self)
        self.assertEqual(code, 0)
        self.assertTrue(text.startswith("The switch /D= needs a value."))
        self.assertIn("/PASSWORD=TEXT", text)
        self.assertFalse(self.target.exists())
        self.assertIsNone(read_log(exe))

    def test_folder_switch_skips_the_folder_browser(self):
        exe = self.setup_program("swfolder", interactive_project(
            self.target_win + "\\default", options="NoFinalMessage=yes"), FILES)
        folder_win = self.target_win + "\\chosen by switch"
        with Driver("wait-title", "SXE2E Welcome", "press", 6, "wait-closed",
                    "wait-title", "License Agreement", "press", 6, "wait-closed") as driver:
            code = run_setup(exe, [f"/D={folder_win}"], timeout=90)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertTrue(host_path(folder_win + "\\b.bin").exists())
        self.assertFalse((self.target / "default").exists())


if __name__ == "__main__":
    unittest.main()
