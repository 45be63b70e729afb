"""Throw-away certificates for the tests, made with the openssl command at
test time: authorities, code-signing and server certificates, PKCS #12
files, an RFC 3161 time-stamping server on 127.0.0.1 (openssl ts behind a
small HTTP server), and a test authority added to the machine's trust store
for as long as a block runs."""
import http.server
import os
import pathlib
import subprocess
import tempfile
import uuid

from localserver import LocalServer


def openssl(*args, stdin=None):
    result = subprocess.run(["openssl"] + [str(a) for a in args], input=stdin, capture_output=True)
    if result.returncode != 0:
        raise AssertionError("openssl " + " ".join(map(str, args)) + " failed: " + result.stderr.decode())
    return result.stdout


class Pki:
    """Certificates in a temporary folder, gone with cleanup()."""

    def __init__(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="sxtest-pki-"))

    def cleanup(self):
        for path in sorted(self.folder.rglob("*"), reverse=True):
            path.unlink() if path.is_file() else path.rmdir()
        self.folder.rmdir()

    def authority(self, name):
        """A self-signed authority; returns (certificate, key) paths."""
        crt, key = self.folder / (name + ".crt"), self.folder / (name + ".key")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days", "2",
                "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:true",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        return crt, key

    def issue(self, name, subject, issuer, extensions):
        """A certificate for subject signed by issuer (certificate, key), with
        the given extension lines; returns (certificate, key) paths."""
        crt, key, csr = (self.folder / (name + s) for s in (".crt", ".key", ".csr"))
        ext = self.folder / (name + ".ext")
        ext.write_text("\n".join(extensions) + "\n")
        openssl("req", "-utf8", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", subject)
        openssl("x509", "-req", "-in", csr, "-CA", issuer[0], "-CAkey", issuer[1], "-set_serial",
                str(uuid.uuid4().int >> 64), "-out", crt, "-days", "2", "-extfile", ext)
        return crt, key

    def code_signer(self, name, subject, issuer):
        return self.issue(name, subject, issuer, ["keyUsage=critical,digitalSignature",
                                                  "extendedKeyUsage=codeSigning"])

    def pfx(self, name, certificate, password, chain=()):
        """A PKCS #12 file of certificate (and its key) with chain."""
        path = self.folder / (name + ".pfx")
        args = ["pkcs12", "-export", "-in", certificate[0], "-inkey", certificate[1], "-out", path,
                "-passout", "pass:" + password]
        for extra in chain:
            args += ["-certfile", extra]
        openssl(*args)
        return path


class TimestampServer(LocalServer):
    """An RFC 3161 time-stamping authority on 127.0.0.1: each POSTed query is
    answered by openssl ts -reply with a throw-away TSA certificate."""

    def __init__(self, pki):
        self.certificate, self.key = pki.authority("SX Test TSA Root")
        tsa = pki.issue("tsa", "/CN=SX Test TSA", (self.certificate, self.key),
                        ["basicConstraints=critical,CA:false", "keyUsage=critical,digitalSignature",
                         "extendedKeyUsage=critical,timeStamping"])
        serial = pki.folder / "tsaserial"
        serial.write_text("01\n")
        self.config = pki.folder / "tsa.cnf"
        self.config.write_text(
            "[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\n"
            f"serial = {serial}\nsigner_cert = {tsa[0]}\nsigner_key = {tsa[1]}\ncerts = {self.certificate}\n"
            "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha1, sha256, sha384, sha512\n"
            "accuracy = secs:1\nordering = no\ntsa_name = no\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n")
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with tempfile.TemporaryDirectory() as work:
                    request, reply = pathlib.Path(work, "q.tsq"), pathlib.Path(work, "r.tsr")
                    request.write_bytes(query)
                    result = subprocess.run(["openssl", "ts", "-reply", "-config", str(server.config), "-queryfile",
                                             str(request), "-out", str(reply)], capture_output=True)
                    data = reply.read_bytes() if result.returncode == 0 else b""
                server.requests += 1
                self.send_response(200 if data else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        super().__init__(Handler)
        self.url = f"http://127.0.0.1:{self.port}/"


class TrustedAuthority:
    """Adds an authority to the machine's trust store (update-ca-certificates,
    needs root) while the block runs, and removes it again in every case."""

    STORE = pathlib.Path("/usr/local/share/ca-certificates")

    def __init__(self, certificate):
        self.certificate = pathlib.Path(certificate)
        self.installed = self.STORE / f"sxsetup-test-{os.getpid()}-{uuid.uuid4().hex[:8]}.crt"

    def __enter__(self):
        self.STORE.mkdir(parents=True, exist_ok=True)
        self.installed.write_bytes(self.certificate.read_bytes())
        try:
            subprocess.run(["update-ca-certificates"], check=True, capture_output=True)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        self.installed.unlink(missing_ok=True)
        subprocess.run(["update-ca-certificates"], capture_output=True)


def can_change_trust_store():
    return os.geteuid() == 0 and TrustedAuthority.STORE.parent.exists()
