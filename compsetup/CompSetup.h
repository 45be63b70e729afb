// The component setup: the required components of a package, read from the
// component list (rules and format in CompSetupRules.h), and the manager
// that installs the missing ones from component packages (storage
// containers) found locally, in a folder the user points to, or downloaded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/StringList.h"
#include "base/win32/IniFile.h"
#include "compsetup/CompSetupRules.h"
#include "install/ovFileVersionWin.h"
#include "install/ovINFFilesWin.h"

namespace sx {

// One required file of a component.
class TCompSetupFile {
public:
    // value: the "FileN" value; the path is macro-expanded.
    explicit TCompSetupFile(const std::string& value);

    // Evaluated once by FilePresentByRules, then cached.
    bool IsPresent();

    bool Evaluated = false;
    bool Present = false;
    std::string Path;
    std::string Version;
};

// One component: a section of the component list.
class TCompSetupComponent {
public:
    // Reads the section's keys; raises what the INI reader raises.
    TCompSetupComponent(const win::TIniFile& ini, const std::string& section);
    TCompSetupComponent(const TCompSetupComponent&) = delete;
    TCompSetupComponent& operator=(const TCompSetupComponent&) = delete;

    // The first file that is not present makes the component missing;
    // cached from the first evaluation that looked at a file.
    bool IsMissing();
    // Overwrites the cached answer (after an installation attempt).
    void SetMissing(bool missing);
    // True when "OnDone.InfFile" is empty, else the INF's processing result.
    bool RunInf();
    // True when "OnDone.Command" is empty, else true only when the command
    // started and ended with exit code 0.
    bool RunCommand();

    TSetupInfFile InfProcessor;
    bool Evaluated = false;
    bool Missing = false;
    std::string Name;
    std::string Description;
    std::string WebAddress;
    std::string LocalAddress;
    int32_t WebSize = 0;
    std::string InfFile;
    std::string Param;
    std::string Command;
    std::vector<std::unique_ptr<TCompSetupFile>> Files;
    // Optional SHA-256 (64 hex digits) of the component package; empty when
    // the section has none.
    std::string WebSHA256;
};

class TDownloadThread;
class TLVDialogInfoOV;

// Result codes of the manager.
constexpr uint8_t kCompOk = 0;
constexpr uint8_t kCompCancelled = 1;      // cancelled, aborted, page written, or thread error
constexpr uint8_t kCompShortWrite = 2;     // a downloaded chunk was not written completely
constexpr uint8_t kCompCorrupted = 3;      // a local package could not be installed
constexpr uint8_t kCompDownloadFailed = 5;

// Answers of the need-download question.
constexpr int kAnswerCancel = 0;
constexpr int kAnswerDownload = 1;
constexpr int kAnswerManual = 2;
constexpr int kAnswerLocalFiles = 3;

class TCompSetupManager {
public:
    TCompSetupManager();
    ~TCompSetupManager();
    TCompSetupManager(const TCompSetupManager&) = delete;
    TCompSetupManager& operator=(const TCompSetupManager&) = delete;

    // Creates one component per name from the INI file, in order.
    bool LoadComponents(const std::string& iniFile, const TStringList& names);
    // The whole check; the outcome is in ResultCode.
    void Execute();
    bool AnyMissing();
    // Installs missing components from their packages: at their
    // "LocalAddress" (empty folder) or by that file name in folder.
    void ResolveLocalSetup(const std::string& folder);
    void SelectLocalFolder();
    // The automatic download: the download dialog and its worker.
    void PromptForDownload();
    // Writes the download instructions to the Desktop after asking.
    void WriteInstructionsPage();
    bool InstallFromPackage(TCompSetupComponent& component, const std::string& packagePath);
    bool RunCommands();

    // Handlers of the download dialog's buttons and of the worker's end.
    void StartDownload(TLVDialogInfoOV& model);
    void AbortDownload(TLVDialogInfoOV& model);
    void CloseDownload(TLVDialogInfoOV& model);
    // Worker side: downloads and installs every missing component in order,
    // stopping at the first failure.
    bool DownloadAll(TDownloadThread& thread);
    // Downloads url to target; the bytes written (0 when nothing could be
    // fetched). Every written target is reported through OnDownloadedFile.
    int32_t DownloadFile(TDownloadThread& thread, const std::string& url, const std::string& target,
                         int32_t expectedSize, const std::string& statusText);
    void ShowDownloadProgress(const std::string& line1, const std::string& line2, int position);

    // The file the instructions page goes to.
    static std::string InstructionsPagePath();

    std::unique_ptr<TDownloadThread> Thread;
    TLVDialogInfoOV* DialogInfo = nullptr;  // owned by PromptForDownload while it runs
    // The model of a dialog whose worker had not ended when the dialog did;
    // kept until the worker is gone.
    std::unique_ptr<TLVDialogInfoOV> ParkedDialogInfo;
    void* InetHandle = nullptr;
    std::string DownloadFolder;
    // Where downloaded packages go: a folder that only administrators may
    // change (the setup run's private folder); empty: the temporary folder.
    std::string PackageFolder;
    bool AnyMissingFlag = false;
    bool UserAborted = false;
    std::function<void(const std::string&)> OnDownloadedFile;
    uint8_t ResultCode = kCompOk;
    std::string ProductName;
    std::vector<std::unique_ptr<TCompSetupComponent>> Components;
    TStringList* TempNames = nullptr;
    TStringList* Targets = nullptr;

    // The questions and boxes the manager shows; each defaults to the real
    // dialog and may be replaced (tests answer them directly).
    // The need-download question: kAnswerCancel .. kAnswerLocalFiles.
    std::function<int(const std::string& question)> AskHowToProceed;
    // An error box (ShowError).
    std::function<void(const std::string& text)> ShowErrorText;
    // A Yes/No confirmation (Confirm).
    std::function<bool(const std::string& text)> ConfirmText;
    // The folder browser; true with folder set when one was chosen.
    std::function<bool(std::string& folder)> ChooseFolder;
    // The Abort/Retry/Ignore box of a file that cannot be written: IDABORT,
    // IDRETRY or IDIGNORE.
    std::function<int(const std::string& text)> AskWriteError;

private:
    // The package's SHA-256 matches the component's "WebSHA256" (or it has
    // none).
    static bool PackageDigestMatches(const TCompSetupComponent& component, const std::string& packagePath);
};

// The process-wide manager and the setup run's list of installed files (not
// owned; every file that InstallFromPackage writes is appended).
TCompSetupManager& CompSetupManager();
extern TStringList* InstalledFiles;

// Message formats of the manager (line breaks as stored two-character "\n").
std::string FormatCorruptedMessage(const std::string& name, const std::string& packagePath);
std::string FormatCannotWriteMessage(const std::string& path);

}  // namespace sx
