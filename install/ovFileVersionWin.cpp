/*
 * Reads the version record of a file through version.dll, which is bound once through a
 * function-local static. ReadRecord fetches the whole record with the size call followed by the
 * data call. ReadFileVersion splits the fixed block's two DWORDs into four 16-bit numbers.
 * ReadVersionString takes the language and code page of the first translation and asks for the
 * named string under that block. Every failure gives the empty result rather than an error.
 */
#include "install/ovFileVersionWin.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace sx {

namespace {

// version.dll, bound on first use and kept until the process ends.
struct TVersionLib {
    using SizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
    HMODULE module = nullptr;
    SizeFn getSize = nullptr;
    InfoFn getInfo = nullptr;
    QueryFn query = nullptr;

    TVersionLib() {
        module = ::LoadLibraryA("version.dll");
        if (!module) return;
        // A missing entry leaves its pointer null, so Usable reports false and ReadRecord returns
        // an empty record for every path.
        getSize = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(::GetProcAddress(module, "GetFileVersionInfoSizeA")));
        getInfo = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(::GetProcAddress(module, "GetFileVersionInfoA")));
        query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(::GetProcAddress(module, "VerQueryValueA")));
    }
    ~TVersionLib() {
        if (module) ::FreeLibrary(module);
    }
    bool Usable() const { return getSize && getInfo && query; }
};

const TVersionLib& VersionLib() {
    // Constructed once on first use and destroyed at process exit, when the destructor frees the
    // module.
    static TVersionLib lib;
    return lib;
}

// The whole version record of a file; empty when there is none.
std::vector<uint8_t> ReadRecord(const TVersionLib& lib, const std::string& path) {
    if (!lib.Usable()) return {};
    DWORD handle = 0;
    const DWORD size = lib.getSize(path.c_str(), &handle);
    // A size of zero means the file has no record or cannot be read.
    if (size == 0) return {};
    std::vector<uint8_t> record(size);
    if (!lib.getInfo(path.c_str(), 0, size, record.data())) return {};
    return record;
}

}  // namespace

TFileVersion ReadFileVersion(const std::string& path) {
    TFileVersion version;
    const TVersionLib& lib = VersionLib();
    std::vector<uint8_t> record = ReadRecord(lib, path);
    if (record.empty()) return version;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (lib.query(record.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length) && fixed &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        // The most significant DWORD holds major in its high word and minor in its low word:
        // 0x00050002 gives 5.2.
        version.major = HIWORD(fixed->dwFileVersionMS);
        version.minor = LOWORD(fixed->dwFileVersionMS);
        version.release = HIWORD(fixed->dwFileVersionLS);
        version.build = LOWORD(fixed->dwFileVersionLS);
    }
    return version;
}

std::string ReadVersionString(const std::string& path, const std::string& name) {
    const TVersionLib& lib = VersionLib();
    std::vector<uint8_t> record = ReadRecord(lib, path);
    if (record.empty()) return std::string();
    LPVOID data = nullptr;
    UINT length = 0;
    if (!lib.query(record.data(), "\\VarFileInfo\\Translation", &data, &length) || !data ||
        length < 2 * sizeof(WORD))
        return std::string();
    const auto* translation = static_cast<const WORD*>(data);
    char block[64];
    // The language and code page WORDs form the block name: 0x0409 and 0x04B0 give
    // \StringFileInfo\040904b0\.
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    data = nullptr;
    length = 0;
    if (!lib.query(record.data(), (block + name).c_str(), &data, &length) || !data) return std::string();
    // The length counts characters and may include the terminator.
    const char* text = static_cast<const char*>(data);
    return std::string(text, ::strnlen(text, length));
}

}  // namespace sx
