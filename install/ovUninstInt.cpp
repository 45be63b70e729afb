/*
 * Records what one setup run must undo. WriteUninstallInf builds the INF on a replacement file,
 * commits it, and only then writes the product's entry and icon value under HKEY_LOCAL_MACHINE
 * through RegisterUninstall. uninstallKeyPath is set before the sections are written, so
 * [UninstallKey] names the entry that RegisterUninstall creates. The shared-use counts under
 * SharedDLLs are read and written only while a cross-process lock is held, and
 * CountUninstallerUser checks and sets a product's counted marker under that same lock.
 */
#include "install/ovUninstInt.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/ReplacementFile.h"
#include "base/Stream.h"
#include "base/win32/CrossProcessLock.h"
#include "base/win32/IniFile.h"
#include "base/win32/Registry.h"
#include "install/ovUninstEncoding.h"
#include "install/ovUtilsWin.h"

namespace sx {

namespace {

// kUninstallRoot ends in a backslash, so "App" becomes "Software\...\Uninstall\App".
std::string UninstallKeyOf(const std::string& programName) { return kUninstallRoot + programName; }

// One minute.
constexpr DWORD kSharedUseLockWaitMs = 60000;

// The lock of the shared-use counts. The same thread may take it again
// while it holds it (a mutex counts its owner's waits).
std::unique_ptr<win::TCrossProcessLock> LockSharedUseCounts() {
    // The lock name is built from the full SharedDLLs key path, so every process that builds it
    // from that key waits on the same lock.
    auto lock = std::make_unique<win::TCrossProcessLock>(
        win::LockNameFor(std::string("HKEY_LOCAL_MACHINE\\") + kSharedDllsKey), kSharedUseLockWaitMs);
    // Throws rather than changing the counts without the lock.
    if (!lock->Locked())
        throw Exception(std::string("The shared-use counts (HKEY_LOCAL_MACHINE\\") + kSharedDllsKey +
                        ") stayed busy; another setup may hang");
    return lock;
}

// Gives the replacement the old file's content, so that the sections the
// setup does not write are kept.
void CopyOldContent(const std::string& path, TReplacementFile& replacement) {
    // With no old file, the replacement starts empty.
    if (!fs::FileExists(path)) return;
    TMemoryStream old;
    old.LoadFromFile(path);
    old.SaveToStream(replacement);
}

}  // namespace

void TUninstallINF::RegisterUninstall(const std::string& infPath) {
    if (programName.empty()) return;
    std::string key = UninstallKeyOf(programName);
    uninstallKeyPath = "HKEY_LOCAL_MACHINE\\" + key;
    // Both paths are quoted so that paths with blanks survive as single arguments in the stored
    // command lines.
    std::string uninstaller = QuoteProgramPath(ExpandPathMacros(kUninstallerPath));
    std::string inf = QuoteProgramPath(infPath);

    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(key, true)) throw Exception("Failed to create key " + uninstallKeyPath);
    registry.WriteString("DisplayName", programName);
    registry.WriteString("UninstallString", uninstaller + " " + inf);
    registry.WriteString("SilentUninstall", uninstaller + " /silent " + inf);
    const std::pair<const char*, const std::string*> optional[] = {
        {"DisplayVersion", &displayVersion}, {"Publisher", &publisher},     {"InstallLocation", &installLocation},
        {"DisplayIcon", &displayIcon},       {"InstallDate", &installDate},
    };
    // Only non-empty values are written.
    for (const auto& [name, value] : optional)
        if (!value->empty()) registry.WriteString(name, *value);
    // Sizes above UINT32_MAX are capped, and the cast keeps the bit pattern, so 5000000000 KiB is
    // stored as a DWORD of 4294967295.
    if (estimatedSizeKb >= 0)
        registry.WriteInteger("EstimatedSize",
                              static_cast<int32_t>(static_cast<uint32_t>(std::min<int64_t>(estimatedSizeKb, UINT32_MAX))));
    registry.WriteInteger("NoModify", 1);
    registry.WriteInteger("NoRepair", 1);
    registry.CloseKey();

    // The icon key is opened with create even when iconEntry is empty; the value, named by the
    // product, is written only when set.
    if (!registry.OpenKey(kUninstallIconsKey, true))
        throw Exception(std::string("Failed to create key HKEY_LOCAL_MACHINE\\") + kUninstallIconsKey);
    if (!iconEntry.empty()) registry.WriteString(programName, iconEntry);
    registry.CloseKey();
}

void TUninstallINF::WriteUninstallInf(const std::string& infPath) {
    // Set before the sections are written, so WriteSections has the key path to record under
    // [UninstallKey].
    if (!programName.empty()) uninstallKeyPath = "HKEY_LOCAL_MACHINE\\" + UninstallKeyOf(programName);
    try {
        // The INF is built on a copy beside it, which replaces it in one
        // step once complete: a full disk or a kill leaves the old INF.
        TReplacementFile replacement(infPath);
        CopyOldContent(infPath, replacement);
        // The stream is closed before the INI writes open the copy again by its path.
        replacement.CloseStream();
        WriteSections(replacement.TempPath());
        replacement.Commit();
    } catch (const EFileError&) {
        throw;
    } catch (const Exception& error) {
        throw EFileError("Cannot write file \"" + infPath + "\": " + error.what());
    }
    RegisterUninstall(infPath);
}

void TUninstallINF::WriteSections(const std::string& path) const {
    // Files and folders are written as plain line lists, not key=value pairs, matching how the
    // reader keeps whole lines of these sections.
    if (!files.Empty()) WriteIniSection(path, "Files", files);
    if (!folders.Empty()) WriteIniSection(path, "Folders", folders);

    auto ini = std::make_unique<win::TIniFile>(path);
    // All three General values are written even when empty; the Encoding record is written only
    // when set, and its absence means the system's ANSI code page.
    ini->WriteString("General", "ProgramName", programName);
    ini->WriteString("General", "AfterUninstall", afterUninstall);
    ini->WriteString("General", "AfterUninstallParamString", afterUninstallParams);
    if (!encoding.empty()) ini->WriteString("General", kInfEncodingKey, encoding);
    for (int i = 0; i < registryKeys.Count(); ++i) ini->WriteString("Registry", registryKeys[i], "*");
    for (int i = 0; i < registryValues.Count(); ++i) {
        // registryValues holds "key path=value name" lines: the name part is the key path and the
        // value part is the value name.
        std::string keyPath = registryValues.Names(i);
        ini->WriteString("Registry", keyPath, registryValues.Values(keyPath));
    }
    ini->WriteString("UninstallKey", uninstallKeyPath, "*");
    // Flushed here, before WriteUninstallInf commits the copy.
    FlushIniFile(std::move(ini));
}

std::string GetUninstallCommand(const std::string& productName) {
    if (productName.empty()) return std::string();
    std::string key = kUninstallRoot + productName;
    // Opened with KEY_READ only, so the lookup does not need write access to HKEY_LOCAL_MACHINE.
    win::TRegistry registry(HKEY_LOCAL_MACHINE, KEY_READ);
    if (!registry.KeyExists(key) || !registry.OpenKey(key, false)) return std::string();
    if (registry.ValueExists("SilentUninstall")) return registry.ReadString("SilentUninstall");
    if (registry.ValueExists("UninstallString")) return registry.ReadString("UninstallString");
    return std::string();
}

int32_t ChangeSharedUseCount(const std::string& path, int32_t delta) {
    // The lock is held until the function returns.
    const auto lock = LockSharedUseCounts();
    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(kSharedDllsKey, true)) throw Exception(std::string("Failed to create key ") + kSharedDllsKey);
    // A missing or non-DWORD value counts as 0. The uint32_t cast reads a stored DWORD above
    // INT32_MAX as a large positive number, and the next line caps the sum at INT32_MAX.
    int64_t count = registry.GetDataType(path) == REG_DWORD ? static_cast<uint32_t>(registry.ReadInteger(path)) : 0;
    count = std::min<int64_t>(count + delta, INT32_MAX);
    // A count of 1 with delta -1 gives 0, and the value is deleted. A missing value with delta -1
    // gives -1, which also returns 0 and deletes nothing.
    if (count <= 0) {
        if (registry.ValueExists(path)) registry.DeleteValue(path);
        return 0;
    }
    registry.WriteInteger(path, static_cast<int32_t>(count));
    return static_cast<int32_t>(count);
}

void CountUninstallerUser(const std::string& productName, const std::string& uninstallerPath) {
    // ChangeSharedUseCount takes the lock again on this thread, which the lock allows, so the
    // marker check, the count and the marker write form one step: two runs at once cannot both
    // count the product.
    const auto lock = LockSharedUseCounts();
    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    // The product key is opened without create, so a product with no registered entry is not
    // counted.
    if (productName.empty() || !registry.OpenKey(kUninstallRoot + productName, false)) return;
    if (registry.GetDataType(kUninstallerCountedValue) == REG_DWORD && registry.ReadInteger(kUninstallerCountedValue))
        return;
    ChangeSharedUseCount(uninstallerPath, 1);
    registry.WriteInteger(kUninstallerCountedValue, 1);
}

}  // namespace sx
