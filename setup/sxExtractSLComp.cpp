#include "setup/sxExtractSLComp.h"

#include "base/FileSystem.h"
#include "compsetup/CompSetup.h"
#include "install/ovUtils.h"

namespace sx {

bool TSXExtractorSLComp::CheckComponents() {
    if (Header->Components.Empty()) return true;
    // The list decides what runs elevated (OnDone commands) and the
    // downloaded packages are installed from: both live in the private
    // folder.
    const std::string privateFolder = PrivateTempDir();
    TCompSetupManager& manager = CompSetupManager();
    InstalledFiles = ExtractedFiles.get();
    manager.TempNames = DivertedFiles.get();
    manager.Targets = LockedFiles.get();
    manager.ProductName = GetText(1);
    manager.OnDownloadedFile = [this](const std::string& path) { AddTempFile(path); };
    manager.PackageFolder = privateFolder;
    // The manager lives for the process, the lists only for this run.
    struct Unbind {
        TCompSetupManager& manager;
        ~Unbind() {
            InstalledFiles = nullptr;
            manager.TempNames = nullptr;
            manager.Targets = nullptr;
            manager.OnDownloadedFile = nullptr;
            manager.PackageFolder.clear();
        }
    } unbind{manager};

    const std::string listFile = MakeTempFileName(privateFolder);
    bool loaded = false;
    try {
        Header->ComponentList.SaveToFile(listFile);
        loaded = manager.LoadComponents(listFile, Header->Components);
    } catch (...) {
        fs::RemoveFile(listFile);
        throw;
    }
    fs::RemoveFile(listFile);
    if (!loaded) return false;
    manager.Execute();
    return manager.ResultCode == kCompOk;
}

}  // namespace sx
