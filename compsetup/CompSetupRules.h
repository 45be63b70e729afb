// The portable rules of the component setup: versions and their comparison,
// the form of a required-file entry, when a required file counts as present,
// the extension that a downloaded package takes from its web address, and
// the texts (question, instructions page) that the manager fills in.
//
// A component section of the component list (an INI text):
//
//   [Name]                    the component's name is its section name
//   Description=text          travels with the download list, not shown
//   WebAddress=URL            package to download
//   LocalAddress=path         already downloaded package (path macros)
//   FileCount=N               number of FileK keys
//   WebSize=bytes             size at WebAddress (size column, estimate)
//   WebSHA256=hex             optional: SHA-256 of the package; a package
//                             that differs counts as corrupted
//   OnDone.Command=path       run after the files were installed (macros)
//   OnDone.Param=text         its parameters, taken as they are
//   OnDone.InfFile=path       setup INF processed after the files (macros)
//   File1..FileN=path[,version]
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "install/ovFileVersion.h"

namespace sx {

// "a.b.c.d": the parts before the first three dots and the rest after the
// third (at most 255 characters) as decimal integers, each cut to 16 bits.
// Fewer than three dots gives 0.0.0.0; a part that is not a decimal integer
// raises Exception (the conversion error).
TFileVersion ParseVersion(const std::string& text);

// True when the installed major number is 0 (no version record), else only
// when every installed number is at least the required one (per number,
// not lexicographic).
bool VersionSatisfies(const TFileVersion& installed, const TFileVersion& required);

// The value of a "FileN" key: the path before the first comma and the
// version text after it (cut to 4096 characters); without a comma the whole
// value is the path. Nothing is trimmed or expanded here.
struct TFileEntryText {
    std::string path;
    std::string version;
};
TFileEntryText SplitFileEntry(const std::string& value);

constexpr std::size_t kMaxVersionText = 4096;

// The path's extension, lower-cased, is ".inf".
bool IsInfFile(const std::string& path);

// The extension of a path or address: from its last "." on, provided no
// "\" or ":" follows it ("/" does not count as a separator); else empty.
std::string ExtractFileExt(const std::string& path);

// Whether a required file is present, by the rules in order: version text
// "0.0.0.0" never; an INF file always; a missing file never; an empty
// version text when the file exists; otherwise the file's version must
// satisfy the required one. fileExists and readVersion are asked only when
// the rules need them.
bool FilePresentByRules(const std::string& path, const std::string& versionText,
                        const std::function<bool(const std::string&)>& fileExists,
                        const std::function<TFileVersion(const std::string&)>& readVersion);

// --- Texts ------------------------------------------------------------------

constexpr const char* kInstructionsFileName = "Download Components.htm";

// The question of the need-download dialog, filled with the product name.
std::string FormatComponentQuestion(const std::string& productName);

// One row of the instructions page for a missing component.
std::string FormatInstructionRow(const std::string& name, int32_t webSize, const std::string& webAddress);

// The whole instructions page: the template with %PRODUCT% and then %LIST%
// replaced.
std::string BuildInstructionsPage(const std::string& productName, const std::string& rows);

// The status bar text of the download dialog for a total size in bytes:
// the size and its time at 3600 bytes per second.
std::string FormatDownloadStatus(int32_t totalBytes);

// --- Certificates of HTTPS servers ----------------------------------------

// WinINet errors of a connection whose server certificate does not verify.
constexpr uint32_t kInetCertDateInvalid = 12037;        // ERROR_INTERNET_SEC_CERT_DATE_INVALID
constexpr uint32_t kInetCertNameInvalid = 12038;        // ERROR_INTERNET_SEC_CERT_CN_INVALID
constexpr uint32_t kInetClientCertNeeded = 12044;       // ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED
constexpr uint32_t kInetInvalidCa = 12045;              // ERROR_INTERNET_INVALID_CA
constexpr uint32_t kInetCertErrors = 12055;             // ERROR_INTERNET_SEC_CERT_ERRORS
constexpr uint32_t kInetCertNoRevocation = 12056;       // ERROR_INTERNET_SEC_CERT_NO_REV
constexpr uint32_t kInetCertRevocationFailed = 12057;   // ERROR_INTERNET_SEC_CERT_REV_FAILED
constexpr uint32_t kInetSecureChannelFailed = 12157;    // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
constexpr uint32_t kInetInvalidCertificate = 12169;     // ERROR_INTERNET_SEC_INVALID_CERT
constexpr uint32_t kInetCertRevoked = 12170;            // ERROR_INTERNET_SEC_CERT_REVOKED

// What is wrong with the server's certificate, in words, for a WinINet
// error; empty for an error that is not about the certificate.
std::string CertificateProblem(uint32_t inetError);

// The message that ends a download refused for its server's certificate;
// empty for an error that is not about the certificate.
std::string FormatCertificateMessage(const std::string& url, uint32_t inetError);

}  // namespace sx
