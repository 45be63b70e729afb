/*
 * Carries one uninstall run through fixed steps. Execute calls ReadCommand, ReadPlan and Confirm,
 * and each of these ends the run by returning false after reporting on its own; Remove and
 * ReportOutcome follow. The plan from the INF and the removal object are shared between the steps.
 * removal_ is set only once Remove starts, which is how a failure tells whether nothing was
 * removed. Every failure and outcome is added to the log with a severity, and dialogs appear only
 * outside silent mode.
 */
#include "uninst/ovUninstRun.h"

#include <windows.h>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "common/sxLog.h"
#include "dialogs/sxDialogs.h"
#include "install/ovUninstEncoding.h"
#include "install/ovUninstInt.h"
#include "install/ovUtilsWin.h"
#include "uninst/ovUninstDlg.h"

namespace sx {

namespace {

constexpr const char* kFailureCaption = "Uninstall Error Code 264";
constexpr const char* kItemCaption = "Uninstall Item Code 265";
constexpr const char* kRestartCaption = "Uninstall Restart Code 266";
constexpr const char* kKeptCaption = "Uninstall Kept Code 267";
constexpr const char* kMessageCaption = "Uninstall Message Code 268";
constexpr const char* kUsage = "Usage: ovUninst.exe [/silent] [/LOG=PATH] UNINSTALL-INFORMATION-FILE";
constexpr const char* kNothingRemoved = "\r\n\r\nNothing was removed.";

// The progress dialog stays up at least this long, so that it is seen.
constexpr DWORD kMinimumProgressMs = 1000;
// How long the dialog stays at 100% before it closes.
constexpr int32_t kFinalDisplayMs = 300;

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 2] = {};
    char* name = nullptr;
    // If the call fails or returns a length that does not fit the buffer, the path is used as
    // given.
    DWORD length = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, &name);
    return (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : path;
}

std::string ReadInfText(const std::string& path) {
    TFileStream file(path, fs::OpenMode::Read);
    const int64_t size = file.Size();
    // The size is checked before allocating, so an oversized file is refused without being read.
    // An empty file gives empty text for the parser.
    if (size > static_cast<int64_t>(kMaxUninstallInfSize)) throw EUninstallInfError("the file is too large");
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0) file.ReadBuffer(&text[0], static_cast<int32_t>(size));
    return text;
}

}  // namespace

TUninstallRun::TUninstallRun(const std::string& commandLine) : commandLine_(commandLine) {}

std::string TUninstallRun::Caption() const { return "Uninstall " + plan_.programName; }

// Every outcome is logged, with dialogs too (so the exit code tells it);
// the log is written in silent mode only.
void TUninstallRun::Fail(const std::string& text) {
    AppendLogEntry(kSeverityError, kFailureCaption, text);
    if (!Silent) ShowErrorMessage(text);
}

void TUninstallRun::Execute() {
    try {
        if (!ReadCommand() || !ReadPlan() || !Confirm()) return;
        Remove();
        ReportOutcome();
    } catch (const std::exception& error) {
        // Anything the system refused beyond the entries (a registry or
        // file error): reported, never left to end the program unseen.
        Fail(std::string(error.what()) + (removal_ ? "" : kNothingRemoved));
    }
}

bool TUninstallRun::ReadCommand() {
    command_ = ParseUninstallCommandLine(commandLine_);
    // /silent and /LOG= count also when something else is wrong.
    Silent = command_.silent;
    logPath_ = command_.logFile.empty() ? DefaultLogFileName(fs::ProgramPath()) : command_.logFile;
    if (command_.error.empty()) return true;
    Fail("The command line is wrong. " + command_.error + "\r\n\r\n" + kUsage);
    return false;
}

bool TUninstallRun::ReadPlan() {
    // A relative INF path is resolved against the current folder, and the result is stored back
    // into command_ so that the removal gets the full path.
    const std::string inf = FullPath(command_.infPath);
    if (!fs::FileExists(inf)) {
        Fail("The uninstall information file is missing:\r\n" + inf + kNothingRemoved);
        return false;
    }
    std::string text;
    try {
        text = ReadInfText(inf);
        plan_ = ParseUninstallInf(text);
    } catch (const Exception& error) {
        Fail("The uninstall information file is damaged (" + std::string(error.what()) + "):\r\n" + inf +
             kNothingRemoved);
        return false;
    }
    // Its structure is ASCII, so the encoding record is read before the
    // names are converted.
    try {
        const std::string converted = UninstallInfTextIn(text, plan_, win::ActiveCodePage());
        // The INF is parsed again only when the conversion changed the text; otherwise the first
        // parse stands.
        if (converted != text) plan_ = ParseUninstallInf(converted);
    } catch (const Exception& error) {
        Fail("The uninstall information file names items that this Windows cannot handle (" +
             std::string(error.what()) + "):\r\n" + inf + kNothingRemoved);
        return false;
    }
    command_.infPath = inf;
    return true;
}

bool TUninstallRun::Confirm() {
    // In silent mode the answer is always yes.
    if (Silent) return true;
    return ShowConfirmDlg(Caption(), "Do you want to remove " + plan_.programName + " from your computer?", "Yes",
                          "No");
}

void TUninstallRun::Remove() {
    const std::string uninstaller = ExpandPathMacros(kUninstallerPath);
    // removal_ is created before any work, so a later exception no longer claims that nothing was
    // removed.
    removal_ = std::make_unique<TProductRemoval>(plan_, command_.infPath, MachineRemovalGuard(uninstaller),
                                                 uninstaller);
    if (Silent)
        removal_->Run(nullptr);
    else
        RemoveWithProgress();
}

void TUninstallRun::RemoveWithProgress() {
    bool ran = false;
    auto work = [this, &ran](TDialogObj* sender) {
        auto* dialog = static_cast<TProgressDlg*>(sender);
        ran = true;
        // Half a removal is worse than none: the work cannot be cancelled.
        ::EnableWindow(::GetDlgItem(dialog->Wnd, IDCANCEL), FALSE);
        const DWORD start = ::GetTickCount();
        removal_->Run([dialog](int done, int total) {
            // Progress moves from 3 to 95 with integer division. For example, 5 of 10 gives 3 +
            // 460/10 = 49, and a total of 0 is divided by 1, giving 3.
            dialog->SetProgress(3 + done * 92 / (total > 0 ? total : 1));
            PumpMessage();
        });
        // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap.
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed < kMinimumProgressMs)
            DelayWithMessages(static_cast<int32_t>(kMinimumProgressMs - elapsed), PumpMessage);
        dialog->SetProgress(100);
        DelayWithMessages(kFinalDisplayMs, PumpMessage);
        EndProgressDlg(dialog, true);
    };
    (new TProgressDlg(nullptr, Caption(), "Removing " + plan_.programName + " from your computer...", "Cancel",
                      work))
        ->Execute();
    // Without its dialog (a template that does not load) the work still runs.
    if (!ran) removal_->Run(nullptr);
}

void TUninstallRun::ReportOutcome() {
    const bool failed = removal_->Failed();
    const bool restart = removal_->RestartNeeded();
    std::string headline = plan_.programName + " was removed from your computer";
    headline += failed ? ", except for the items listed." : ".";
    if (restart) headline += " Restart your computer to complete the removal.";
    std::string items;
    for (const TRemovalIssue& issue : removal_->Issues()) {
        const std::string line = issue.item + ": " + issue.reason;
        // The items are joined with CR LF, the form ShowUninstallReport expects.
        items += (items.empty() ? "" : "\r\n") + line;
        // Kept folders are logged at severity 0, restarts at 4 and everything else at 8, so the
        // exit code is the worst of them.
        if (issue.outcome == TRemovalOutcome::Kept) AppendLogEntry(0, kKeptCaption, line);
        else if (issue.outcome == TRemovalOutcome::AtRestart) AppendLogEntry(kSeverityRestart, kRestartCaption, line);
        else AppendLogEntry(kSeverityError, kItemCaption, line);
    }
    if (removal_->ReleasedUninstaller() && removal_->UninstallerUsesLeft() == 0)
        AppendLogEntry(0, kMessageCaption,
                       "No installed product uses the uninstaller any more; it is removed when the computer "
                       "restarts.");
    AppendLogEntry(0, kMessageCaption, headline);
    if (Silent) return;
    // Without issues a plain message is shown; otherwise the report with its list.
    if (items.empty())
        ShowMessageDlg("Information", headline, "OK");
    else
        ShowUninstallReport(Caption(), headline, items);
}

}  // namespace sx
