// The uninstall record of one setup run: what an uninstaller must undo, the
// uninstall INF that carries it, and the product's entry in the Windows list
// of installed programs.
#pragma once

#include <cstdint>
#include <string>

#include "base/StringList.h"

namespace sx {

constexpr const char* kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kUninstallIconsKey = "Software\\Ovelto Systems\\Uninstall Icons";
constexpr const char* kUninstallerPath = "<CommonFilesDir>\\Ovelto Systems\\ovUninst.exe";
// The shared-use counts of files that several products share, as Windows
// keeps them: a DWORD named by the file's full path.
constexpr const char* kSharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// DWORD 1 in a product's Uninstall key: the product is counted as a user of
// the shared uninstaller (so that a re-install does not count it twice, and
// only a counted product lowers the count when it is removed).
constexpr const char* kUninstallerCountedValue = "UninstallerCounted";

class TUninstallINF {
public:
    std::string programName;
    std::string encoding;        // kInfEncodingUtf8 or empty (see ovUninstEncoding.h)
    std::string afterUninstall;
    std::string afterUninstallParams;
    std::string uninstallKeyPath;
    std::string iconEntry;
    TStringList files;           // installed files and shell links
    TStringList folders;         // created folders, in creation order
    TStringList registryKeys;    // "ROOT\key path"
    TStringList registryValues;  // "ROOT\key path=value name"

    // Further values of the entry in the list of installed programs; an
    // empty one (a negative size) is left out.
    std::string displayVersion;
    std::string publisher;
    std::string installLocation;
    std::string displayIcon;
    std::string installDate;       // yyyymmdd
    int64_t estimatedSizeKb = -1;  // KiB of the installed files

    // Writes the Uninstall key values (with NoModify and NoRepair set to 1)
    // and the icon entry under HKEY_LOCAL_MACHINE; nothing when programName
    // is empty.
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

// Adds delta to the shared-use count of path and returns the new count. The
// read, change and write stay in this one function, under a lock that every
// setup and uninstaller of the machine takes for the counts, so that runs at
// the same time add up; a count that reaches 0 (or less) is removed. Raises
// Exception when the lock is not free within a minute.
int32_t ChangeSharedUseCount(const std::string& path, int32_t delta);

// Counts the registered product productName as a user of the uninstaller
// at uninstallerPath, unless its Uninstall key says it is counted already
// (the look and the count under the counts' lock).
void CountUninstallerUser(const std::string& productName, const std::string& uninstallerPath);

}  // namespace sx
