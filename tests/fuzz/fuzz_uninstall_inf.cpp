// Fuzzes what the uninstaller reads from outside: the uninstall INF (and the
// guard rails over every path and key it names) and its command line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/sxCommandLine.h"
#include "install/ovUninstGuard.h"
#include "install/ovUninstInf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A wrong command line is reported, never taken: a sound one names a file.
    const sx::TUninstallOptions command = sx::ParseUninstallCommandLine(text);
    if (command.error.empty() && (command.infPath.empty() || command.infPath.size() > text.size())) __builtin_trap();

    sx::TRemovalGuard guard;
    guard.protectedFolders = {"C:\\Windows", "C:\\Program Files"};
    try {
        const sx::TUninstallPlan plan = sx::ParseUninstallInf(text);
        if (plan.programName.empty()) __builtin_trap();
        for (const std::string& file : plan.files) guard.CheckFile(file);
        for (const std::string& folder : plan.folders) guard.CheckFolder(folder);
        for (const sx::TRegistryRemoval& entry : plan.registry) {
            if (entry.root.size() + entry.key.size() > text.size()) __builtin_trap();
            sx::IsProtectedRegistryKey(entry.root, entry.key);
        }
        for (const std::string& key : plan.uninstallKeys) sx::IsProductUninstallKey(key);
    } catch (const sx::EUninstallInfError&) {
        // A damaged INF is refused, not a fault.
    }
    return 0;
}
