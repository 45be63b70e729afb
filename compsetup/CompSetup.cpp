/*
 * Checks whether the components listed in an INI file are installed and installs the missing ones
 * from component packages. Each TCompSetupComponent reads its section and owns its TCompSetupFile
 * entries, whose presence is worked out once and cached. The process-wide TCompSetupManager holds
 * the components. Execute first tries each component's LocalAddress package, then keeps asking how
 * to proceed until nothing is missing or ResultCode leaves kCompOk. Installing checks the optional
 * SHA-256, opens the package as a storage container and extracts the needed files. Every question
 * and box is reached only through the replaceable std::function members.
 */
#include "compsetup/CompSetup.h"

#include <shlobj.h>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "compsetup/AskDownload.h"
#include "compsetup/LogUtils.h"
#include "compsetup/WinInetDyn.h"
#include "compsetup/iNetDlg.h"
#include "crypt/ovSHA256.h"
#include "install/ovUtilsWin.h"
#include "common/sxLog.h"
#include "common/sxShell.h"
#include "storage/ovsMain.h"

namespace sx {

// Not owned; while null, installed paths are not recorded anywhere.
TStringList* InstalledFiles = nullptr;

// --- Components ---------------------------------------------------------------

TCompSetupFile::TCompSetupFile(const std::string& value) {
    TFileEntryText entry = SplitFileEntry(value);
    Path = ExpandPathMacros(entry.path);
    Version = entry.version;
    TraceMessage("InetSetupFile.Create: \"" + Path + "\", \"" + Version + "\"");
}

bool TCompSetupFile::IsPresent() {
    if (!Evaluated) {
        // Worked out on the first call only; later calls return the cached answer even if the file
        // changes on disk.
        Present = FilePresentByRules(Path, Version, [](const std::string& p) { return fs::FileExists(p); },
                                     ReadFileVersion);
        Evaluated = true;
    }
    return Present;
}

TCompSetupComponent::TCompSetupComponent(const win::TIniFile& ini, const std::string& section) : Name(section) {
    TraceMessage("InetSetupComponent.Create: \"" + section + "\"");
    Description = ini.ReadString(section, "Description", "");
    WebAddress = ini.ReadString(section, "WebAddress", "");
    LocalAddress = ExpandPathMacros(ini.ReadString(section, "LocalAddress", ""));
    const int32_t fileCount = ini.ReadInteger(section, "FileCount", 0);
    WebSize = ini.ReadInteger(section, "WebSize", 0);
    Command = ExpandPathMacros(ini.ReadString(section, "OnDone.Command", ""));
    Param = ini.ReadString(section, "OnDone.Param", "");
    InfFile = ExpandPathMacros(ini.ReadString(section, "OnDone.InfFile", ""));
    WebSHA256 = LowerCase(ini.ReadString(section, "WebSHA256", ""));
    for (int32_t i = 1; i <= fileCount; ++i)
        Files.push_back(std::make_unique<TCompSetupFile>(ini.ReadString(section, "File" + std::to_string(i), "")));
}

bool TCompSetupComponent::IsMissing() {
    if (Evaluated) return Missing;
    bool missing = false;
    for (auto& file : Files) {
        if (!file->IsPresent()) {
            missing = true;
            break;
        }
    }
    // A component with no files is never cached here and always reports not missing, unless
    // SetMissing sets its state.
    if (!Files.empty()) {
        Missing = missing;
        Evaluated = true;
    }
    return missing;
}

void TCompSetupComponent::SetMissing(bool missing) {
    Missing = missing;
    Evaluated = true;
}

bool TCompSetupComponent::RunInf() {
    if (InfFile.empty()) return true;
    return InfProcessor.Process(InfFile);
}

bool TCompSetupComponent::RunCommand() {
    if (Command.empty()) return true;
    // Success only when RunAndWait returns 0.
    return RunAndWait(Command, Param, SW_SHOW, false, nullptr) == 0;
}

// --- Manager ------------------------------------------------------------------

TCompSetupManager& CompSetupManager() {
    // Constructed on first use and kept for the rest of the process.
    static TCompSetupManager manager;
    return manager;
}

std::string FormatCorruptedMessage(const std::string& name, const std::string& packagePath) {
    return "The component \"" + name + "\" in \\n\"" + packagePath +
           "\" is corrupted. Please try to download it again.\r\n\r\nIf problem persists, please contact "
           "Brightfold support service.";
}

std::string FormatCannotWriteMessage(const std::string& path) {
    return ExpandLineBreaks(
        "Cannot write to file:\\n\"" + path +
        "\"\\n\\nPossible reasons:\\n1. Disk is full or inaccessible.\\n2. The file is in use by system or another "
        "program.\\n3. Source data is corrupted.\\n\\nTIP: If disk is accessible and has enough free \\nspace, try "
        "to restart your machine, then try\\nagain. If the problem persists, please\\ncontact the product vendor.");
}

TCompSetupManager::TCompSetupManager()
    : AskHowToProceed(ShowNeedDownloadDlg),
      ShowErrorText([](const std::string& text) { ShowError(text); }),
      ConfirmText([](const std::string& text) { return Confirm(text); }),
      ChooseFolder([](std::string& folder) {
          return BrowseForFolder(nullptr, "", "Please select folder containing required components...", folder, "",
                                 "");
      }),
      AskWriteError([](const std::string& text) {
          return ::MessageBoxA(nullptr, text.c_str(), kErrorCaption,
                               MB_ICONERROR | MB_ABORTRETRYIGNORE | MB_SETFOREGROUND);
      }) {}

TCompSetupManager::~TCompSetupManager() {
    // The worker goes first: it may still use the components and the model.
    Thread.reset();
    // Released only after the worker, because a parked model may be used by it until then.
    ParkedDialogInfo.reset();
}

bool TCompSetupManager::LoadComponents(const std::string& iniFile, const TStringList& names) {
    win::TIniFile ini(iniFile);
    // Components are appended, so a second call adds to those already loaded; the result is always
    // true.
    for (int i = 0; i < names.Count(); ++i) Components.push_back(std::make_unique<TCompSetupComponent>(ini, names[i]));
    return true;
}

bool TCompSetupManager::AnyMissing() {
    // With no components, the last computed flag is returned unchanged (false at first).
    if (Components.empty()) return AnyMissingFlag;
    AnyMissingFlag = false;
    for (auto& component : Components) {
        if (component->IsMissing()) {
            AnyMissingFlag = true;
            break;
        }
    }
    return AnyMissingFlag;
}

void TCompSetupManager::Execute() {
    TraceMessage("START InetSetupFile.Execute");
    // The first pass uses each missing component's own LocalAddress package, without asking
    // anything.
    ResolveLocalSetup("");
    // Each answer handled here installs something, writes the page (which sets kCompCancelled) or
    // cancels. The loop therefore ends when nothing is missing or ResultCode changed, and a folder
    // choice that installs nothing asks again.
    while (AnyMissing() && ResultCode == kCompOk) {
        const std::string question = FormatComponentQuestion(ProductName);
        if (Silent) AddLogEntry(8, "Component Setup Code 255", question);
        switch (AskHowToProceed(question)) {
            case kAnswerDownload: PromptForDownload(); break;
            case kAnswerManual: WriteInstructionsPage(); break;
            case kAnswerLocalFiles: SelectLocalFolder(); break;
            default: ResultCode = kCompCancelled; break;
        }
    }
    // The OnDone commands run only when the loop ended with kCompOk.
    if (ResultCode == kCompOk) RunCommands();
}

void TCompSetupManager::ResolveLocalSetup(const std::string& folder) {
    TraceMessage("START InetSetupFile.ResolveLocalSetup");
    for (auto& component : Components) {
        if (!component->IsMissing()) continue;
        const std::string path =
            folder.empty() ? component->LocalAddress : JoinPath(folder, ExtractFileName(component->LocalAddress));
        if (!path.empty() && fs::FileExists(path)) {
            const bool ok = InstallFromPackage(*component, path) && component->RunInf();
            // The outcome replaces the cached missing state, so a failed installation keeps the
            // component missing.
            component->SetMissing(!ok);
            if (!ok) {
                ResultCode = kCompCorrupted;
                const std::string message = FormatCorruptedMessage(component->Name, path);
                // A hidden run cannot show the box: the error ends it instead.
                if (Silent) AddLogEntry(8, "Component Setup Code 255", message);
                ShowErrorText(message);
            }
        } else if (!folder.empty()) {
            ShowErrorText("Could not find file \"" + path + "\"");
        }
    }
}

void TCompSetupManager::SelectLocalFolder() {
    std::string folder;
    // Cancelling the browser changes nothing, and Execute asks the question again.
    if (ChooseFolder(folder)) ResolveLocalSetup(folder);
}

std::string TCompSetupManager::InstructionsPagePath() {
    char desktop[MAX_PATH + 1] = {};
    LPITEMIDLIST items = nullptr;
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &items)) && items) {
        // When the Desktop path cannot be resolved, desktop stays empty and the page name is
        // joined to an empty folder.
        if (!::SHGetPathFromIDListA(items, desktop)) desktop[0] = 0;
        ::CoTaskMemFree(items);
    }
    return JoinPath(desktop, kInstructionsFileName);
}

void TCompSetupManager::WriteInstructionsPage() {
    if (!ConfirmText("Setup will create on your Windows Desktop \\nthe HTML file \"" + std::string(kInstructionsFileName) +
                 "\"\\nwith download instructions.\\n\\nDo you wish to proceed?"))
        return;
    std::string rows;
    for (auto& component : Components)
        if (component->Evaluated && component->Missing)
            rows += FormatInstructionRow(component->Name, component->WebSize, component->WebAddress);
    TStringList page;
    page.SetText(BuildInstructionsPage(ProductName, rows));
    page.SaveToFile(InstructionsPagePath());
    // Writing the page ends Execute's loop, because the user now downloads by hand and starts the
    // setup again.
    ResultCode = kCompCancelled;
}

bool TCompSetupManager::PackageDigestMatches(const TCompSetupComponent& component, const std::string& packagePath) {
    // Without a WebSHA256 there is no check; any exception while hashing counts as a mismatch.
    // WebSHA256 was lower-cased when it was read.
    if (component.WebSHA256.empty()) return true;
    try {
        return FileSHA256Hex(packagePath) == component.WebSHA256;
    } catch (const Exception&) {
        return false;
    }
}

bool TCompSetupManager::InstallFromPackage(TCompSetupComponent& component, const std::string& packagePath) {
    if (!PackageDigestMatches(component, packagePath)) return false;
    TStgHandle handle = nullptr;
    uint16_t code;
    try {
        code = StgOpen(packagePath.c_str(), "", &handle);
    } catch (const Exception&) {
        // A package that cannot be opened (read-only medium, damaged
        // region table) is a package that cannot be installed.
        code = kStgBadHeader;
    }
    // Only kStgOk goes on. From here the handle is closed on every path: by the catch-all before
    // the rethrow, or by the final StgClose.
    if (code != kStgOk) return false;
    bool result = true;
    try {
        for (size_t i = 0; i < component.Files.size() && result; ++i) {
            TCompSetupFile& file = *component.Files[i];
            // Present files are skipped, except INF files, which the rules always count as present
            // but which are always extracted again.
            if (file.IsPresent() && !IsInfFile(file.Path)) continue;
            for (;;) {
                bool written = false;
                TStgSearchPattern pattern;
                // Entries are matched by the file name cut to TStgEntry::kMaxName, and only among
                // entries with the component attribute.
                pattern.name = ExtractFileName(file.Path).substr(0, TStgEntry::kMaxName);
                pattern.attributeMask = kStgAttrComponent;
                TStgSearchRec record;
                const bool found = StgFindFirst(handle, &pattern, &record) == kStgOk;
                const uint32_t id = record.id;
                // The search is closed before extracting; id is used only when found is true.
                StgFindClose(handle, &record);
                // An empty path or an entry that was not found counts as a write failure and leads
                // to the same Abort/Retry/Ignore question.
                if (found && !file.Path.empty()) {
                    ForceDirectories(ExtractFileDir(file.Path));
                    DeleteOrDefer(file.Path, TempNames, Targets);
                    written = StgExtractFile(handle, id, file.Path.c_str(), 0) == kStgOk;
                }
                if (written) {
                    if (InstalledFiles) InstalledFiles->Add(file.Path);
                    break;
                }
                const std::string message = FormatCannotWriteMessage(file.Path);
                if (Silent) AddLogEntry(8, "Component Setup Extract Files Code 256", message);
                const int answer = AskWriteError(message);
                // Retry repeats the search and extraction for the same file. Ignore goes on to the
                // next file with result unchanged. Any other answer stops the remaining files and
                // makes the call fail.
                if (answer == IDRETRY) continue;
                if (answer != IDIGNORE) result = false;
                break;
            }
        }
    } catch (...) {
        StgClose(handle);
        throw;
    }
    StgClose(handle);
    return result;
}

bool TCompSetupManager::RunCommands() {
    bool ok = true;
    // Every command runs even after one has failed; the result is true only if all succeed.
    for (auto& component : Components)
        if (!component->RunCommand()) ok = false;
    return ok;
}

}  // namespace sx
