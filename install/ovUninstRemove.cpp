/*
 * Carries out a TUninstallPlan on this machine. Run removes files, then recorded folders in
 * reverse creation order, then registry entries and the product's own Uninstall entry, then its
 * icon value; it runs the after-uninstall program, deletes the INF, retries the folders that were
 * not yet empty, and finally releases the shared uninstaller if the deleted entry marked the
 * product as counted. Each path passes TRemovalGuard and each key passes IsProtectedRegistryKey or
 * IsProductUninstallKey. Problems are collected as issues rather than thrown. Files in use are
 * scheduled for deletion at restart and kept in pending_, so that folders holding them can be
 * scheduled too. MachineRemovalGuard fills the guard from the machine's special folders.
 */
#include "install/ovUninstRemove.h"

#include <windows.h>
#include <shlobj.h>

#include <utility>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/win32/Registry.h"
#include "install/ovINFFilesWin.h"
#include "install/ovUninstInt.h"
#include "install/ovUtilsWin.h"

namespace sx {

namespace {

constexpr const char* kInUse = "in use: removed when the computer restarts";
constexpr const char* kIconsParentKey = "Software\\Ovelto Systems";

// A search that fails counts as empty. The loop stops at the first entry other than "." or "..".
bool IsFolderEmpty(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") empty = false;
    } while (empty && ::FindNextFileA(search, &found));
    ::FindClose(search);
    return empty;
}

// Deletes a registry key when it has neither values nor subkeys.
void DeleteKeyIfEmpty(const std::string& key) {
    // Only keys under HKEY_LOCAL_MACHINE; the key is closed after its names are read and before
    // DeleteKey.
    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(key, false)) return;
    TStringList names, values;
    registry.GetKeyNames(names);
    registry.GetValueNames(values);
    registry.CloseKey();
    if (names.Empty() && values.Empty()) registry.DeleteKey(key);
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    // The appended backslash keeps "c:\app" from matching "c:\apple\x"; the comparison ignores
    // case.
    const std::string prefix = LowerCase(StripTrailingBackslash(folder)) + "\\";
    return LowerCase(path).compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TProductRemoval::TProductRemoval(TUninstallPlan plan, std::string infPath, TRemovalGuard guard,
                                 std::string uninstallerPath)
    : plan_(std::move(plan)),
      infPath_(std::move(infPath)),
      guard_(std::move(guard)),
      uninstallerPath_(std::move(uninstallerPath)) {}

int TProductRemoval::Total() const {
    // One step per listed item, plus one for the icon value and the after-uninstall program, and
    // one for the INF and the folder retry: 3 files, 2 folders, 1 registry entry and 1 key give 9.
    return static_cast<int>(plan_.files.size() + plan_.folders.size() + plan_.registry.size() +
                            plan_.uninstallKeys.size()) + 2;
}

bool TProductRemoval::RestartNeeded() const {
    for (const TRemovalIssue& issue : issues_)
        if (issue.outcome == TRemovalOutcome::AtRestart) return true;
    return false;
}

// Kept and AtRestart issues do not count as failures.
bool TProductRemoval::Failed() const {
    for (const TRemovalIssue& issue : issues_)
        if (issue.outcome == TRemovalOutcome::Failed || issue.outcome == TRemovalOutcome::Refused) return true;
    return false;
}

void TProductRemoval::Step() {
    ++done_;
    if (progress_) progress_(done_, Total());
}

void TProductRemoval::Report(TRemovalOutcome outcome, const std::string& item, const std::string& reason) {
    issues_.push_back(TRemovalIssue{outcome, item, reason});
}

// Reports a refusal itself, so callers only return when it gives false.
bool TProductRemoval::Allowed(TPathVerdict verdict, const std::string& item) {
    if (verdict == TPathVerdict::NotLocal) Report(TRemovalOutcome::Refused, item, "not an absolute local path");
    if (verdict == TPathVerdict::Protected) Report(TRemovalOutcome::Refused, item, "a folder of the system");
    return verdict == TPathVerdict::Allowed;
}

// Files go first so that recorded folders can be empty when they are tried, and folders go in
// reverse so that children are tried before their parents. counted_ is known only after the
// Uninstall entries are deleted, which is why the release comes last.
void TProductRemoval::Run(const TProgress& progress) {
    progress_ = progress;
    done_ = 0;
    for (const std::string& file : plan_.files) {
        RemoveFile(file);
        Step();
    }
    for (auto folder = plan_.folders.rbegin(); folder != plan_.folders.rend(); ++folder) {
        RemoveFolder(*folder);
        Step();
    }
    for (const TRegistryRemoval& entry : plan_.registry) {
        RemoveRegistryEntry(entry);
        Step();
    }
    for (const std::string& key : plan_.uninstallKeys) {
        RemoveProductEntry(key);
        Step();
    }
    RemoveIconEntry();
    RunAfterUninstall();
    Step();
    // The INF is removed before FinishFolders, because it may be all that keeps its folder from
    // being empty.
    RemoveFile(infPath_);
    FinishFolders();
    Step();
    if (counted_) {
        usesLeft_ = ReleaseUninstaller(uninstallerPath_);
        released_ = true;
    }
}

void TProductRemoval::RemoveFile(const std::string& path) {
    if (!Allowed(guard_.CheckFile(path), path)) return;
    // A path that no longer exists counts as done, with no issue.
    const uint32_t attributes = fs::GetAttributes(path);
    if (attributes == fs::kInvalidAttributes) return;  // gone already
    if (attributes & fs::kAttrDirectory) {
        Report(TRemovalOutcome::Failed, path, "a folder, not a file");
        return;
    }
    // Setting only the archive attribute clears read-only, which would otherwise block the delete.
    fs::SetAttributes(path, fs::kAttrArchive);
    // A delete that reports failure while the file is gone still counts as done.
    if (fs::RemoveFile(path) || !fs::FileExists(path)) return;
    if (ScheduleDeletion(path)) {
        // The path is kept so that FinishFolders can schedule any folder that holds it.
        pending_.push_back(path);
        Report(TRemovalOutcome::AtRestart, path, kInUse);
    } else {
        Report(TRemovalOutcome::Failed, path, "cannot be deleted");
    }
}

void TProductRemoval::RemoveFolder(const std::string& path) {
    if (!Allowed(guard_.CheckFolder(path), path)) return;
    // The trailing backslash is stripped so that StartsWithFolder and later retries see the same
    // form. A missing folder counts as done; one that cannot be removed yet is retried in
    // FinishFolders, in the same reverse order.
    const std::string folder = StripTrailingBackslash(path);
    if (!fs::IsDirectory(folder) || fs::RemoveDir(folder)) return;
    remainingFolders_.push_back(folder);
}

void TProductRemoval::FinishFolders() {
    // The INF's own folder first: the INF may be all that kept a recorded
    // folder that holds it from being empty.
    const std::string infFolder = ExtractFileDir(infPath_);
    // Removal fails harmlessly when the INF's folder is not empty; its result is not checked.
    if (guard_.CheckFolder(infFolder) == TPathVerdict::Allowed) fs::RemoveDir(infFolder);
    for (const std::string& folder : remainingFolders_) {
        if (!fs::IsDirectory(folder) || fs::RemoveDir(folder)) continue;
        // A folder that holds an item scheduled for restart is scheduled too. Otherwise an empty
        // folder that still cannot be removed is a failure, and a non-empty one is Kept, which
        // Failed() does not count.
        if (HoldsPendingItem(folder) && ScheduleDeletion(folder)) {
            pending_.push_back(folder);
            Report(TRemovalOutcome::AtRestart, folder, "removed when the computer restarts");
        } else if (IsFolderEmpty(folder)) {
            Report(TRemovalOutcome::Failed, folder, "cannot be removed");
        } else {
            Report(TRemovalOutcome::Kept, folder, "kept: it holds files that were not installed");
        }
    }
}

bool TProductRemoval::HoldsPendingItem(const std::string& folder) const {
    for (const std::string& item : pending_)
        if (StartsWithFolder(item, folder)) return true;
    return false;
}

void TProductRemoval::RemoveRegistryEntry(const TRegistryRemoval& entry) {
    const std::string item = entry.root + "\\" + entry.key + (entry.wholeKey ? "" : " (value \"" + entry.valueName + "\")");
    HKEY root = RegistryRootByName(entry.root);
    // An unknown root and a protected key are both refused before any registry access.
    if (!root || IsProtectedRegistryKey(entry.root, entry.key)) {
        Report(TRemovalOutcome::Refused, item, root ? "a key of the system" : "an unknown registry root");
        return;
    }
    win::TRegistry registry(root);
    // The key path gets the same leading backslash as in RemoveProductEntry.
    const std::string key = "\\" + entry.key;
    if (!registry.KeyExists(key)) return;
    bool removed = true;
    if (entry.wholeKey) {
        removed = registry.DeleteKey(key);
    } else if (registry.OpenKey(key, false)) {
        // A value that is already missing counts as removed; a key that exists but cannot be
        // opened is a failure.
        removed = !registry.ValueExists(entry.valueName) || registry.DeleteValue(entry.valueName);
    } else {
        removed = false;
    }
    if (!removed) Report(TRemovalOutcome::Failed, item, "cannot be deleted");
}

void TProductRemoval::RemoveProductEntry(const std::string& fullKey) {
    // Only this product's own entry: a record cannot take another product's.
    if (!IsProductUninstallKey(fullKey) ||
        !SameText(fullKey.substr(fullKey.rfind('\\') + 1), plan_.programName)) {
        Report(TRemovalOutcome::Refused, fullKey, "not the entry of " + plan_.programName);
        return;
    }
    // "HKEY_LOCAL_MACHINE\Software\...\Uninstall\App" becomes "\Software\...\Uninstall\App".
    const std::string key = "\\" + fullKey.substr(fullKey.find('\\') + 1);
    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.KeyExists(key)) return;
    bool counted = false;
    // The counted marker must be read before the key is deleted, since it lives in that key.
    if (registry.OpenKey(key, false)) {
        counted = registry.GetDataType(kUninstallerCountedValue) == REG_DWORD &&
                  registry.ReadInteger(kUninstallerCountedValue) != 0;
        registry.CloseKey();
    }
    if (!registry.DeleteKey(key)) {
        Report(TRemovalOutcome::Failed, fullKey, "cannot be deleted");
        return;
    }
    // Set only after the key is really deleted, so a failed delete leaves the product's use of the
    // uninstaller counted.
    counted_ = counted_ || counted;
}

void TProductRemoval::RemoveIconEntry() {
    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    // With no icon key there is nothing to remove and nothing to tidy.
    if (!registry.OpenKey(kUninstallIconsKey, false)) return;
    if (registry.ValueExists(plan_.programName) && !registry.DeleteValue(plan_.programName))
        Report(TRemovalOutcome::Failed, std::string("HKEY_LOCAL_MACHINE\\") + kUninstallIconsKey + " (value \"" +
                                            plan_.programName + "\")",
               "cannot be deleted");
    registry.CloseKey();
    // The keys that the last product leaves empty go with it.
    DeleteKeyIfEmpty(kUninstallIconsKey);
    DeleteKeyIfEmpty(kIconsParentKey);
}

void TProductRemoval::RunAfterUninstall() {
    if (plan_.afterUninstall.empty()) return;
    // Called while the program runs; it re-sends the unchanged progress and returns false each
    // time.
    auto keepAlive = [this] {
        if (progress_) progress_(done_, Total());
        return false;
    };
    // A result of -1 is reported as a program that could not be started; any other exit result is
    // not checked.
    if (RunAndWait(plan_.afterUninstall, plan_.afterUninstallParams, SW_SHOWNORMAL, false, keepAlive) == -1)
        Report(TRemovalOutcome::Failed, plan_.afterUninstall, "cannot be started");
}

int32_t ReleaseUninstaller(const std::string& uninstallerPath) {
    // When this was the last user, the uninstaller file and then its folder are scheduled for
    // deletion; the results of scheduling are not checked.
    const int32_t left = ChangeSharedUseCount(uninstallerPath, -1);
    if (left == 0) {
        ScheduleDeletion(uninstallerPath);
        ScheduleDeletion(ExtractFileDir(uninstallerPath));
    }
    return left;
}

// --- The machine's guard rails -------------------------------------------

namespace {

// Special folders that are never removed (shell CSIDL values).
const int kProtectedFolderIds[] = {
    CSIDL_WINDOWS,          CSIDL_SYSTEM,          CSIDL_PROGRAM_FILES,     CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY,
    CSIDL_PERSONAL,         CSIDL_APPDATA,         CSIDL_LOCAL_APPDATA,     CSIDL_STARTMENU,
    CSIDL_PROGRAMS,         CSIDL_STARTUP,         CSIDL_SENDTO,            CSIDL_TEMPLATES,
    CSIDL_FONTS,            CSIDL_COMMON_APPDATA,  CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS,
    CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP,
};

// Settings of HKLM\Software\Microsoft\Windows\CurrentVersion that name
// program folders.
const char* const kProtectedFolderSettings[] = {
    "ProgramFilesDir", "CommonFilesDir", "ProgramFilesDir (x86)", "CommonFilesDir (x86)", "ProgramW6432Dir",
    "CommonW6432Dir",
};

// Falls back to the given path when the call fails, for example for a path that does not exist, or
// when the long form would not fit the buffer.
std::string LongPath(const std::string& path) {
    char buffer[MAX_PATH * 2] = {};
    DWORD length = ::GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    return (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : path;
}

}  // namespace

TRemovalGuard MachineRemovalGuard(const std::string& uninstallerPath) {
    TRemovalGuard guard;
    // Each folder is stored in long form, the same form that longPath gives the checked paths;
    // empty results are skipped.
    auto keep = [&guard](const std::string& folder) {
        if (!folder.empty()) guard.protectedFolders.push_back(LongPath(folder));
    };
    keep(GetWindowsDir());
    keep(GetSystemDir());
    keep(GetTempDir());
    char buffer[MAX_PATH + 1];
    // The call returns 0 where there is no WOW64 system folder, and then nothing is added.
    if (::GetSystemWow64DirectoryA(buffer, MAX_PATH) > 0) keep(buffer);
    for (int id : kProtectedFolderIds) {
        // The buffer is emptied first so that a lookup that fails without writing adds nothing.
        buffer[0] = '\0';
        if (SUCCEEDED(::SHGetFolderPathA(nullptr, id, nullptr, 0, buffer))) keep(buffer);
    }
    for (const char* setting : kProtectedFolderSettings) {
        try {
            keep(ReadWindowsSetting(setting));
        } catch (const Exception&) {
            // A key that cannot be read names no folder.
        }
    }
    // The shared uninstaller and the running program are never deleted, whatever the INF lists.
    guard.protectedFiles = {LongPath(uninstallerPath), LongPath(fs::ProgramPath())};
    guard.isLocalDrive = [](char drive) {
        const char root[] = {drive, ':', '\\', '\0'};
        UINT type = ::GetDriveTypeA(root);
        // Network, CD-ROM and unknown drives are not treated as local, so their paths get
        // NotLocal.
        return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK;
    };
    guard.longPath = LongPath;
    return guard;
}

}  // namespace sx
