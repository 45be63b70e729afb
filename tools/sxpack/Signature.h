// Authenticode signatures of the programs that the builder writes: signing
// with osslsigncode (a tool made for this; the builder hands it the key and
// never puts the key's password on a command line) and checking a signature
// on the build host with OpenSSL, running nothing on Windows.
#pragma once

#include <string>

#include "pe/PeResources.h"

namespace sx::pack {

struct TSignOptions {
    std::string certificate;   // PKCS#12 file with the key and its certificates
    std::string password;      // of the PKCS#12 file
    std::string timestampUrl;  // RFC 3161 time-stamping server; empty: none
    std::string tool = "osslsigncode";
};

// Signs the PE program at path in place with Authenticode (SHA-256), time
// stamped when a server is given, and checks the new signature. The password
// reaches the tool through a file that only this user can read, removed
// afterwards. Raises Exception with the tool's message (path is unchanged
// then); the caller names the file.
void SignFile(const std::string& path, const TSignOptions& options);

struct TSignatureInfo {
    bool isSigned = false;
    std::string subject;    // of the signer's certificate
    std::string digest;     // "sha256", "sha1", ...
    std::string timestamp;  // "YYYY-MM-DD HH:MM:SS UTC" of an RFC 3161 time stamp; empty: none
    bool matches = false;   // digest, signature and time stamp belong to these bytes
    std::string problem;    // why it does not match; empty when it does
};

// Reads and checks the signature of pe. The signer's certificate is not
// checked against trusted roots (Windows does that); what is checked is that
// the signature was made over exactly these bytes. Never raises for a
// damaged signature: it is reported in problem.
TSignatureInfo ReadSignature(const TPeFile& pe);

}  // namespace sx::pack
