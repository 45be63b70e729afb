// Test helper: "run_registered KEY VALUE" reads the command line stored in
// the string VALUE of KEY below HKEY_LOCAL_MACHINE (an Uninstall entry's
// "UninstallString" or "SilentUninstall") and runs it as Windows runs it:
// the whole text handed to CreateProcess as it stands. Ends with the
// command's exit code; 200 when the value is missing, 201 when the command
// cannot be started. The wide functions carry names in any language.
#include <windows.h>
#include <shellapi.h>

#include <vector>

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 3) return 2;
    std::vector<wchar_t> command(8192, L'\0');
    DWORD size = static_cast<DWORD>((command.size() - 1) * sizeof(wchar_t));
    DWORD type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, argv[1], 0, KEY_READ, &key) != ERROR_SUCCESS) return 200;
    LONG read = ::RegQueryValueExW(key, argv[2], nullptr, &type, reinterpret_cast<BYTE*>(command.data()), &size);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) return 200;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 201;
    ::CloseHandle(info.hThread);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    return static_cast<int>(code);
}
