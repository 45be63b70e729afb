"""Whole setups with required shared components: component packages built
with "sxpack stg create", taken from their local address, from a folder the
user points to, written up as a download page, or downloaded from a local
HTTP server; silent runs and runs driven through the component dialogs."""
import http.server
import os
import pathlib
import shutil
import subprocess
import time
import unittest

from localserver import LocalServer
from pki import Pki, TrustedAuthority, can_change_trust_store

from harness import (SXPACK, WORK, WORK_WIN, Driver, E2ETest, host_path, private_folders, read_log, run_setup,
                     run_wine)

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
AUTOMATIC, MANUAL, LOCAL = 101, 102, 103
SEPARATOR = "\r\n\r\n\r\n" + "*" * 80 + "\r\n"
# exit_with.exe of the test helpers carries the version record 2.5.0.7.
VERSIONED = pathlib.Path(os.environ.get("SX_LOCKER", "/nonexistent")).with_name("exit_with.exe")
FILES = {"files/a.txt": "alpha\r\n"}


def make_package(path, files):
    """A component package (storage container) holding the given host files."""
    path.parent.mkdir(parents=True, exist_ok=True)
    result = subprocess.run([SXPACK, "stg", "create", str(path), "--filters", "zip,xor"] + [str(f) for f in files],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("sxpack stg create failed: " + result.stdout + result.stderr)


class PackageServer(LocalServer):
    """HTTP on 127.0.0.1: /pkg/NAME serves a file, /slow/NAME serves it in
    small pieces with pauses, /fail/NAME answers 404, /close/NAME announces
    the full length and closes after a few bytes. Requests are recorded.
    With tls (certificate and key files) it speaks HTTPS."""

    def __init__(self, files, tls=None):
        self.files = files
        self.requests = []
        self.completed = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(self.path)
                _, mode, name = self.path.split("/", 2)
                data = server.files.get(name)
                if mode == "fail" or data is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    if mode == "slow":
                        for at in range(0, len(data), 512):
                            self.wfile.write(data[at:at + 512])
                            self.wfile.flush()
                            time.sleep(0.2)
                    elif mode == "close":
                        self.wfile.write(data[:100])
                        self.wfile.flush()
                        self.close_connection = True
                    else:
                        self.wfile.write(data)
                    server.completed.append(self.path)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        super().__init__(Handler, tls)

    def url(self, mode, name, host="127.0.0.1"):
        return f"{self.scheme}://{host}:{self.port}/{mode}/{name}"


class ComponentTest(E2ETest):
    def setUp(self):
        super().setUp()
        if not VERSIONED.exists():
            self.skipTest("needs the exit_with test helper (SX_LOCKER)")
        self.packages = self.target / "packages"
        self.packages_win = self.target_win + "\\packages"
        self.comp_win = self.target_win + "\\shared"

    def package(self, name):
        """Builds packages\\NAME.stg with comp.dll (version 2.5.0.7)."""
        staging = self.target / "staging" / name
        staging.mkdir(parents=True, exist_ok=True)
        shutil.copy(VERSIONED, staging / "comp.dll")
        make_package(self.packages / (name + ".stg"), [staging / "comp.dll"])
        return self.packages / (name + ".stg")

    def component_list(self, text):
        project_list = self.target / "staging" / "components.ini"
        project_list.parent.mkdir(parents=True, exist_ok=True)
        project_list.write_text(text.replace("\n", "\r\n"))
        return project_list

    def project(self, components, list_file, silent=True, extra_options="", marker=None):
        """The setup's project; with marker (a Windows path) the package's
        command writes that file, which shows that the run went past the
        component stage."""
        names = "\n".join(components)
        command = ""
        if marker:
            command = f'Command=<SystemDir>\\cmd.exe\nCommandParams=/c echo x>"{marker}"'
            extra_options += "\nRunAfterExtract=yes"
        return f"""
            [Setup]
            DefaultFolder={self.target_win}
            ComponentList={list_file}
            {command}
            [Options]
            {"Silent=yes" if silent else ""}
            UseDefaultFolder=yes
            NoFinalMessage=yes
            {extra_options}
            [Texts]
            ProductName=SXE2E Components
            [Files]
            files\\a.txt=
            [Components]
            {names}
        """

    def component(self, name, dll_folder_win, local="", web="", size=0, extra=""):
        return (f"[{name}]\nDescription={name} description\nLocalAddress={local}\nWebAddress={web}\n"
                f"WebSize={size}\nFileCount=1\nFile1={dll_folder_win}\\comp.dll,2.5.0.7\n{extra}")


class SilentComponentRuns(ComponentTest):
    def test_all_present_runs_the_commands(self):
        marker = self.target_win + "\\ran.txt"
        # The product's own file is the required file: present once extracted.
        listing = self.component_list(
            f"[Own]\nFileCount=1\nFile1={self.target_win}\\a.txt\n"
            f"OnDone.Command=<SystemDir>\\cmd.exe\nOnDone.Param=/c echo done>\"{marker}\"\n")
        exe = self.setup_program("compall", self.project(["Own"], listing), FILES)
        self.assertEqual(run_setup(exe), 0)
        self.assertEqual(host_path(marker).read_text().strip(), "done")

    def test_local_package_installed_without_a_question(self):
        package = self.package("runtime")
        listing = self.component_list(self.component("Runtime", self.comp_win,
                                                     local=self.packages_win + "\\runtime.stg"))
        exe = self.setup_program("complocal", self.project(["Runtime"], listing), FILES)
        self.assertEqual(run_setup(exe), 0)
        self.assertTrue(package.exists())
        self.assertEqual(host_path(self.comp_win + "\\comp.dll").read_bytes(), VERSIONED.read_bytes())

    def test_missing_component_ends_with_code_255(self):
        listing = self.component_list(self.component("Runtime", self.comp_win, web="http://127.0.0.1:9/x.stg",
                                                     size=1000))
        exe = self.setup_program("compmissing", self.project(["Runtime"], listing), FILES)
        self.assertEqual(run_setup(exe), 8)
        log = read_log(exe)
        self.assertIn("Error (Component Setup Code 255): \r\n\r\nBrightfold Internet Setup detected that in order "
                      "to use SXE2E Components on your computer, you need to install additional system components."
                      "\r\n\r\nHow do you want to proceed?", log)
        self.assertFalse(host_path(self.comp_win + "\\comp.dll").exists())

    def test_corrupted_local_package_is_logged(self):
        self.packages.mkdir(parents=True, exist_ok=True)
        (self.packages / "runtime.stg").write_bytes(b"not a container" * 50)
        listing = self.component_list(self.component("Runtime", self.comp_win,
                                                     local=self.packages_win + "\\runtime.stg"))
        exe = self.setup_program("compcorrupt", self.project(["Runtime"], listing), FILES)
        self.assertEqual(run_setup(exe), 8)
        self.assertIn("The component \"Runtime\" in \r\n\"" + self.packages_win + "\\runtime.stg\" is corrupted.",
                      read_log(exe))


class DialogComponentRuns(ComponentTest):
    def setUp(self):
        super().setUp()
        self.need_display()

    def need_dialog(self, exe):
        return ["wait-template", host_path(exe), "NEED_DOWNLOAD_DLG"]

    def test_manual_branch_writes_the_page_to_the_desktop(self):
        listing = self.component_list(
            self.component("Runtime", self.comp_win, web="http://example.invalid/rt.stg", size=2600000) +
            self.component("Free", self.comp_win + "\\free", web="http://example.invalid/free.stg"))
        exe = self.setup_program("compmanual", self.project(["Runtime", "Free"], listing, silent=False), FILES)
        profile = run_wine(["cmd", "/c", "echo", "%USERPROFILE%"]).stdout.strip()
        page = host_path(profile + "\\Desktop\\Download Components.htm")
        page.unlink(missing_ok=True)
        with Driver(*self.need_dialog(exe), "press", MANUAL, "press", IDOK, "wait-closed",
                    "wait-title", "Confirmation", "press", IDYES, "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        html = page.read_bytes().decode("latin-1")
        self.assertIn("In order to use SXE2E Components on your computer", html)
        self.assertIn('<font size="2">Runtime</font>', html)
        self.assertIn('<a href="http://example.invalid/free.stg"><font size="2">http://example.invalid/free.stg'
                      '</font>', html)
        self.assertIn('<font size="2">None</font>', html)  # WebSize 0
        self.assertTrue(html.endswith("</html>\r\n"))
        chromium = shutil.which("chromium")
        if chromium:
            # Kept in the work folder for a look at the page as a browser shows it.
            shot = WORK / "download-components.png"
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--screenshot=" + str(shot),
                            "--window-size=900,600", page.as_uri()], capture_output=True, timeout=120)
            self.assertTrue(shot.exists() and shot.stat().st_size > 0)
        page.unlink(missing_ok=True)

    def test_folder_branch_reports_the_absent_package_and_installs_the_other(self):
        self.package("second")
        listing = self.component_list(
            self.component("First", self.comp_win + "\\first", local="C:\\elsewhere\\first.stg") +
            self.component("Second", self.comp_win + "\\second", local="C:\\elsewhere\\second.stg"))
        exe = self.setup_program("compfolder", self.project(["First", "Second"], listing, silent=False), FILES)
        with Driver(*self.need_dialog(exe), "press", LOCAL, "press", IDOK, "wait-closed",
                    "wait-title", "Browse for Folder", "browse-select", self.packages_win, "press", IDOK,
                    "wait-closed", "wait-title", "Error", "expect", 0xFFFF,
                    f"Could not find file \"{self.packages_win}\\first.stg\"", "press", IDOK, "wait-closed",
                    *self.need_dialog(exe), "press", IDCANCEL, "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        self.assertEqual(host_path(self.comp_win + "\\second\\comp.dll").read_bytes(), VERSIONED.read_bytes())
        self.assertFalse(host_path(self.comp_win + "\\first\\comp.dll").exists())

    def test_folder_with_a_corrupted_package_stops_with_the_corrupted_message(self):
        self.package("second")
        (self.packages / "first.stg").write_bytes(b"damaged" * 100)
        listing = self.component_list(
            self.component("First", self.comp_win + "\\first", local="C:\\elsewhere\\first.stg") +
            self.component("Second", self.comp_win + "\\second", local="C:\\elsewhere\\second.stg"))
        marker = self.target_win + "\\command-ran.txt"
        exe = self.setup_program("compfoldbad", self.project(["First", "Second"], listing, silent=False,
                                                             marker=marker), FILES)
        corrupted = (f"The component \"First\" in \r\n\"{self.packages_win}\\first.stg\" is corrupted. Please try "
                     "to download it again.\r\n\r\nIf problem persists, please contact Brightfold support service.")
        with Driver(*self.need_dialog(exe), "press", LOCAL, "press", IDOK, "wait-closed",
                    "wait-title", "Browse for Folder", "browse-select", self.packages_win, "press", IDOK,
                    "wait-closed", "wait-title", "Error", "expect", 0xFFFF, corrupted, "press", IDOK,
                    "wait-closed") as driver:
            code = run_setup(exe)
        driver.check(self)
        self.assertEqual(code, 0)
        # The walk went on to the second package; the failure (result 3)
        # then ended the component stage and with it the run.
        self.assertEqual(host_path(self.comp_win + "\\second\\comp.dll").read_bytes(), VERSIONED.read_bytes())
        self.assertFalse(host_path(self.comp_win + "\\first\\comp.dll").exists())
        self.assertFalse(host_path(marker).exists())


def format_duration(seconds):
    hours, minutes = seconds // 3600, seconds // 60 - 60 * (seconds // 3600)
    rest = seconds % 3600 - 60 * minutes
    return f"{minutes} min {rest} sec" if hours <= 0 else f"{hours} hour {minutes} min {rest} sec"


def format_byte_size(size):
    """FormatByteSize for sizes below 1,024,000 bytes."""
    if size == 0:
        return "None"
    return f"{size}B" if size < 1024 else f"{size // 1024}K"


class DownloadRuns(ComponentTest):
    INET = "INET_SETUP_DLG"
    STATUS, INFO, LINE1, LINE2 = 102, 103, 105, 106

    def setUp(self):
        super().setUp()
        self.need_display()

    def test_download_installs_and_ends_the_dialog(self):
        data = self.package("runtime").read_bytes()
        with PackageServer({"runtime.stg": data}) as server:
            listing = self.component_list(self.component("Runtime", self.comp_win, web=server.url("pkg", "runtime.stg"),
                                                         size=len(data)))
            marker = self.target_win + "\\command-ran.txt"
            exe = self.setup_program("compdownload", self.project(["Runtime"], listing, silent=False, marker=marker),
                                     FILES)
            status = (f"The total size is {format_byte_size(len(data))}. Download time for 28.8 BPS modem is "
                      + format_duration(len(data) // 3600))
            before = private_folders()
            with Driver("wait-template", host_path(exe), "NEED_DOWNLOAD_DLG", "press", IDOK, "wait-closed",
                        "wait-template", host_path(exe), self.INET, "expect", self.STATUS, status,
                        "expect", IDOK, "&Download", "expect", IDCANCEL, "&Abort",
                        "press", IDOK, "wait-closed") as driver:
                code = run_setup(exe)
            driver.check(self)
        self.assertEqual(code, 0)
        self.assertEqual(server.requests, ["/pkg/runtime.stg"])
        self.assertEqual(host_path(self.comp_win + "\\comp.dll").read_bytes(), VERSIONED.read_bytes())
        self.assertTrue(host_path(marker).exists())  # the run went on after the components
        # The package was downloaded into the run's private folder, which is
        # gone with it.
        self.assertEqual(private_folders(), before)

    def test_failed_first_download_leaves_the_second_untried(self):
        data = self.package("second").read_bytes()
        with PackageServer({"second.stg": data}) as server:
            listing = self.component_list(
                self.component("First", self.comp_win + "\\first", web=server.url("fail", "first.stg"), size=1000) +
                self.component("Second", self.comp_win + "\\second", web=server.url("pkg", "second.stg"),
                               size=len(data)))
            marker = self.target_win + "\\command-ran.txt"
            exe = self.setup_program("compfail", self.project(["First", "Second"], listing, silent=False,
                                                              marker=marker), FILES)
            with Driver("wait-template", host_path(exe), "NEED_DOWNLOAD_DLG", "press", IDOK, "wait-closed",
                        "wait-template", host_path(exe), self.INET, "press", IDOK, "wait-closed") as driver:
                code = run_setup(exe)
            driver.check(self)
        self.assertEqual(code, 0)
        self.assertEqual(server.requests, ["/fail/first.stg"])
        self.assertFalse(host_path(self.comp_win + "\\second\\comp.dll").exists())
        # The component stage failed: the run stopped before the command.
        self.assertFalse(host_path(marker).exists())

    def test_abort_during_a_slow_download_stops_the_worker(self):
        data = self.package("runtime").read_bytes()
        with PackageServer({"runtime.stg": data}) as server:
            listing = self.component_list(self.component("Runtime", self.comp_win, web=server.url("slow", "runtime.stg"),
                                                         size=len(data)))
            exe = self.setup_program("compabort", self.project(["Runtime"], listing, silent=False), FILES)
            with Driver("wait-template", host_path(exe), "NEED_DOWNLOAD_DLG", "press", IDOK, "wait-closed",
                        "wait-template", host_path(exe), self.INET, "press", IDOK,
                        # The progress layout with the percentage of the bytes that arrived.
                        "wait-text", self.LINE1, "Downloading Runtime ...", "wait-text", self.LINE2, "%",
                        "shot", str(WORK / "download-progress.bmp"),
                        # Esc is the Abort button; a click would wait for the question it opens.
                        # No first: the download goes on and Abort stays usable.
                        "key", "esc", "wait-title", "Confirmation", "press", IDNO, "wait-closed",
                        "wait-template", host_path(exe), self.INET, "wait-text", self.LINE2, "%",
                        "key", "esc", "wait-title", "Confirmation", "press", IDYES, "wait-closed",
                        "wait-title", "Internet Setup", "wait-closed") as driver:
                code = run_setup(exe)
            driver.check(self)
        self.assertEqual(code, 0)
        self.assertEqual(server.requests, ["/slow/runtime.stg"])
        # The transfer was cut off: the worker stopped and the connection closed.
        self.assertEqual(server.completed, [])
        self.assertFalse(host_path(self.comp_win + "\\comp.dll").exists())
        self.assertTrue((WORK / "download-progress.bmp").exists())


class HttpsDownloadRuns(ComponentTest):
    """Packages served over TLS on localhost. A throw-away authority is added
    to the machine's trust store (Wine's WinINet trusts what the host trusts)
    for the time of a test and removed again."""

    @classmethod
    def setUpClass(cls):
        if not can_change_trust_store():
            raise unittest.SkipTest("needs root to add an authority to the trust store")
        cls.pki = Pki()
        cls.trusted = cls.pki.authority("SX Test Download Root")
        server = ["extendedKeyUsage=serverAuth"]
        cls.localhost = cls.pki.issue("localhost", "/CN=localhost", cls.trusted, server + ["subjectAltName=DNS:localhost"])
        cls.othername = cls.pki.issue("othername", "/CN=otherhost", cls.trusted, server + ["subjectAltName=DNS:otherhost"])
        cls.unknown = cls.pki.issue("unknown", "/CN=localhost", cls.pki.authority("SX Unknown Root"),
                                    server + ["subjectAltName=DNS:localhost"])
        # Trusted for the whole class: changing the store takes seconds.
        cls.trust = TrustedAuthority(cls.trusted[0])
        try:
            cls.trust.__enter__()
        except BaseException:
            cls.pki.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.trust.__exit__()
        finally:
            cls.pki.cleanup()

    def setUp(self):
        super().setUp()
        self.need_display()

    def download(self, name, tls, expect_refusal=None):
        """Runs a setup whose component comes from an HTTPS server with the
        given certificate; returns the server."""
        data = self.package("runtime").read_bytes()
        with PackageServer({"runtime.stg": data}, tls=tls) as server:
            digest = subprocess.run([SXPACK, "stg", "digest", str(self.packages / "runtime.stg")],
                                    capture_output=True, text=True).stdout.strip()
            listing = self.component_list(self.component("Runtime", self.comp_win, size=len(data), extra=digest + "\n",
                                                         web=server.url("pkg", "runtime.stg", host="localhost")))
            marker = self.target_win + "\\command-ran.txt"
            exe = self.setup_program(name, self.project(["Runtime"], listing, silent=False, marker=marker), FILES)
            steps = ["wait-template", host_path(exe), "NEED_DOWNLOAD_DLG", "press", IDOK, "wait-closed",
                     "wait-template", host_path(exe), DownloadRuns.INET, "press", IDOK]
            # The download dialog closes by itself, after the refusal's message.
            if expect_refusal:
                steps += ["wait-title", "Error", "print", 0xFFFF, "press", IDOK]
            with Driver(*steps, "wait-closed") as driver:
                code = run_setup(exe)
            self.shown = driver.check(self)
        self.assertEqual(code, 0)
        self.ran = host_path(marker).exists()
        return server

    def test_package_arrives_over_https_from_a_trusted_authority(self):
        server = self.download("comphttps", self.localhost)
        self.assertEqual(server.completed, ["/pkg/runtime.stg"])
        self.assertEqual(host_path(self.comp_win + "\\comp.dll").read_bytes(), VERSIONED.read_bytes())
        self.assertTrue(self.ran)

    def test_certificate_problems_end_the_download_with_their_name(self):
        cases = (("authority not trusted", self.unknown, ("authority that this computer does not trust",)),
                 ("another name", self.othername, ("issued for another name",)))
        for label, tls, words in cases:
            with self.subTest(label):
                server = self.download("compcert", tls, expect_refusal=True)
                self.assertIn("The download from https://localhost:" + str(server.port) + "/pkg/runtime.stg was "
                              "refused: the server's certificate", self.shown)
                self.assertTrue(any(w in self.shown for w in words), self.shown)
                self.assertEqual(server.completed, [])
                self.assertFalse(host_path(self.comp_win + "\\comp.dll").exists())
                self.assertFalse(self.ran)
