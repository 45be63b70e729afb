#include "install/ovUninstInt.h"

#include <memory>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/ReplacementFile.h"
#include "base/Stream.h"
#include "base/win32/IniFile.h"
#include "base/win32/Registry.h"
#include "install/ovUtilsWin.h"

namespace sx {

namespace {

std::string UninstallKeyOf(const std::string& programName) { return kUninstallRoot + programName; }

// Gives the replacement the old file's content, so that the sections the
// setup does not write are kept.
void CopyOldContent(const std::string& path, TReplacementFile& replacement) {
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
    std::string uninstaller = QuoteProgramPath(ExpandPathMacros(kUninstallerPath));
    std::string inf = QuoteProgramPath(infPath);

    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(key, true)) throw Exception("Failed to create key " + uninstallKeyPath);
    registry.WriteString("DisplayName", programName);
    registry.WriteString("UninstallString", uninstaller + " " + inf);
    registry.WriteString("SilentUninstall", uninstaller + " /silent " + inf);
    registry.CloseKey();

    if (!registry.OpenKey(kUninstallIconsKey, true))
        throw Exception(std::string("Failed to create key HKEY_LOCAL_MACHINE\\") + kUninstallIconsKey);
    if (!iconEntry.empty()) registry.WriteString(programName, iconEntry);
    registry.CloseKey();
}

void TUninstallINF::WriteUninstallInf(const std::string& infPath) {
    if (!programName.empty()) uninstallKeyPath = "HKEY_LOCAL_MACHINE\\" + UninstallKeyOf(programName);
    try {
        // The INF is built on a copy beside it, which replaces it in one
        // step once complete: a full disk or a kill leaves the old INF.
        TReplacementFile replacement(infPath);
        CopyOldContent(infPath, replacement);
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
    if (!files.Empty()) WriteIniSection(path, "Files", files);
    if (!folders.Empty()) WriteIniSection(path, "Folders", folders);

    auto ini = std::make_unique<win::TIniFile>(path);
    ini->WriteString("General", "ProgramName", programName);
    ini->WriteString("General", "AfterUninstall", afterUninstall);
    ini->WriteString("General", "AfterUninstallParamString", afterUninstallParams);
    for (int i = 0; i < registryKeys.Count(); ++i) ini->WriteString("Registry", registryKeys[i], "*");
    for (int i = 0; i < registryValues.Count(); ++i) {
        std::string keyPath = registryValues.Names(i);
        ini->WriteString("Registry", keyPath, registryValues.Values(keyPath));
    }
    ini->WriteString("UninstallKey", uninstallKeyPath, "*");
    FlushIniFile(std::move(ini));
}

std::string GetUninstallCommand(const std::string& productName) {
    if (productName.empty()) return std::string();
    std::string key = kUninstallRoot + productName;
    win::TRegistry registry(HKEY_LOCAL_MACHINE, KEY_READ);
    if (!registry.KeyExists(key) || !registry.OpenKey(key, false)) return std::string();
    if (registry.ValueExists("SilentUninstall")) return registry.ReadString("SilentUninstall");
    if (registry.ValueExists("UninstallString")) return registry.ReadString("UninstallString");
    return std::string();
}

}  // namespace sx
