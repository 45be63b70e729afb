// A client library for the tests. It appends every event it receives, with
// the buffer it was given, to a log, and answers as a configuration file
// says. The configuration is named by the environment variable
// SX_TESTCLIENT_CONFIG (an INI file):
//   [Answers]  EventName=0        answer false to that event (default true)
//   [Folder]   Target=C:\path     written into the buffer by BeforeGetTargetFolder
//   [Skip]     name.ext=1         GetExtarctedFileName answers false for files of that name
//   [Rename]   name.ext=new.ext   GetExtarctedFileName renames files of that name
//   [Log]      Path=C:\log.txt    where events are logged
//              Module=1           BeforeExecute also logs "Module|<path of this
//                                 library>" and "Write|<error>": the error of
//                                 opening this library for writing while loaded
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string ConfigPath() {
    char path[MAX_PATH] = {};
    DWORD length = ::GetEnvironmentVariableA("SX_TESTCLIENT_CONFIG", path, sizeof path);
    return (length > 0 && length < sizeof path) ? std::string(path, length) : std::string();
}

std::string Setting(const char* section, const char* key) {
    char value[MAX_PATH] = {};
    std::string config = ConfigPath();
    if (config.empty()) return std::string();
    ::GetPrivateProfileStringA(section, key, "", value, sizeof value, config.c_str());
    return value;
}

void Log(const char* event, const char* buffer) {
    std::string path = Setting("Log", "Path");
    if (path.empty()) return;
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s|%s\r\n", event, buffer);
        std::fclose(file);
    }
}

// Where the setup program put this library, and whether its file can be
// changed while the setup uses it.
void LogModule() {
    HMODULE self = nullptr;
    char path[MAX_PATH] = {};
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&LogModule), &self);
    ::GetModuleFileNameA(self, path, sizeof path);
    Log("Module", path);
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    const DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    Log("Write", std::to_string(error).c_str());
}

unsigned char Answer(const char* event, char* buffer) {
    Log(event, buffer);
    if (std::strcmp(event, "BeforeExecute") == 0 && Setting("Log", "Module") == "1") LogModule();
    return Setting("Answers", event) == "0" ? 0 : 1;
}

}  // namespace

#define SX_EVENT(name) \
    extern "C" unsigned char __stdcall name(char* buffer) { return Answer(#name, buffer); }

SX_EVENT(BeforeExecute)
SX_EVENT(AfterExecute)
SX_EVENT(BeforeTerminate)
SX_EVENT(BeforeGetPassword)
SX_EVENT(AfterGetPassword)
SX_EVENT(BeforeAcceptLicense)
SX_EVENT(AfterAcceptLicense)
SX_EVENT(AfterGetTargetFolder)
SX_EVENT(BeforeExtractFiles)
SX_EVENT(AfterExtractFiles)
SX_EVENT(BeforeExecuteCommand)
SX_EVENT(AfterExecuteCommand)
SX_EVENT(BeforeDeleteTempFiles)
SX_EVENT(AfterDeleteTempFiles)

extern "C" unsigned char __stdcall BeforeGetTargetFolder(char* buffer) {
    std::string folder = Setting("Folder", "Target");
    if (!folder.empty() && folder.size() <= 260) std::strcpy(buffer, folder.c_str());
    return Answer("BeforeGetTargetFolder", buffer);
}

extern "C" unsigned char __stdcall GetExtarctedFileName(char* buffer) {
    Log("GetExtarctedFileName", buffer);
    std::string path = buffer;
    size_t slash = path.find_last_of('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (Setting("Skip", name.c_str()) == "1") return 0;
    std::string renamed = Setting("Rename", name.c_str());
    if (!renamed.empty()) {
        std::string target = path.substr(0, path.size() - name.size()) + renamed;
        if (target.size() <= 260) std::strcpy(buffer, target.c_str());
    }
    return 1;
}
