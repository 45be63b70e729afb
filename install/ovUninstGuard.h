// The guard rails of the uninstaller: which paths and registry keys it may
// act on, whatever an uninstall INF says. Portable: the folders to protect
// are read on the machine and handed in.
//
//   - Only absolute local paths: a drive letter, ":\", then names; no UNC or
//     device path, no "." or ".." element, no empty element, no wildcard.
//   - Never a drive root, a protected folder (the Windows, system, Program
//     Files, Common Files and user-profile folders) or a folder that holds
//     one; never a protected file (the shared uninstaller itself).
//   - Never a registry root, a key directly below HKEY_LOCAL_MACHINE or
//     HKEY_CURRENT_USER, or one of the system's own keys (Software\Microsoft,
//     ...\CurrentVersion\Uninstall, HKEY_CLASSES_ROOT\CLSID, ...).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sx {

enum class TPathVerdict {
    Allowed,
    NotLocal,   // not an absolute path on a local drive
    Protected,  // a drive root, a protected folder or file, or a folder that holds one
};

class TRemovalGuard {
public:
    std::vector<std::string> protectedFolders;
    std::vector<std::string> protectedFiles;
    // Whether a drive letter (upper case) is a local drive; unset, every
    // letter counts as local.
    std::function<bool(char drive)> isLocalDrive;
    // The long form of a path (short 8.3 names such as PROGRA~1 expanded),
    // so that a short name cannot pass for another folder; unset: as given.
    std::function<std::string(const std::string&)> longPath;

    TPathVerdict CheckFile(const std::string& path) const;
    TPathVerdict CheckFolder(const std::string& path) const;

private:
    bool IsLocalAbsolute(const std::string& path) const;
};

// Whether the uninstaller must leave the key alone. root is the name the
// setup writes ("HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
// "HKEY_CURRENT_USER"); key is the path below it.
bool IsProtectedRegistryKey(const std::string& root, const std::string& key);

// Whether fullKey ("HKEY_LOCAL_MACHINE\Software\...\Uninstall\NAME") is one
// product's entry in the list of installed programs.
bool IsProductUninstallKey(const std::string& fullKey);

}  // namespace sx
