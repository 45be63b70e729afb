// The extractor with the header extension, the client and dialogs
// libraries, the uninstall record, the early and finishing stages and the
// run sequence.
#pragma once

#include <memory>
#include <string>

#include "base/StringList.h"
#include "base/win32/PrivateFolder.h"
#include "install/ovINFFilesWin.h"
#include "install/ovUninstInt.h"
#include "setup/sxClientDll.h"
#include "setup/sxExtract.h"

namespace sx {

constexpr const char* kSetupCompleted = "Setup completed.";
constexpr const char* kSetupAborted = "Setup aborted.";
constexpr const char* kInformationCaption = "Information";
constexpr const char* kLockedFilesNotice =
    "Files were extracted successfully.\\n\\nSome files are locked by system, they will \\nbe updated after you "
    "restart your machine.\\n";
// Why the run cannot start when a library of the package cannot be put into
// the temporary folder and loaded from there; %s is its path.
constexpr const char* kLibraryFailed =
    "Setup cannot write or load its library file:\\n\"%s\"\\n\\nPlease make sure that the temporary folder (TEMP) "
    "exists, has free space and has a name that this setup program can use.";

class TSXExtractorSL : public TSXExtractor {
public:
    TSXExtractorSL();
    ~TSXExtractorSL() override;

    bool PrepareFile(std::string& path, const TFileInfo& record) override;
    void FreeTarget(std::string& path) override;
    void FileExtracted(const std::string& path, const TFileInfo& record) override;
    std::string GetTargetPath(int index) override;
    bool ReadPackage(TStream& stream) override;
    bool Welcome() override;
    bool GetTargetFolder() override;

    virtual bool Run();
    virtual bool ExecuteCommand();
    virtual bool DeleteTempFiles();
    virtual bool AcceptLicense();
    virtual bool ProcessSetupInf();
    virtual bool PrepareUninstall();
    virtual bool RemoveExistingProducts();
    virtual bool CheckComponents();

    bool CopySetupToCache();
    bool RegisterSignatures();
    // The uninstall stage of a successful run: puts the shared uninstaller
    // in place, completes and writes the uninstall record and counts the
    // product as a user of the uninstaller (sxUninstallStage.cpp).
    void WriteUninstallRecord();
    // The run's private folder (created on first use, with a trailing
    // backslash): what the run writes and later loads or runs goes there,
    // not into the user's temporary folder where other programs of the user
    // could replace it. Raises Exception when it cannot be created.
    std::string PrivateTempDir();

    std::unique_ptr<TStringList> TempFiles;
    std::string ClientDllPath;
    std::string DialogsDllPath;
    std::string UninstallFile;
    bool DialogsLoaded = false;
    std::unique_ptr<TClientDll> ClientDll;
    std::unique_ptr<TUninstallINF> Uninstall;
    std::unique_ptr<TSetupInfFile> SetupInf;
    std::unique_ptr<TStringList> ExtractedFiles;
    std::unique_ptr<TStringList> DivertedFiles;
    std::unique_ptr<TStringList> LockedFiles;
    std::unique_ptr<win::TPrivateFolder> PrivateFolder;

protected:
    // Fires a client-library event; a false answer raises EAbort.
    void Event(TClientEvent event) { ClientDll->FireEvent(event); }
    // The folder of a file record, empty when it has none of its own.
    std::string FolderOf(const TFileInfo& record) const;
    // The early and middle steps of the run; false ends it as aborted.
    bool RunStages();
    void ShowNotice(const std::string& caption, const std::string& logCaption, const std::string& text);
    // Reports a library that could not be prepared; returns false.
    bool LibraryFailed(const std::string& path);
    // The values of the entry in the list of installed programs that the
    // run knows: version and publisher, folder, icon, date and size.
    void CompleteUninstallRecord(const std::string& uninstallerPath);
    // Reports a file of a finishing stage that could not be written (text
    // with its line breaks expanded): logged as an error in silent mode,
    // which ends the run; otherwise shown in an error box. Returns false.
    bool ReportFailure(const std::string& text);
    // Writes the uninstall INF and registers the product; false (reported)
    // when that fails.
    bool WriteUninstall();
};

}  // namespace sx
