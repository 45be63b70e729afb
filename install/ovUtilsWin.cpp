/*
 * Windows-only services of the setup. They read settings under HKEY_LOCAL_MACHINE, give each path
 * macro its value from the registry or the system folder functions, start a program and wait for
 * it, show message boxes, center windows and set file times from TDateTime values. Work that must
 * wait for a restart goes through MoveFileEx on the NT platform and through the [rename] section
 * of WININIT.INI otherwise. Scheduled deletions can be taken back out of the registry list that
 * MoveFileEx fills.
 */
#include "install/ovUtilsWin.h"

#include <cmath>
#include <vector>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/win32/Handle.h"
#include "base/win32/Registry.h"

namespace sx {

std::string ReadWindowsSetting(const std::string& valueName) {
    return ReadWindowsSettingFrom(kWindowsSettingsKey, valueName);
}

std::string ReadWindowsSettingFrom(const std::string& key, const std::string& valueName) {
    win::TRegistryEx registry(HKEY_LOCAL_MACHINE);
    // The exception's text holds two-character "\n" breaks, which ShowError turns into CR LF.
    if (!registry.OpenKeyReadOnly(key)) {
        throw Exception("Cannot access system registry infromation in:\\nHKEY_LOCAL_MACHINE\\" + key +
                        "\\n\\nPlease make sure that you have a proper access rights to the system.");
    }
    return registry.ReadString(valueName);
}

// Calls a GetXxxDirectoryA/GetTempPathA style function with a 256-byte buffer.
template <typename Getter>
static std::string SystemFolder(Getter getter) {
    char buffer[256] = {};
    // These functions return the length copied, the size needed when the buffer is too small, or 0
    // on failure; the last two cases both give an empty string.
    UINT length = getter(buffer, sizeof buffer);
    return (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string();
}

std::string GetWindowsDir() {
    return SystemFolder([](char* b, UINT n) { return ::GetWindowsDirectoryA(b, n - 1); });
}

std::string GetSystemDir() {
    return SystemFolder([](char* b, UINT n) { return ::GetSystemDirectoryA(b, n); });
}

std::string GetThisDir() { return ExtractFileDir(fs::ProgramPath()); }

std::string PathMacroValue(const std::string& macro) {
    // The registry reads raise when the settings key cannot be opened, and the exception passes
    // out through ExpandPathMacros. A token that is not in the table comes back as it is.
    if (macro == "<ProgramFilesDir>") return ReadWindowsSetting("ProgramFilesDir");
    if (macro == "<CommonFilesDir>") return ReadWindowsSetting("CommonFilesDir");
    if (macro == "<WindowsDir>") return SystemFolder([](char* b, UINT n) { return ::GetWindowsDirectoryA(b, n); });
    if (macro == "<SystemDir>") return GetSystemDir();
    // GetTempPathA takes the length first, so the lambda swaps the arguments. Its result ends in a
    // backslash, which the collapse in ExpandPathMacrosWith absorbs for "<TempDir>\".
    if (macro == "<TempDir>") return SystemFolder([](char* b, UINT n) { return ::GetTempPathA(n, b); });
    if (macro == "<ThisDir>") return GetThisDir();
    return macro;
}

std::string ExpandPathMacros(const std::string& text) { return ExpandPathMacrosWith(text, PathMacroValue); }

int32_t RunAndWait(const std::string& program, const std::string& parameters, int32_t showCommand,
                   bool highPriority, const std::function<bool()>& cancelCheck) {
    TCommandLine command = BuildCommandLine(program, parameters, "");
    // CreateProcessA may write into its command-line argument, so it gets a writable copy that
    // ends in a null.
    std::vector<char> commandLine(command.commandLine.begin(), command.commandLine.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                          highPriority ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS, nullptr,
                          command.workingFolder.empty() ? nullptr : command.workingFolder.c_str(), &startup,
                          &info))
        return -1;
    win::TScopedHandle process(info.hProcess);
    ::CloseHandle(info.hThread);
    ::WaitForInputIdle(process.Get(), 2000);
    // The end of the process is its handle becoming signalled: an exit code
    // of 259 (STILL_ACTIVE) must not read as a process still running.
    for (;;) {
        DWORD waited = ::WaitForSingleObject(process.Get(), 100);
        if (waited != WAIT_TIMEOUT) break;
        // While the process runs, cancelCheck is asked every 100 ms. A true answer ends the
        // process with code 0, and the loop still waits for the handle, so a cancelled run
        // normally returns 0; -1 means the process could not be started or its code could not be
        // read.
        if (cancelCheck && cancelCheck()) ::TerminateProcess(process.Get(), 0);
    }
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process.Get(), &exitCode)) return -1;
    return static_cast<int32_t>(exitCode);
}

bool AskYesNo(HWND owner, const std::string& text) {
    return ::MessageBoxA(owner, ExpandLineBreaks(text).c_str(), kConfirmationCaption,
                         MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) == IDYES;
}

bool Confirm(const std::string& text) { return AskYesNo(nullptr, text); }

static void ErrorBox(HWND owner, const std::string& text) {
    ::MessageBeep(MB_ICONHAND);
    ::MessageBoxA(owner, text.c_str(), kErrorCaption, MB_OK | MB_SETFOREGROUND | MB_TASKMODAL | MB_ICONERROR);
}

void ShowErrorBox(HWND owner, const std::string& text) { ErrorBox(owner, ExpandLineBreaks(text)); }

void ShowError(const std::string& text) { ShowErrorBox(nullptr, text); }

// Unlike ShowError, this shows the text as it is, with no "\n" expansion.
void ShowErrorMessage(const std::string& text) { ErrorBox(nullptr, text); }

void CenterWindow(HWND owner, HWND window) {
    int screenWidth = ::GetSystemMetrics(SM_CXFULLSCREEN);
    int screenHeight = ::GetSystemMetrics(SM_CYFULLSCREEN);
    RECT frame = {0, 0, screenWidth, screenHeight};
    if (owner) ::GetWindowRect(owner, &frame);
    RECT own = {};
    ::GetWindowRect(window, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    // The window is centered over the owner's rectangle, or over the full-screen area when there
    // is no owner. It is then moved back so its right and bottom edges stay within the screen
    // size, and finally so its left and top are not below 0. Example: a 300 by 200 window over
    // 1024 by 738 lands at 362, 269.
    int x = frame.left + ((frame.right - frame.left) - width) / 2;
    int y = frame.top + ((frame.bottom - frame.top) - height) / 2;
    if (x + width > screenWidth) x = screenWidth - width;
    if (y + height > screenHeight) y = screenHeight - height;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

// Milliseconds from 1 January 1601 (FILETIME epoch) to 30 December 1899.
constexpr long long kDateTimeEpochMs = 109205LL * 86400000LL;

// A local date-time as a local FILETIME.
static FILETIME LocalFileTime(TDateTime dateTime) {
    // The day fraction becomes rounded milliseconds, the epoch offset moves the count to 1601, and
    // the factor 10000 gives 100-nanosecond ticks; 0.5 is noon on 30 December 1899.
    long long ms = std::llround(dateTime * 86400000.0) + kDateTimeEpochMs;
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>(ms) * 10000ULL;
    FILETIME result;
    result.dwLowDateTime = ticks.LowPart;
    result.dwHighDateTime = ticks.HighPart;
    return result;
}

static FILETIME UniversalFileTime(TDateTime dateTime) {
    FILETIME local = LocalFileTime(dateTime);
    FILETIME universal = {};
    ::LocalFileTimeToFileTime(&local, &universal);
    return universal;
}

static HANDLE OpenForTimes(const std::string& fileName) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file, and SetFileTime needs
    // write access.
    return ::CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SetFileTimes(const std::string& fileName, TDateTime creation, TDateTime lastAccess, TDateTime lastWrite) {
    win::TScopedHandle file(OpenForTimes(fileName));
    if (!file.Valid()) return false;
    FILETIME times[3];
    const TDateTime values[3] = {creation, lastAccess, lastWrite};
    for (int i = 0; i < 3; ++i)
        if (values[i] != 0) times[i] = UniversalFileTime(values[i]);
    // A time of 0 passes a null pointer, so that time stays as it is.
    return ::SetFileTime(file.Get(), creation != 0 ? &times[0] : nullptr, lastAccess != 0 ? &times[1] : nullptr,
                         lastWrite != 0 ? &times[2] : nullptr) != 0;
}

void SetFileDate(const std::string& fileName, TDateTime dateTime) {
    win::TScopedHandle file(OpenForTimes(fileName));
    if (!file.Valid()) return;
    // Through the DOS date form, as the runtime keeps file dates.
    FILETIME local = LocalFileTime(dateTime);
    WORD dosDate = 0;
    WORD dosTime = 0;
    ::FileTimeToDosDateTime(&local, &dosDate, &dosTime);
    ::DosDateTimeToFileTime(dosDate, dosTime, &local);
    FILETIME universal = {};
    ::LocalFileTimeToFileTime(&local, &universal);
    ::SetFileTime(file.Get(), nullptr, nullptr, &universal);
}

void FlushIniFile(std::unique_ptr<win::TIniFile> iniFile) {
    if (!iniFile) return;
    std::string fileName = iniFile->FileName();
    // The object is destroyed first. Null section and key names then make Windows flush its cached
    // writes for that file.
    iniFile.reset();
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName.c_str());
}

std::string GetShortPath(const std::string& path) {
    char buffer[512] = {};
    DWORD length = ::GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    // On failure, or when the short name does not fit in 512 bytes, the path comes back unchanged.
    if (length == 0 || length >= sizeof buffer) return path;
    return std::string(buffer, length);
}

bool IsWindowsNT() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return ::GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void SchedulePendingOperations(const TStringList& sources, const TStringList* targets) {
    if (!IsWindowsNT()) {
        WritePendingOperationsToIni(JoinPath(GetWindowsDir(), "WININIT.INI"), sources, targets);
        return;
    }
    for (int i = 0; i < sources.Count(); ++i) {
        // When targets is given it must hold at least as many entries as sources, and each source
        // replaces its target at the restart. The results of MoveFileExA are not checked.
        if (targets)
            ::MoveFileExA(sources[i].c_str(), (*targets)[i].c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
        else
            ScheduleDeletion(sources[i]);
    }
}

bool ScheduleDeletion(const std::string& path) {
    if (IsWindowsNT()) return ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    TStringList sources;
    sources.Add(path);
    WritePendingOperationsToIni(JoinPath(GetWindowsDir(), "WININIT.INI"), sources, nullptr);
    return true;
}

// Where MoveFileEx keeps the operations it delays until the next restart.
constexpr const char* kSessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingValue = "PendingFileRenameOperations";

int CancelPendingDeletions(const TStringList& paths) {
    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    // The key is opened without being created; without it there is nothing to cancel.
    if (!registry.OpenKey(kSessionManagerKey, false)) return 0;
    std::vector<std::string> operations = registry.ReadMultiString(kPendingValue);
    int dropped = DropPendingDeletions(operations, paths);
    if (dropped == 0) return 0;
    // The value is rewritten only when a pair was dropped, and deleted when no pair is left.
    if (operations.empty())
        registry.DeleteValue(kPendingValue);
    else
        registry.WriteMultiString(kPendingValue, operations);
    return dropped;
}

void WritePendingOperationsToIni(const std::string& iniFile, const TStringList& sources,
                                 const TStringList* targets) {
    TStringList lines;
    if (fs::FileExists(iniFile)) lines.LoadFromFile(iniFile);
    int header = lines.IndexOf("[rename]");
    int insertAt = header + 1;
    if (header < 0) {
        lines.Insert(0, "[rename]");
        insertAt = 1;
    }
    for (int i = 0; i < sources.Count(); ++i) {
        // Each line is target=source with short names, or NUL=source for a deletion. Each one goes
        // in right after the header, so the lines end up in the reverse order of sources.
        std::string line = targets ? GetShortPath((*targets)[i]) + "=" + GetShortPath(sources[i])
                                   : "NUL=" + GetShortPath(sources[i]);
        lines.Insert(insertAt, line);
    }
    lines.SaveToFile(iniFile);
}

}  // namespace sx
