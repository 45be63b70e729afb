"""sxpack build --sign: Authenticode signatures made with throw-away
certificates, checked by sxpack verify and list and, independently, by
osslsigncode verify; a changed byte breaks them; time stamps come from a
local RFC 3161 server; the password never appears on a command line.

Environment: SX_SXPACK (the builder), SX_STUB (a program to build on),
SX_SOURCE (the source tree, for the example project); PYTHONPATH holds
tests/support."""
import json
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from pki import Pki, TimestampServer

SXPACK = os.environ.get("SX_SXPACK", "")
STUB = os.environ.get("SX_STUB", "")
SOURCE = pathlib.Path(os.environ.get("SX_SOURCE", "."))
PASSWORD = "p@ss w0rd; no 'quotes' needed"


def certificate_table(data):
    """(offset, size) of the certificate table of a PE image."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    return struct.unpack_from("<II", data, directories + 4 * 8)


def rcdata(data, name):
    """The bytes of RCDATA resource NAME of a PE image, or None."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    sections = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8) for i in range(count)]

    def offset(address):
        for size, virtual, raw_size, raw in sections:
            if virtual <= address < virtual + max(size, raw_size):
                return raw + address - virtual
        raise AssertionError("address outside the sections")

    base = offset(rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", data, base + at + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, base + at + 16 + 8 * i)

    def label(value):
        if not value & 0x80000000:
            return value
        length = struct.unpack_from("<H", data, base + (value & 0x7FFFFFFF))[0]
        start = base + (value & 0x7FFFFFFF) + 2
        return data[start:start + 2 * length].decode("utf-16-le")

    for type_id, types in entries(0):
        if label(type_id) != 10:
            continue
        for name_id, names in entries(types & 0x7FFFFFFF):
            if label(name_id) != name:
                continue
            for _, leaf in entries(names & 0x7FFFFFFF):
                address, size = struct.unpack_from("<II", data, base + leaf)
                return data[offset(address):offset(address) + size]
    return None


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (SXPACK and STUB):
            raise unittest.SkipTest("SX_SXPACK and SX_STUB are needed")
        cls.pki = Pki()
        cls.root = cls.pki.authority("SX Test Root")
        cls.signer = cls.pki.code_signer("signer", "/CN=SX Test Signer/O=SX Test \u00c4rger", cls.root)
        cls.pfx = cls.pki.pfx("signer", cls.signer, PASSWORD)
        cls.password_file = cls.pki.folder / "password.txt"
        cls.password_file.write_text(PASSWORD + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.pki.cleanup()

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="sxtest-sign-"))
        self.project = SOURCE / "examples" / "hello" / "hello.sxp"

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def sxpack(self, *args, env=None):
        return subprocess.run([SXPACK] + [str(a) for a in args], capture_output=True, text=True,
                              env=dict(os.environ, **(env or {})))

    def build(self, name, *options, project=None, env=None):
        output = self.work / name
        # The stub serves as the uninstaller that the example carries too.
        result = self.sxpack("build", project or self.project, "--stub", STUB, "--uninstaller", STUB, "-o", output,
                             *options, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output

    def osslsigncode_verify(self, path, *extra):
        return subprocess.run(["osslsigncode", "verify", "-in", str(path), "-CAfile", str(self.root[0])] +
                              [str(e) for e in extra], capture_output=True, text=True)

    def test_signature_is_reported_and_a_changed_byte_breaks_it(self):
        signed = self.build("signed.exe", "--sign", self.pfx, "--sign-password-file", self.password_file)
        result = self.sxpack("verify", signed)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("signed by CN=SX Test Signer, O=SX Test \u00c4rger; sha256; no time stamp; matches the file",
                      result.stdout)
        self.assertEqual(self.osslsigncode_verify(signed).returncode, 0)
        listing = json.loads(self.sxpack("list", signed, "--json").stdout)
        self.assertEqual(listing["signature"], {"signed": True, "subject": "CN=SX Test Signer, O=SX Test \u00c4rger",
                                                "digest": "sha256", "timestamp": None, "matches": True,
                                                "problem": ""})
        unsigned = self.build("unsigned.exe")
        self.assertEqual(json.loads(self.sxpack("list", unsigned, "--json").stdout)["signature"], {"signed": False})
        self.assertIn("unsigned", self.sxpack("verify", unsigned).stdout)

        data = signed.read_bytes()
        table, size = certificate_table(data)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        # The PKCS #7 bytes (after the 8-byte entry header) end with the
        # signer's encrypted digest.
        der_end = table + 8 + 4 + struct.unpack_from(">H", data, table + 8 + 2)[0]
        cases = (("MZ header", 2, "the file was changed after it was signed"),
                 ("package", data.find(b"Hello Example"), "the file was changed after it was signed"),
                 ("last byte before the signature", table - 1, "the file was changed after it was signed"),
                 ("signer's signature", der_end - 1, "the signed digest was changed after it was signed"),
                 ("table length", table, "the signature is damaged"))
        for label, at, problem in cases:
            with self.subTest(label):
                changed = self.work / "changed.exe"
                copy = bytearray(data)
                copy[at] ^= 0x01
                changed.write_bytes(bytes(copy))
                result = self.sxpack("verify", changed)
                self.assertEqual(result.returncode, 1)
                self.assertIn("signature does not match", result.stderr)
                self.assertIn(problem, result.stderr)
                self.assertFalse(json.loads(self.sxpack("list", changed, "--json").stdout)["signature"]["matches"])
                self.assertNotEqual(self.osslsigncode_verify(changed).returncode, 0)
        # The checksum is outside what the signature covers.
        copy = bytearray(data)
        copy[pe + 24 + 64] ^= 0x01
        (self.work / "checksum.exe").write_bytes(bytes(copy))
        self.assertEqual(self.sxpack("verify", self.work / "checksum.exe").returncode, 0)

    def test_time_stamp_from_a_local_server(self):
        with TimestampServer(self.pki) as tsa:
            signed = self.build("stamped.exe", "--sign", self.pfx, "--timestamp", tsa.url,
                                env={"SXPACK_SIGN_PASSWORD": PASSWORD})
            # One stamp for the setup program, one for the uninstaller it carries.
            self.assertEqual(tsa.requests, 2)
        stamp = json.loads(self.sxpack("list", signed, "--json").stdout)["signature"]["timestamp"]
        self.assertRegex(stamp, r"^20\d\d-\d\d-\d\d \d\d:\d\d:\d\d UTC$")
        self.assertIn("time-stamped " + stamp + "; matches the file", self.sxpack("verify", signed).stdout)
        checked = self.osslsigncode_verify(signed, "-TSA-CAfile", tsa.certificate)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_password_reaches_the_tool_only_through_a_private_file(self):
        record = self.work / "record.txt"
        wrapper = self.work / "osslsigncode-wrapper"
        wrapper.write_text(
            "#!/bin/sh\n"
            f"rec='{record}'\n"
            'printf "%s\\n" "$@" > "$rec"\n'
            "prev=\n"
            'for a in "$@"; do\n'
            '  if [ "$prev" = -readpass ]; then\n'
            '    echo "file=$a" >> "$rec"\n'
            '    stat -c "mode=%a" "$a" "$(dirname "$a")" >> "$rec"\n'
            '    echo "content=$(cat "$a")" >> "$rec"\n'
            "  fi\n"
            "  prev=$a\n"
            "done\n"
            'exec osslsigncode "$@"\n')
        wrapper.chmod(0o700)
        for label, options, env in (("file", ["--sign-password-file", self.password_file], {}),
                                    ("environment", [], {"SXPACK_SIGN_PASSWORD": PASSWORD})):
            with self.subTest(label):
                signed = self.build("wrapped.exe", "--sign", self.pfx, *options,
                                    env=dict(env, SXPACK_OSSLSIGNCODE=str(wrapper)))
                lines = record.read_text().splitlines()
                arguments = lines[:lines.index(next(l for l in lines if l.startswith("file=")))]
                self.assertNotIn(PASSWORD, "\n".join(arguments))
                self.assertIn("-readpass", arguments)
                self.assertEqual([l for l in lines if l.startswith("mode=")], ["mode=600", "mode=700"])
                self.assertIn("content=" + PASSWORD, lines)
                self.assertFalse(pathlib.Path(next(l for l in lines if l.startswith("file="))[5:]).exists())
                self.assertEqual(self.sxpack("verify", signed).returncode, 0)

    def test_failures_name_the_problem_and_write_nothing(self):
        cases = (("wrong password", ["--sign", self.pfx], {"SXPACK_SIGN_PASSWORD": "wrong"}, "PKCS#12"),
                 ("no time-stamping server", ["--sign", self.pfx, "--timestamp", "http://127.0.0.1:9/"],
                  {"SXPACK_SIGN_PASSWORD": PASSWORD}, "timestamp"),
                 ("no signing tool", ["--sign", self.pfx], {"SXPACK_OSSLSIGNCODE": "/nonexistent/osslsigncode"},
                  "cannot start /nonexistent/osslsigncode"),
                 ("no certificate", ["--sign", self.work / "none.pfx"], {}, "Cannot read the certificate"))
        for label, options, env, message in cases:
            with self.subTest(label):
                output = self.work / "failed.exe"
                result = self.sxpack("build", self.project, "--stub", STUB, "--uninstaller", STUB, "-o", output,
                                     *options, env=env)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(list(self.work.iterdir()), [])
        self.assertEqual(self.sxpack("build", self.project, "--timestamp", "http://x/").returncode, 2)

    def test_programs_in_the_setup_are_signed_with_the_same_key(self):
        other = self.pki.code_signer("other", "/CN=SX Test Other Vendor", self.pki.authority("SX Other Root"))
        other_pfx = self.pki.pfx("other", other, "other")
        (self.work / "libs").mkdir()
        client = self.work / "libs" / "client.dll"
        shutil.copyfile(STUB, client)
        presigned = self.work / "libs" / "dialogs.dll"
        subprocess.run(["osslsigncode", "sign", "-pkcs12", str(other_pfx), "-pass", "other", "-h", "sha256",
                        "-in", STUB, "-out", str(presigned)], check=True, capture_output=True)
        project = self.work / "libs" / "libs.sxp"
        project.write_text(f"[Setup]\nClientLibrary={client}\nDialogsLibrary={presigned}\n"
                           "[Options]\nWriteUninstall=yes\n[Uninstall]\nFolder=C:\\Libraries\n"
                           "[Texts]\nProductName=Libraries\n")
        signed = self.build("libs.exe", "--sign", self.pfx, project=project, env={"SXPACK_SIGN_PASSWORD": PASSWORD})
        data = signed.read_bytes()
        inner = self.work / "inner.dll"
        inner.write_bytes(zlib.decompress(rcdata(data, "CLIENT_DLL")))
        # Signed under this test's root, which the other vendor's key is not.
        checked = self.osslsigncode_verify(inner)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        # So is the uninstaller that the setup puts on the machine.
        uninstaller = self.work / "uninstaller.exe"
        uninstaller.write_bytes(zlib.decompress(rcdata(data, "UNINSTALLER")))
        checked = self.osslsigncode_verify(uninstaller)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertNotEqual(self.osslsigncode_verify(presigned).returncode, 0)
        # A library signed by its own vendor keeps that signature.
        self.assertEqual(zlib.decompress(rcdata(data, "DIALOGS")), presigned.read_bytes())


if __name__ == "__main__":
    unittest.main()
