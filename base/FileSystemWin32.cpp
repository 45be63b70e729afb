// Win32 back end of the platform interface (ANSI functions throughout).
#include "base/FileSystem.h"
#include "base/FileSystemShared.h"

#include <windows.h>

namespace sx::fs {

char NativeSeparator() { return '\\'; }

std::string NativePath(const std::string& path) { return path; }

// GetFileAttributesA returns INVALID_FILE_ATTRIBUTES for a missing path, which counts as absent.
// An empty path is absent whatever the call returned.
bool FileExists(const std::string& path) {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(const std::string& path) {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's bits are returned unchanged, since the kAttr constants carry the Windows values.
uint32_t GetAttributes(const std::string& path) {
    if (path.empty()) return kInvalidAttributes;
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : attributes;
}

// The bits go to the system as they are, so hidden, system and every other bit passed takes
// effect.
bool SetAttributes(const std::string& path, uint32_t attributes) {
    return ::SetFileAttributesA(path.c_str(), attributes) != 0;
}

bool CreateDir(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }
bool RemoveDir(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }
bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    // MoveFileA fails when to already exists; replacing an existing file is AtomicReplace's job.
    return ::MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool AtomicReplace(const std::string& from, const std::string& to) {
    // Windows refuses to replace a read-only file: the attribute is lifted
    // for the move and put back if the move fails.
    DWORD attributes = ::GetFileAttributesA(to.c_str());
    // lifted is true only when the target exists, has the read-only bit, and the bit could be
    // cleared. Only then is the old value put back after a failed move.
    bool lifted = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
                  ::SetFileAttributesA(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A reader that does not share deletion (a virus scanner, a backup)
    // blocks the move for a moment: a few tries ride that out.
    constexpr int kTries = 10;
    constexpr DWORD kPauseMs = 50;
    // MOVEFILE_WRITE_THROUGH returns only once the move reached the disk. Up to kTries moves are
    // made 50 ms apart, waiting about 450 ms in all on a busy target. Any other error ends the
    // loop at once.
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = ::GetLastError();
        bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!busy || attempt == kTries) break;
        ::Sleep(kPauseMs);
    }
    // A successful move has already returned. The new file then lacks the old read-only bit until
    // a caller such as TReplacementFile::Commit restores the attributes it read beforehand.
    if (lifted) ::SetFileAttributesA(to.c_str(), attributes);
    return false;
}

bool SetFileModifiedNow(const std::string& path) {
    // FILE_WRITE_ATTRIBUTES is the only access SetFileTime needs. Sharing reading and writing lets
    // the open succeed while others hold the file. Null creation and access times leave those
    // unchanged.
    HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    bool done = ::SetFileTime(file, nullptr, nullptr, &now) != 0;
    ::CloseHandle(file);
    return done;
}

std::string TempFolder() {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = ::GetTempPathA(sizeof buffer, buffer);
    // GetTempPathA returns the length without the terminator, or the size needed when the buffer
    // is too small. Any result outside 1 to MAX_PATH falls back to "C:\\".
    std::string folder = (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : "C:\\";
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

uint32_t ProcessId() { return ::GetCurrentProcessId(); }

std::string CurrentDir() {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
    // A length that does not fit is the size needed, not a path length, so it gives an empty
    // string rather than a cut path.
    return (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string();
}

std::string ProgramPath() {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // GetModuleFileNameA returns the full buffer size when it cuts the path. That case and failure
    // (0) both give an empty string.
    return (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string();
}

Handle OpenFile(const std::string& path, OpenMode mode) {
    DWORD access = GENERIC_READ;
    // The three modes that open an existing file keep OPEN_EXISTING, so a missing file makes them
    // fail.
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case OpenMode::Read: access = GENERIC_READ; break;
        case OpenMode::Write: access = GENERIC_WRITE; break;
        case OpenMode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
        case OpenMode::Create:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            break;
        case OpenMode::CreateNew:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
    }
    // Readers share with readers; a newly created file may be read and
    // written by others while it is filled (an installed file in use).
    DWORD share = mode == OpenMode::Read     ? FILE_SHARE_READ
                  : mode == OpenMode::Create || mode == OpenMode::CreateNew ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                                            : 0;
    // FILE_SHARE_DELETE is never given here, so while the handle is open the file cannot be
    // deleted or replaced by name.
    HANDLE file = ::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<Handle>(file);
}

Handle OpenSharedFile(const std::string& path, OpenMode mode, OpenFailure* failure) {
    // Read and write access is kept by ReadWrite, Create and CreateNew; for the two create modes
    // only the disposition changes.
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case OpenMode::Read: access = GENERIC_READ; break;
        case OpenMode::Write: access = GENERIC_WRITE; break;
        case OpenMode::ReadWrite: break;
        case OpenMode::Create: disposition = CREATE_ALWAYS; break;
        case OpenMode::CreateNew: disposition = CREATE_NEW; break;
    }
    // Windows denies writing to a read-only file by itself; Wine running as
    // the Unix superuser does not, so the attribute is checked here too.
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    // Folders and missing files pass the check and are left to CreateFileA.
    if (mode != OpenMode::Read && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_READONLY) {
        if (failure) *failure = OpenFailure::AccessDenied;
        return kInvalidHandle;
    }
    // Deletion is shared too, so that a file held here can still be
    // replaced in one step (AtomicReplace) by another writer.
    HANDLE file = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // Only access-denied and sharing violation count as AccessDenied; every other error, a
        // missing file included, is Other.
        if (failure)
            *failure = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
                           ? OpenFailure::AccessDenied
                           : OpenFailure::Other;
        return kInvalidHandle;
    }
    if (failure) *failure = OpenFailure::None;
    return reinterpret_cast<Handle>(file);
}

void CloseFile(Handle handle) {
    if (handle != kInvalidHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

int32_t ReadFile(Handle handle, void* buffer, int32_t count) {
    if (count < 0) return -1;
    // The count is what the one call delivered; 0 with success means the end of the file.
    DWORD done = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle), buffer, static_cast<DWORD>(count), &done, nullptr))
        return -1;
    return static_cast<int32_t>(done);
}

int32_t WriteFile(Handle handle, const void* buffer, int32_t count) {
    if (count < 0) return -1;
    int32_t allowed = ClaimWrite(count);
    // With nothing left of a simulated full disk, the write fails with ERROR_DISK_FULL set, like a
    // real full disk. A partial budget writes only allowed bytes, 10 of 16 for a budget of 10.
    if (allowed == 0 && count > 0) {
        ::SetLastError(ERROR_DISK_FULL);
        return -1;
    }
    DWORD done = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle), buffer, static_cast<DWORD>(allowed), &done, nullptr))
        return -1;
    return static_cast<int32_t>(done);
}

int64_t SeekFile(Handle handle, int64_t offset, int origin) {
    // 99 only marks an origin other than 0, 1 or 2, which is refused without calling
    // SetFilePointerEx.
    DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : 99;
    if (method == 99) return -1;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(handle), distance, &result, method)) return -1;
    return result.QuadPart;
}

// SetEndOfFile cuts the file at the current file pointer.
bool TruncateFile(Handle handle) { return ::SetEndOfFile(reinterpret_cast<HANDLE>(handle)) != 0; }

// FlushFileBuffers returns once the system's cached data of the file is on the disk.
bool FlushFile(Handle handle) { return ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0; }

}  // namespace sx::fs

namespace sx::fs {

std::string LocalDateTimeText() {
    char date[128] = {};
    char time[128] = {};
    int dateLength = ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, sizeof date);
    int timeLength = ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, sizeof time);
    // Both format calls count the terminating zero, hence the -1. A failed call returns 0 and
    // leaves its half empty, so the result can be a date and a space alone.
    std::string text(date, dateLength > 0 ? dateLength - 1 : 0);
    return text + " " + std::string(time, timeLength > 0 ? timeLength - 1 : 0);
}

void Sleep(int32_t milliseconds) {
    if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace sx::fs
