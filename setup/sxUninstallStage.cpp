// The uninstall stage of the setup run: the shared uninstaller, the values
// of the product's entry in the list of installed programs, the uninstall
// record, and the count of the uninstaller's users.
#include "setup/sxUninstallStage.h"

#include <algorithm>
#include <cstdio>

#include "base/FileSystem.h"
#include "common/sxLog.h"
#include "install/ovFileVersionWin.h"
#include "install/ovUninstInt.h"
#include "install/ovUtilsWin.h"
#include "setup/sxExtractSL.h"

namespace sx {

namespace {

// The sum of the sizes of the files that are there, in whole KiB.
int64_t InstalledKiB(const TStringList& files) {
    int64_t bytes = 0;
    for (int i = 0; i < files.Count(); ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExA(files[i].c_str(), GetFileExInfoStandard, &data)) continue;
        bytes += (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return (bytes + 1023) / 1024;
}

std::string Today() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

}  // namespace

TUninstallerPlacement PlaceUninstaller(HMODULE module, const std::string& target) {
    if (!::FindResourceA(module, kUninstallerResource, RT_RCDATA)) return TUninstallerPlacement::NoResource;
    const std::string folder = ExtractFileDir(target);
    if (!ForceDirectories(folder)) throw Exception("Cannot create the folder " + folder);
    const std::string temporary = MakeTempFileName(folder);
    try {
        DecodeResourceToFile(module, kUninstallerResource, temporary);
    } catch (...) {
        fs::RemoveFile(temporary);
        throw;
    }
    if (fs::FileExists(target) && CompareVersions(ReadFileVersion(target), ReadFileVersion(temporary)) >= 0) {
        fs::RemoveFile(temporary);
        return TUninstallerPlacement::KeptExisting;
    }
    if (::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return TUninstallerPlacement::Placed;
    if (fs::FileExists(target)) {
        TStringList sources, targets;
        sources.Add(temporary);
        targets.Add(target);
        SchedulePendingOperations(sources, &targets);
        return TUninstallerPlacement::AtRestart;
    }
    fs::RemoveFile(temporary);
    throw Exception("Cannot write " + target);
}

void TSXExtractorSL::CompleteUninstallRecord(const std::string& uninstallerPath) {
    const std::string self = SourceFile.empty() ? fs::ProgramPath() : SourceFile;
    Uninstall->displayVersion = ReadVersionString(self, "ProductVersion");
    Uninstall->publisher = ReadVersionString(self, "CompanyName");
    Uninstall->installLocation = TargetFolder.size() > 3 ? StripTrailingBackslash(TargetFolder) : TargetFolder;
    if (!Uninstall->iconEntry.empty())
        Uninstall->displayIcon = ExpandPathMacros(Uninstall->iconEntry);
    else if (fs::FileExists(uninstallerPath))
        Uninstall->displayIcon = uninstallerPath;
    Uninstall->installDate = Today();
    Uninstall->estimatedSizeKb = InstalledKiB(*ExtractedFiles);
}

void TSXExtractorSL::WriteUninstallRecord() {
    const std::string uninstaller = ExpandPathMacros(kUninstallerPath);
    std::string problem;
    try {
        PlaceUninstaller(SourceModule, uninstaller);
    } catch (const Exception& error) {
        problem = error.what();
    }
    CompleteUninstallRecord(uninstaller);
    Uninstall->WriteUninstallInf(UninstallFile);
    if (fs::FileExists(uninstaller)) {
        // A product removed earlier in this session may have left the
        // uninstaller and its folder to be deleted at the restart.
        TStringList keep;
        keep.Add(uninstaller);
        keep.Add(ExtractFileDir(uninstaller));
        CancelPendingDeletions(keep);
        CountUninstallerUser(Uninstall->programName, uninstaller);
    }
    if (problem.empty()) return;
    const std::string message = "The uninstaller could not be installed:\r\n" + uninstaller + "\r\n" + problem;
    if (!Silent) {
        ShowErrorMessage(message);
        return;
    }
    // As every error of a silent run, it ends the run (the record is written).
    AppendLogEntry(8, "Setup Uninstaller Code 269", message);
    throw EAbort();
}

}  // namespace sx
