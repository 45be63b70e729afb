// The uninstall record of one setup run: what an uninstaller must undo, the
// uninstall INF that carries it, and the product's entry in the Windows list
// of installed programs.
#pragma once

#include <string>

#include "base/StringList.h"

namespace sx {

constexpr const char* kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kUninstallIconsKey = "Software\\Ovelto Systems\\Uninstall Icons";
constexpr const char* kUninstallerPath = "<CommonFilesDir>\\Ovelto Systems\\ovUninst.exe";

class TUninstallINF {
public:
    std::string programName;
    std::string afterUninstall;
    std::string afterUninstallParams;
    std::string uninstallKeyPath;
    std::string iconEntry;
    TStringList files;           // installed files and shell links
    TStringList folders;         // created folders, in creation order
    TStringList registryKeys;    // "ROOT\key path"
    TStringList registryValues;  // "ROOT\key path=value name"

    // Writes the Uninstall key values and the icon entry under
    // HKEY_LOCAL_MACHINE; nothing when programName is empty.
    void RegisterUninstall(const std::string& infPath);
    // Writes the uninstall INF at infPath, then RegisterUninstall. The INF is
    // replaced in one step, so a failure leaves the old one as it was (and
    // registers nothing): raises EFileError for the INF, Exception for the
    // registry.
    void WriteUninstallInf(const std::string& infPath);

private:
    // Writes the sections of the uninstall INF into the file at path.
    void WriteSections(const std::string& path) const;
};

// The uninstall command that an installed product registered, preferring the
// silent one; empty when there is none.
std::string GetUninstallCommand(const std::string& productName);

}  // namespace sx
