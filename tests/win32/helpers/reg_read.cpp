// Test helper: prints a string value of the registry as UTF-8, read with the
// wide functions, so that a test sees exactly the characters stored there
// (`reg query` prints through the console's code page).
//   reg_read ROOT\KEY [VALUE]     ROOT: HKLM or HKCU; no VALUE: the default value
// Exit code 1 when the key or value is missing or not a string.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

int main() {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count < 2) return 2;
    std::wstring path = args[1];
    const std::wstring value = count > 2 ? args[2] : L"";
    const size_t slash = path.find(L'\\');
    const std::wstring root = path.substr(0, slash);
    HKEY rootKey = root == L"HKLM" ? HKEY_LOCAL_MACHINE : root == L"HKCU" ? HKEY_CURRENT_USER : nullptr;
    if (!rootKey || slash == std::wstring::npos) return 2;
    HKEY key;
    if (::RegOpenKeyExW(rootKey, path.substr(slash + 1).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    DWORD type = 0, size = 0;
    std::vector<wchar_t> data;
    LONG result = ::RegQueryValueExW(key, value.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS && type == REG_SZ) {
        data.resize(size / sizeof(wchar_t) + 1);
        result = ::RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return 1;
    const std::wstring text(data.data());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], length, nullptr,
                          nullptr);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    return 0;
}
