// The project file of the builder: an INI-style text that says what goes
// into a setup program. docs/project-file.md describes every section and
// key. Reading checks everything (unknown keys, missing files, values out of
// range) and reports the first problem with file, line and key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/StringList.h"
#include "pe/PeResources.h"
#include "package/sxPackage.h"

namespace sx::pack {

// "FILE:LINE: KEY: message" (line and key left out where they do not apply).
class EProjectError : public Exception {
public:
    EProjectError(const std::string& file, int line, const std::string& key, const std::string& message);
};

enum class TCompression { Auto, Zlib, None };

// The compression levels of Level=: 1 fastest ... 12 smallest.
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 12;
constexpr int kDefaultLevel = 9;

// One file to pack: where it comes from and where it goes.
struct TSourceFile {
    std::string source;  // host path
    std::string name;    // TFileInfo::Name
    int32_t folderIndex = -1;
};

struct TProject {
    std::string fileName;
    std::string folder;  // folder of the project file; relative paths start here
    std::unique_ptr<TSXHeaderSL> header = std::make_unique<TSXHeaderSL>();
    TStringList texts;
    std::vector<TSourceFile> files;
    std::string password;
    // Encoding= of [Setup]: the 8-bit strings of the package are UTF-8
    // (checked) or go in byte for byte (ANSI).
    TTextEncoding encoding = TTextEncoding::Ansi;
    TCompression compression = TCompression::Auto;
    int level = kDefaultLevel;
    std::string stub;  // host path, empty: not given
    std::string icon;  // host path, empty: keep the stub's icon
    bool hasVersion = false;
    TVersionInfo version;
    std::string dialogsLibrary;  // host paths, empty: none
    std::string clientLibrary;
    // The uninstaller for a package with WriteUninstall: a host path, empty
    // for the one beside the stub; none: build without one.
    std::string uninstaller;
    bool noUninstaller = false;
    // What is allowed but unsafe, one message each ("FILE:LINE: ...").
    std::vector<std::string> warnings;
};

// Reads and checks a project file; raises EProjectError.
TProject ReadProject(const std::string& fileName);

// The text roles by package line index (nullptr: no role, written "TextN").
extern const char* const kTextRoles[22];

// "YYYY-MM-DD[ HH:MM[:SS]]" as days since 1899-12-30; false if malformed.
bool ParseDateTime(const std::string& text, double& value);
std::string FormatDateTime(double value);

}  // namespace sx::pack
