#include "install/ovUninstInt.h"

#include <memory>

#include "base/Exceptions.h"
#include "base/win32/IniFile.h"
#include "base/win32/Registry.h"
#include "install/ovUtilsWin.h"

namespace sx {

void TUninstallINF::RegisterUninstall(const std::string& infPath) {
    if (programName.empty()) return;
    std::string key = kUninstallRoot + programName;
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
    RegisterUninstall(infPath);
    if (!files.Empty()) WriteIniSection(infPath, "Files", files);
    if (!folders.Empty()) WriteIniSection(infPath, "Folders", folders);

    auto ini = std::make_unique<win::TIniFile>(infPath);
    ini->WriteString("General", "ProgramName", programName);
    ini->WriteString("General", "AfterUninstall", afterUninstall);
    ini->WriteString("General", "AfterUninstallParamString", afterUninstallParams);
    if (!encoding.empty()) ini->WriteString("General", kInfEncodingKey, encoding);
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
