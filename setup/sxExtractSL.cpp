/*
 * Builds the full run of one setup on top of the base extractor. The constructor ties the setup
 * INF to the uninstall record, and ReadPackage loads the dialogs and client libraries. Run drives
 * RunStages (password, license, uninstall preparation, removal of old products, target folder,
 * extraction, components, setup INF, signatures, command) and then always cleans up, writes the
 * uninstall record and cache and shows the final notice. The per-file overrides feed
 * ExtractedFiles, DivertedFiles, LockedFiles and the uninstall record, which the finishing stages
 * read later. Every client event can abort the run by raising EAbort.
 */
#include "setup/sxExtractSL.h"

#include <shellapi.h>

#include "base/FileSystem.h"
#include "base/win32/Registry.h"
#include "dialogs/sxDialogObj.h"
#include "dialogs/sxDialogs.h"
#include "dialogs/sxDialogsSL.h"
#include "install/ovUninstEncoding.h"
#include "install/ovUtilsWin.h"
#include "common/sxLog.h"

namespace sx {

TSXExtractorSL::TSXExtractorSL()
    : ClientDll(std::make_unique<TClientDll>()),
      Uninstall(std::make_unique<TUninstallINF>()),
      SetupInf(std::make_unique<TSetupInfFile>()),
      ExtractedFiles(std::make_unique<TStringList>()),
      DivertedFiles(std::make_unique<TStringList>()),
      LockedFiles(std::make_unique<TStringList>()) {
    TempFiles = std::make_unique<TStringList>();
    // Folders and files that the setup INF creates are then recorded for uninstall as well.
    SetupInf->SetRecorder(Uninstall.get());
}

TSXExtractorSL::~TSXExtractorSL() {
    // The member objects are released first, so nothing still uses the libraries when they are
    // freed below.
    SetupInf.reset();
    ClientDll.reset();
    TempFiles.reset();
    Uninstall.reset();
    DivertedFiles.reset();
    LockedFiles.reset();
    ExtractedFiles.reset();
    if (DialogsLoaded) {
        ::FreeLibrary(DialogInstance);
        // The dialogs DLL is freed before it is deleted, because Windows will not delete a loaded
        // module. Dialog lookups fall back to the program's own module.
        DialogInstance = ::GetModuleHandleA(nullptr);
        fs::RemoveFile(DialogsDllPath);
    }
    if (!ClientDllPath.empty()) fs::RemoveFile(ClientDllPath);
    // Released last, once the libraries inside the private folder have been removed.
    PrivateFolder.reset();
}

std::string TSXExtractorSL::PrivateTempDir() {
    // The folder is made only on the first call, so later calls return the same path.
    if (!PrivateFolder) PrivateFolder = std::make_unique<win::TPrivateFolder>(GetTempDir());
    return PrivateFolder->Path();
}

// --- Reading and welcome ----------------------------------------------------

bool TSXExtractorSL::ReadPackage(TStream& stream) {
    if (!TSXExtractor::ReadPackage(stream)) return false;
    std::string library;  // the library file being prepared
    try {
        if (Header->HasFlag(0, kFlag1DialogsLibrary)) {
            // Named in the temporary folder should the run's own folder in it
            // not be made.
            library = GetTempDir() + "ResLib.Dll";
            library = DialogsDllPath = PrivateTempDir() + "ResLib.Dll";
            // The DLL is listed for deletion at the end of the run even though the destructor also
            // removes it.
            TempFiles->Add(DialogsDllPath);
            DecodeResourceToFile(SourceModule, kDialogsResource, DialogsDllPath);
            HMODULE loaded = ::LoadLibraryExA(DialogsDllPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            // The library is loaded as a data file, which gives resources only and runs no code
            // from it.
            if (!loaded) return LibraryFailed(library);
            DialogInstance = loaded;
            DialogsLoaded = true;
        }
        if (Header->HasFlag(1, kFlag2ClientLibrary)) {
            // As for the dialogs library, the path is set before PrivateTempDir, so a failure
            // there still has a path to report.
            library = GetTempDir() + "ovseClient.Dll";
            library = ClientDllPath = PrivateTempDir() + "ovseClient.Dll";
            DecodeResourceToFile(SourceModule, kClientResource, ClientDllPath);
            if (!ClientDll->Load(ClientDllPath)) return LibraryFailed(library);
        }
    } catch (const EAbort&) {
        // Passed on so that an abort is never reported as a library failure.
        throw;
    } catch (const Exception&) {
        return LibraryFailed(library);
    }
    return true;
}

bool TSXExtractorSL::LibraryFailed(const std::string& path) {
    // The path goes in after the line breaks are expanded, as in
    // CannotWriteMessage.
    const std::string message = ReplaceAll(ExpandLineBreaks(kLibraryFailed), "%s", path);
    // In silent mode, severity 8 makes AddLogEntry raise EAbort, so the message box is shown only
    // in an interactive run.
    if (Silent) AddLogEntry(8, "Initialization Code 258", message);
    ::MessageBoxA(nullptr, message.c_str(), kErrorCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return false;
}

bool TSXExtractorSL::Welcome() {
    auto substitute = [this](const std::string& text) {
        return ReplaceAll(ReplaceAll(text, "<ProductName>", GetText(kTextProductName)), "<SetupName>",
                          GetText(kTextSetupName));
    };
    std::string text = substitute(ExpandLineBreaks(GetText(kTextWelcome)));
    std::string caption = substitute(GetText(kTextWelcomeCaption));
    // An empty welcome text skips the stage and counts as a yes.
    if (text.empty()) return true;
    if (Silent) {
        // Severity 0 only logs the text, so a silent run goes on.
        AddLogEntry(0, "Welcome Message Code 262", text);
        return true;
    }
    return ShowConfirmDlg(caption, text, GetText(kTextYes), GetText(kTextNo));
}

// --- The run sequence -------------------------------------------------------

bool TSXExtractorSL::RunStages() {
    Event(TClientEvent::BeforeExecute);
    Event(TClientEvent::BeforeGetPassword);
    if (!GetPassword()) return false;
    Event(TClientEvent::AfterGetPassword);
    if (!AcceptLicense() || !PrepareUninstall() || !RemoveExistingProducts()) return false;
    // The client library is given the current folder before the event, so that it can read it or
    // replace it.
    ClientDll->SetFolder(TargetFolder);
    Event(TClientEvent::BeforeGetTargetFolder);
    std::string fromClient = ClientDll->Folder();
    // A folder set by the client wins, and the folder stage is then skipped.
    if (!fromClient.empty()) {
        TargetFolder = fromClient;
    } else if (!GetTargetFolder()) {
        return false;
    }
    Event(TClientEvent::AfterGetTargetFolder);
    Event(TClientEvent::BeforeExtractFiles);
    if (!RunExtraction()) return false;
    Event(TClientEvent::AfterExtractFiles);
    if (!CheckComponents() || !ProcessSetupInf() || !RegisterSignatures()) return false;
    if (!ExecuteCommand()) return false;
    Event(TClientEvent::AfterExecute);
    return true;
}

bool TSXExtractorSL::Run() {
    // The cleanup and finishing steps below run whatever RunStages returned, including when it
    // returned false.
    bool result = RunStages();
    Event(TClientEvent::BeforeDeleteTempFiles);
    DeleteTempFiles();
    Event(TClientEvent::AfterDeleteTempFiles);
    Event(TClientEvent::BeforeTerminate);
    // The uninstall record is written only after a successful run, and only when the package asks
    // for it. A failure turns the result into aborted.
    if (result && Header->HasFlag(1, kFlag2WriteUninstall)) result = WriteUninstall();
    // The setup is cached even after an aborted run.
    if (Header->CacheSetup != 0) CopySetupToCache();
    if (Header->HasFlag(1, kFlag2NoFinalMessage)) return result;
    ShowNotice(kInformationCaption, "Setup Message Code 261", result ? kSetupCompleted : kSetupAborted);
    return result;
}

bool TSXExtractorSL::WriteUninstall() {
    try {
        WriteUninstallRecord();
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const EFileError&) {
        // A file error names the uninstall file; any other Exception comes from the registry.
        return ReportFailure(CannotWriteMessage(UninstallFile));
    } catch (const Exception& error) {
        return ReportFailure(error.what());  // the registry refused the entry
    }
}

bool TSXExtractorSL::ReportFailure(const std::string& text) {
    if (Silent) AddLogEntry(8, "Setup Extract Files Code 261", text);
    ::MessageBoxA(nullptr, text.c_str(), kErrorCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return false;
}

void TSXExtractorSL::ShowNotice(const std::string& caption, const std::string& logCaption, const std::string& text) {
    if (Silent)
        AddLogEntry(0, logCaption, text);
    else
        ShowMessageDlg(caption, ExpandLineBreaks(text), GetText(kTextOk));
}

// --- Early stages -------------------------------------------------------------

bool TSXExtractorSL::AcceptLicense() {
    Event(TClientEvent::BeforeAcceptLicense);
    const std::string& agreement = GetText(kTextLicense);
    bool result = true;
    if (!agreement.empty()) {
        if (Silent)
            AddLogEntry(0, "Accept License Code 263", "License Accepted");
        else
            result = ShowLicenseDlg(ExpandLineBreaks(agreement));
    }
    Event(TClientEvent::AfterAcceptLicense);
    return result;
}

bool TSXExtractorSL::PrepareUninstall() {
    if (!Header->HasFlag(1, kFlag2WriteUninstall)) return true;
    Uninstall->programName = GetText(kTextProductName);
    Uninstall->encoding = EncodingOfThisProcess();
    Uninstall->iconEntry = Header->UninstallIcon;
    Uninstall->afterUninstall = ExpandPathMacros(Header->AfterUninstall);
    Uninstall->afterUninstallParams = ExpandPathMacros(Header->AfterUninstallParamString);
    // For example, product "Foo" with uninstall folder "C:\U" gives "C:\U\Foo.del".
    UninstallFile = JoinPath(ExpandPathMacros(Header->UninstallFolder), GetText(kTextProductName) + ".del");
    return true;
}

bool TSXExtractorSL::RemoveExistingProducts() {
    for (int i = 0; i < Header->RemoveProducts.Count(); ++i) {
        std::string product = ReplaceAll(Header->RemoveProducts[i], "<ProductName>", GetText(kTextProductName));
        // An empty command means the product is not installed, so no question is asked.
        std::string command = GetUninstallCommand(product);
        if (!command.empty()) {
            std::string question = "Do you want setup to remove existing " + product +
                                   " from your system before continue? (recommended)";
            // In silent mode this entry raises EAbort, so a silent run ends when an older product
            // is found.
            if (Silent) AddLogEntry(8, "Setup Message Code 262", question);
            if (ShowConfirmDlg(GetText(kTextSetupName), question, GetText(kTextYes), GetText(kTextNo))) {
                // Pending messages are handled before the uninstaller starts, and again after each
                // product, so the window stays responsive.
                PumpMessage();
                RunAndWait("", command, SW_SHOWNORMAL, false, nullptr);
            }
        }
        PumpMessage();
    }
    return true;
}

bool TSXExtractorSL::GetTargetFolder() {
    if (Options.hasTargetFolder) {
        // The folder of the command line wins over the default folder and
        // takes the place of the folder browser; a relative one starts in
        // the current folder, as the administrator who typed it expects.
        char full[MAX_PATH + 1] = {};
        DWORD length = ::GetFullPathNameA(Options.targetFolder.c_str(), MAX_PATH, full, nullptr);
        // GetFullPathNameA returns the size it needs when the buffer is too small, so any length
        // above MAX_PATH keeps the folder as it was typed.
        TargetFolder = length > 0 && length <= MAX_PATH ? std::string(full, length) : Options.targetFolder;
        ForceDirectories(TargetFolder);
        return true;
    }
    if (Header->HasFlag(0, kFlag1UseDefaultFolder)) {
        TargetFolder = ExpandPathMacros(Header->DefaultFolder);
        // A folder without a drive letter is taken from the setup program's folder, so "Tools"
        // becomes GetThisDir() plus "Tools".
        if (TargetFolder.find(':') == std::string::npos) TargetFolder = JoinPath(GetThisDir(), TargetFolder);
        ForceDirectories(TargetFolder);
    }
    return TSXExtractor::GetTargetFolder();
}

// --- Per-file steps -----------------------------------------------------------

std::string TSXExtractorSL::FolderOf(const TFileInfo& record) const {
    // FolderIndex -1, or a package with no folder list, means the file goes to TargetFolder.
    if (Header->Folders.Empty() || record.FolderIndex == -1) return std::string();
    return Header->Folders[record.FolderIndex];
}

std::string TSXExtractorSL::GetTargetPath(int index) {
    const TFileInfo& record = *Header->Files[static_cast<size_t>(index)];
    std::string folder = FolderOf(record);
    return JoinPath(folder.empty() ? TargetFolder : folder, record.Name);
}

bool TSXExtractorSL::PrepareFile(std::string& path, const TFileInfo& record) {
    // The client library may veto or rename the file through path. A false return skips the file.
    if (Header->HasFlag(1, kFlag2ClientLibrary) && !ClientDll->FileNameHook(path)) return false;
    std::string folder = FolderOf(record);
    // Only files with a folder of their own are recorded, through mask bit FolderIndex % 32. For
    // example, folder 33 uses bit 1.
    bool recorded = !folder.empty() && (Header->UninstallFolderMask >> (record.FolderIndex % 32)) & 1u;
    if (folder.empty()) folder = TargetFolder;
    // Consecutive files in the same folder skip directory creation.
    if (folder == EnsuredFolder) return true;
    // Folders are recorded for uninstall only when their mask bit is set. A folder that cannot be
    // made aborts the run, unless it is empty.
    if (!ForceDirectories(folder, recorded ? &Uninstall->folders : nullptr) && !folder.empty()) throw EAbort();
    EnsuredFolder = folder;
    return true;
}

void TSXExtractorSL::FreeTarget(std::string& path) { DeleteOrDefer(path, DivertedFiles.get(), LockedFiles.get()); }

void TSXExtractorSL::FileExtracted(const std::string& path, const TFileInfo& record) {
    // Files without a folder of their own use mask bit 31.
    int bit = record.FolderIndex == -1 ? 31 : record.FolderIndex % 32;
    if (!Header->Folders.Empty() && ((Header->UninstallFolderMask >> bit) & 1u)) Uninstall->files.Add(path);
    // Sets the same package time on both timestamps passed, with 0 for the one in between.
    if (Header->StampFileTimes != 0) SetFileTimes(path, Header->FileTime, 0, Header->FileTime);
    // Every extracted file is kept for the signature and component stages.
    ExtractedFiles->Add(path);
}

// --- Finishing stages ---------------------------------------------------------

bool TSXExtractorSL::CheckComponents() { return true; }

bool TSXExtractorSL::ProcessSetupInf() {
    if (Header->SetupInfIndex == -1) return true;
    return SetupInf->Process(GetTargetPath(Header->SetupInfIndex));
}

bool TSXExtractorSL::ExecuteCommand() {
    Event(TClientEvent::BeforeExecuteCommand);
    if (!DivertedFiles->Empty()) {
        // When files were diverted, replacement is scheduled for the restart and the run-after
        // command is skipped.
        SchedulePendingOperations(*DivertedFiles, LockedFiles.get());
        ShowNotice(kInformationCaption, "Locked Files Code 260", kLockedFilesNotice);
    } else if (Header->HasFlag(0, kFlag1RunAfterExtract)) {
        std::string program = ExpandPathMacros(Header->Command);
        std::string parameters = ExpandPathMacros(Header->CommandParams);
        // The command either runs and is waited for, or is started through the shell without
        // waiting.
        if (Header->HasFlag(0, kFlag1WaitForCommand))
            RunAndWait(program, parameters, SW_SHOWNORMAL, false, nullptr);
        else
            ::ShellExecuteA(nullptr, "open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    }
    Event(TClientEvent::AfterExecuteCommand);
    return true;
}

bool TSXExtractorSL::DeleteTempFiles() {
    Event(TClientEvent::BeforeDeleteTempFiles);
    // Files extracted into the package's temporary folder are added to the files deleted at the
    // end.
    if (Header->HasFlag(0, kFlag1DeleteTempFolder) && Header->TempFolderIndex != -1) {
        for (size_t i = 0; i < Header->Files.size(); ++i)
            if (Header->Files[i]->FolderIndex == Header->TempFolderIndex)
                TempFiles->Add(GetTargetPath(static_cast<int>(i)));
    }
    for (int i = 0; i < TempFiles->Count(); ++i) fs::RemoveFile((*TempFiles)[i]);
    Event(TClientEvent::AfterDeleteTempFiles);
    return true;
}

bool TSXExtractorSL::CopySetupToCache() {
    if (SourceFile.empty()) SourceFile = fs::ProgramPath();
    // Only a setup program ending in ".exe", in any letter case, is cached. For example,
    // "SETUP.EXE" qualifies, while a shorter name compares as empty.
    if (LowerCase(SourceFile.size() >= 4 ? SourceFile.substr(SourceFile.size() - 4) : "") != ".exe") return true;
    try {
        Header->CachePath = ExpandPathMacros(ReplaceAll(Header->CachePath, "<ProductName>", GetText(kTextProductName)));
        Header->CacheKey = ReplaceAll(Header->CacheKey, "<ProductName>", GetText(kTextProductName));
        ForceDirectories(ExtractFileDir(Header->CachePath));
        // FALSE lets the copy overwrite an earlier cached copy.
        if (::CopyFileA(SourceFile.c_str(), Header->CachePath.c_str(), FALSE)) {
            SetFileTimes(Header->CachePath, Header->FileTime, 0, Header->FileTime);
            win::TRegistry registry(HKEY_CURRENT_USER);
            // The path goes into the key's default value under HKEY_CURRENT_USER, and the key is
            // created if it is missing.
            if (registry.OpenKey(Header->CacheKey, true)) registry.WriteString("", Header->CachePath);
        }
    } catch (const Exception&) {
        // The cache is a convenience: it never fails the run.
    }
    return true;
}

}  // namespace sx
