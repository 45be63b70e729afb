// Test helper: an in-process COM server library whose two entry points the
// tests can observe. Each call appends "register" or "unregister" and a line
// break to the file named by SX_COM_SERVER_LOG (when it is set) and returns
// S_OK, or the number in SX_COM_SERVER_RESULT when that is set.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* name) {
    char buffer[MAX_PATH * 2];
    DWORD length = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string();
}

HRESULT Record(const char* call) {
    std::string log = Environment("SX_COM_SERVER_LOG");
    if (!log.empty()) {
        HANDLE file = ::CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::string line = std::string(call) + "\r\n";
            DWORD written = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(file);
        }
    }
    std::string result = Environment("SX_COM_SERVER_RESULT");
    return result.empty() ? S_OK : static_cast<HRESULT>(std::strtoul(result.c_str(), nullptr, 0));
}

}  // namespace

extern "C" HRESULT WINAPI DllRegisterServer() { return Record("register"); }
extern "C" HRESULT WINAPI DllUnregisterServer() { return Record("unregister"); }
