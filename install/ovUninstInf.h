// The uninstall INF as the uninstaller meets it (its command line is read
// by common/sxCommandLine.h). Portable: the uninstaller reads it, the tests
// and fuzz targets check the reader natively.
//
// Uninstall INF (INI text as the setup writes it):
//
//   [Files]          one path per line: files and shell links to delete
//   [Folders]        one path per line, in creation order: folders the setup
//                    created, removed in reverse order when empty
//   [General]        ProgramName=, AfterUninstall=, AfterUninstallParamString=
//   [Registry]       ROOT\key path=*      delete the key with its subkeys
//                    ROOT\key path=name   delete that value (empty: the
//                                         key's default value)
//   [UninstallKey]   HKEY_LOCAL_MACHINE\...\Uninstall\<product>=*
//
// Lines are trimmed; empty lines and lines that begin with ";" are skipped;
// section names are matched without regard to case, and a section that
// appears twice is read as one. Other sections are ignored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/Exceptions.h"

namespace sx {

// An INF that cannot be used; the message says why.
class EUninstallInfError : public Exception {
public:
    explicit EUninstallInfError(const std::string& message) : Exception(message) {}
};

// One entry of [Registry].
struct TRegistryRemoval {
    std::string root;       // the text before the first "\", as written
    std::string key;        // the text after it (empty when there is none)
    bool wholeKey = false;  // value "*"
    std::string valueName;  // when !wholeKey
};

// The uninstall INF's record of its own encoding: "Encoding" in "General"
// holds "UTF-8" when the INF's text is UTF-8; without it the text is in the
// system's ANSI code page, as every INF of a setup without UTF-8 is.
constexpr const char* kInfEncodingKey = "Encoding";
constexpr const char* kInfEncodingUtf8 = "UTF-8";

struct TUninstallPlan {
    std::string programName;
    std::string encoding;  // the record of kInfEncodingKey, empty without one
    std::string afterUninstall;
    std::string afterUninstallParams;
    std::vector<std::string> files;
    std::vector<std::string> folders;  // in creation order
    std::vector<TRegistryRemoval> registry;
    std::vector<std::string> uninstallKeys;  // full key paths, root name first
};

// The largest INF the uninstaller reads (a real one is a few KiB).
constexpr size_t kMaxUninstallInfSize = 16u << 20;

// Reads an uninstall INF. Raises EUninstallInfError when the text is not
// one: larger than kMaxUninstallInfSize, binary (a NUL byte), a section
// header without "]", a line before the first section, a line without "="
// in [General], [Registry] or [UninstallKey], or no ProgramName in
// [General]. Roots and keys are checked where they are acted on.
TUninstallPlan ParseUninstallInf(const std::string& text);

}  // namespace sx
