// The setup INF processor: carries out the install actions of a setup INF
// (line forms in ovINFFiles.h) in a fixed order and, with an uninstall record
// attached, records what an uninstaller has to remove.
//
// Sections, in processing order (a missing section is empty; names are
// matched without regard to case, as the profile functions match them):
//
//    1-3  "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"
//         registry lines written to or deleted from that root key
//    4-7  "ShellLinks.Desktop", "ShellLinks.StartMenu", "ShellLinks.Programs",
//         "ShellLinks.SendTo"   LinkName=link value, a shell link in that
//         special folder
//    8    "Register ActiveX"    path=flag; flag 0 unregisters, anything else
//         or nothing registers the in-process COM server
//    9    "File Attributes"     path=letters a, h, s, r: attributes added
//    10   "Delete Files"        path: the file is deleted
//
// In sections 8-10 a line without "=" is an entry too (the path alone).
//
// Every path and string value goes through ExpandPathMacros; link arguments
// do not.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/StringList.h"
#include "base/win32/IniFile.h"
#include "base/win32/Registry.h"
#include "install/ovINFFiles.h"
#include "install/ovUninstInt.h"

namespace sx {

// What CreateShellLink puts into a link, in the order of the link's fields.
struct TShellLinkProperties {
    std::string target;
    std::string arguments;
    std::string workingDirectory;
    std::string description;
    std::string iconFile;
    int32_t iconIndex = 0;
    uint16_t hotKey = 0;
};

// The registry sections of a setup INF, in processing order: each is named
// after its root key, and the uninstall record names the root of every key
// it records the same way.
struct TRegistryRoot {
    const char* name;
    HKEY key;
};
extern const TRegistryRoot kRegistryRoots[3];
// The root key of one of those names (any case), or nullptr.
HKEY RegistryRootByName(const std::string& name);

// Special folders of the link sections (shell CSIDL values).
constexpr int kFolderDesktop = 0;    // CSIDL_DESKTOP
constexpr int kFolderPrograms = 2;   // CSIDL_PROGRAMS
constexpr int kFolderSendTo = 9;     // CSIDL_SENDTO
constexpr int kFolderStartMenu = 11; // CSIDL_STARTMENU

// Creates one shell link linkName (which may hold subfolders) in folder, or,
// when folder is empty, in the special folder folderId. Missing folders on
// the way are created and appended to createdFolders when given. On success
// linkPath receives the link's full path. False when the special folder is
// unknown, the path is too long for a link file, the shell link object
// refuses a property, or the link file cannot be saved.
bool CreateShellLink(const std::string& linkName, const std::string& folder, int folderId,
                     const TShellLinkProperties& properties, std::string& linkPath,
                     TStringList* createdFolders);

// Loads the in-process COM server libraryPath (path macros expanded) and
// calls its "DllRegisterServer" (register) or "DllUnregisterServer". True
// only when the library loads, has the entry and the entry returns S_OK.
bool RegisterServer(const std::string& libraryPath, bool registerServer);

class TSetupInfFile {
public:
    TSetupInfFile() = default;
    TSetupInfFile(const TSetupInfFile&) = delete;
    TSetupInfFile& operator=(const TSetupInfFile&) = delete;

    // The uninstall record that receives links, folders, keys and values;
    // not owned, may be null (nothing is recorded).
    void SetRecorder(TUninstallINF* recorder) { recorder_ = recorder; }
    TUninstallINF* Recorder() const { return recorder_; }

    // Runs the whole INF: the ten sections in order, stopping at the first
    // that fails. True when all succeeded; actions done before a failure
    // stay done. Exceptions of the registry and of the number conversions
    // of "HEX:" and "DWORD:" values pass to the caller.
    bool Process(const std::string& infFileName);

    // One link line: parses value, expands its macros and creates the link
    // in the special folder folderId, recording it (and the folders made
    // for it) when a recorder is attached.
    bool CreateLink(int folderId, const std::string& linkName, const std::string& value);

protected:
    // The steps of Process; they read the INF that Process opened.
    bool ProcessRegistrySection(const std::string& sectionName, HKEY rootKey);
    bool ProcessLinkSection(const std::string& sectionName, int folderId);
    bool ProcessRegisterSection();
    bool ProcessAttributeSection();
    bool ProcessDeleteSection();
    // Records sectionName\key and every missing parent up to the first key
    // that exists below the current root, deepest first.
    void RecordNewKeys(const std::string& key);

private:
    // The keys of a section in file order, also those of lines without "=".
    void ReadEntryNames(const std::string& sectionName, TStringList& names) const;
    void WriteRegistryValue(const TRegistryLine& line);

    std::array<uint8_t, kMaxBinaryValueSize> binaryBuffer_{};
    TUninstallINF* recorder_ = nullptr;
    // State of one Process call.
    std::unique_ptr<win::TIniFile> ini_;
    std::unique_ptr<win::TRegistry> registry_;
    std::string sectionName_;
};

}  // namespace sx
