"""Packages at the limits of the format: the most files a package can hold,
and one file of 1.9 GiB (a long test: it needs about 6 GB of disk and 2 GB
of memory, and runs only when asked for, with the ctest label "long")."""
import hashlib
import os
import random
import resource
import subprocess
import sys

from harness import SXPACK, STUB, WORK, E2ETest, SetupProject, read_log, run_setup

BENCH = os.path.join(os.path.dirname(__file__), "..", "..", "bench")


class ManyFilesRuns(E2ETest):
    def test_package_of_32767_files_installs_every_one(self):
        count = 32767
        # Folders of 1,024 files, as a product lays them out (Wine searches a
        # whole folder for every new name, so one flat folder of 32,767 files
        # takes minutes under Wine for that reason alone).
        files = {f"files/d{i // 1024:02d}/f{i:05d}.txt": f"file {i}\r\n" for i in range(count)}
        exe = self.setup_program("manyfiles", f"""
            [Setup]
            DefaultFolder={self.target_win}
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            WriteUninstall=yes
            [Texts]
            ProductName=SXE2E Many
            [Folders]
            app={self.target_win}
            [Files]
            files\\**=app
            [Uninstall]
            Folders=app
            Folder={self.target_win}
        """, files)
        self.assertEqual(run_setup(exe, timeout=900), 0)
        self.assertTrue(read_log(exe).endswith("Setup completed."))
        for relative, content in files.items():
            installed = self.target / relative[len("files/"):]
            self.assertEqual(installed.read_bytes(), content.encode(), relative)
        inf = (self.target / "SXE2E Many.del").read_text().replace("\r", "").split("\n")
        start = inf.index("[Files]") + 1
        end = next(i for i in range(start, len(inf)) if inf[i].startswith("["))
        expected = {self.target_win + "\\" + r[len("files/"):].replace("/", "\\") for r in files}
        self.assertEqual(set(inf[start:end]), expected)
        self.assertEqual(end - start, count)


def write_pattern(path, size):
    """size bytes of random mebibytes, each stamped with its number; returns
    their SHA-256."""
    digest = hashlib.sha256()
    block = bytearray(random.Random(9).randbytes(1 << 20))
    with open(path, "wb") as out:
        for i in range((size + len(block) - 1) // len(block)):
            block[:8] = i.to_bytes(8, "little")
            piece = bytes(block[:min(len(block), size - i * len(block))])
            digest.update(piece)
            out.write(piece)
    return digest.hexdigest()


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for piece in iter(lambda: data.read(1 << 22), b""):
            digest.update(piece)
    return digest.hexdigest()


class LargeFileRuns(E2ETest):
    SIZE = int(1.9 * (1 << 30))

    def test_file_of_1_9_gib_packs_and_installs(self):
        project = SetupProject("largefile", f"""
            [Setup]
            DefaultFolder={self.target_win}
            Compression=none
            [Options]
            Silent=yes
            UseDefaultFolder=yes
            [Texts]
            ProductName=SXE2E Large
            [Files]
            files\\large.bin=
        """)
        self.projects.append(project)
        output = WORK / "largefile.exe"
        try:
            (project.folder / "files").mkdir()
            expected = write_pattern(project.folder / "files" / "large.bin", self.SIZE)
            built = subprocess.run([SXPACK, "build", str(project.project), "-o", str(output), "--stub", STUB],
                                   capture_output=True, text=True)
            self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
            # The largest child so far is sxpack: nothing else ran before it.
            sxpack_peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            (project.folder / "files" / "large.bin").unlink()

            # The peak memory of the Wine process that runs the setup.
            peak = subprocess.run([sys.executable, os.path.join(BENCH, "peak_rss.py"), "largefile.exe",
                                   os.environ["SX_WINE_RUN"], "C:\\sxe2e\\largefile.exe"],
                                  capture_output=True, text=True, timeout=900)
            setup_peak, code = (int(v) for v in peak.stdout.split())
            self.assertEqual(code, 0)
            self.assertTrue(read_log("C:\\sxe2e\\largefile.exe").endswith("Setup completed."))
            self.assertEqual(sha256_of(self.target / "large.bin"), expected)
            package = output.stat().st_size
            print(f"\n1.9 GiB file: setup program {package >> 20} MiB; peak memory of the setup "
                  f"{setup_peak >> 10} MiB, of sxpack {sxpack_peak >> 10} MiB", file=sys.stderr)
        finally:
            output.unlink(missing_ok=True)
