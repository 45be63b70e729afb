// POSIX back end of the platform interface.
#include "base/FileSystem.h"
#include "base/FileSystemShared.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace sx::fs {

char NativeSeparator() { return '/'; }

// Only the separator changes, so the core path "logs\\run\\a.txt" comes out as "logs/run/a.txt";
// every other character stays as it was.
std::string NativePath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

// The empty-path check comes first, so every caller treats "" as missing without asking stat. stat
// follows symbolic links, so a link to a folder counts as a folder.
static bool StatPath(const std::string& path, struct stat& st) {
    return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

// Any entry that is not a folder reports kAttrArchive, so the hidden, system and normal bits never
// appear. kAttrReadOnly is added only when none of the three write bits is set: mode 0444 gives
// 0x21 (archive and read-only), 0644 gives 0x20.
uint32_t GetAttributes(const std::string& path) {
    struct stat st;
    if (!StatPath(path, st)) return kInvalidAttributes;
    uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttrReadOnly;
    return attributes;
}

// Only the write bits change. Read-only clears all three; clearing it restores only the owner's
// bit, so 0664 becomes 0444 and then 0644. Other requested attribute bits are ignored. The rest of
// the current mode within 07777, setuid, setgid and sticky included, is kept.
bool SetAttributes(const std::string& path, uint32_t attributes) {
    struct stat st;
    if (!StatPath(path, st)) return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return ::chmod(NativePath(path).c_str(), mode) == 0;
}

bool CreateDir(const std::string& path) { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }
bool RemoveDir(const std::string& path) { return ::rmdir(NativePath(path).c_str()) == 0; }
bool RemoveFile(const std::string& path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool AtomicReplace(const std::string& from, const std::string& to) {
    // rename(2) swaps the directory entry in one step; syncing the folder
    // makes the swap itself survive a crash.
    const std::string target = NativePath(to);
    if (::rename(NativePath(from).c_str(), target.c_str()) != 0) return false;
    // The folder to sync is the one holding the target: "a/b.txt" gives "a", "/b.txt" gives "/"
    // and a bare "b.txt" gives ".".
    size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not undo anything: once rename(2) succeeded
    // the result is true.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool SetFileModifiedNow(const std::string& path) {
    // UTIME_OMIT keeps the access time; UTIME_NOW takes the current time.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_NOW;
    return ::utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) == 0;
}

// An unset or empty TMPDIR falls back to /tmp. The slash is added only when missing, so "/var/tmp"
// and "/var/tmp/" both give "/var/tmp/".
std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir && *dir) ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

std::string CurrentDir() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// readlink does not add a terminator and may cut a long path. A length that fills the whole buffer
// is therefore treated like failure and gives an empty string.
std::string ProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 && static_cast<size_t>(length) < sizeof buffer ? std::string(buffer, static_cast<size_t>(length))
                                                                      : std::string();
}

// open(2) with O_RDONLY succeeds on a folder, so fstat rejects folders afterwards and closes the
// descriptor, keeping handles to files only. 0666 is the mode of created files before the umask.
Handle OpenFile(const std::string& path, OpenMode mode) {
    int flags = O_RDONLY;
    switch (mode) {
        case OpenMode::Read: flags = O_RDONLY; break;
        case OpenMode::Write: flags = O_WRONLY; break;
        case OpenMode::ReadWrite: flags = O_RDWR; break;
        case OpenMode::Create: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case OpenMode::CreateNew: flags = O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd = ::open(NativePath(path).c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return kInvalidHandle;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kInvalidHandle;
    }
    return fd;
}

Handle OpenSharedFile(const std::string& path, OpenMode mode, OpenFailure* failure) {
    // POSIX has no share modes: every open already shares reading and writing.
    auto fail = [failure](OpenFailure why) {
        if (failure) *failure = why;
        return kInvalidHandle;
    };
    // A file without any write bit is refused before open(2) is tried, since the superuser's open
    // would succeed. Folders and missing files go on to OpenFile, whose failure decides.
    if (mode != OpenMode::Read) {
        struct stat st;
        if (StatPath(path, st) && !S_ISDIR(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return fail(OpenFailure::AccessDenied);
    }
    // errno is cleared so the value read after a failure is the one open(2) left. A folder refused
    // after fstat leaves no error, so it counts as Other.
    errno = 0;
    Handle handle = OpenFile(path, mode);
    if (handle == kInvalidHandle) {
        bool denied = errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY;
        return fail(denied ? OpenFailure::AccessDenied : OpenFailure::Other);
    }
    if (failure) *failure = OpenFailure::None;
    return handle;
}

void CloseFile(Handle handle) {
    if (handle != kInvalidHandle) ::close(static_cast<int>(handle));
}

// read(2) may return fewer bytes than asked, so the loop reads until count bytes arrived or the
// end of the file (0). A short result therefore means the end was reached. An error discards what
// was read and gives -1.
int32_t ReadFile(Handle handle, void* buffer, int32_t count) {
    if (count < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(static_cast<int>(handle), out + done, static_cast<size_t>(count - done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

// ClaimWrite may shrink count under a simulated full disk. With a budget of 10, a write of 16
// writes 10 and returns 10. The next write is allowed 0 bytes, writes nothing and fails with
// ENOSPC. A real error after some bytes returns the bytes already written.
int32_t WriteFile(Handle handle, const void* buffer, int32_t count) {
    if (count < 0) return -1;
    int32_t allowed = ClaimWrite(count);
    auto* in = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < allowed) {
        ssize_t n = ::write(static_cast<int>(handle), in + done, static_cast<size_t>(allowed - done));
        if (n <= 0) return done > 0 ? done : -1;
        done += static_cast<int32_t>(n);
    }
    // A count of 0 has allowed equal to count and returns 0, not an error.
    if (allowed < count && done == 0) {
        errno = ENOSPC;
        return -1;
    }
    return done;
}

int64_t SeekFile(Handle handle, int64_t offset, int origin) {
    // Any origin other than 0, 1 or 2 is refused without calling lseek.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    off_t result = ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

bool TruncateFile(Handle handle) {
    // The cut is made at the position lseek reports for SEEK_CUR.
    off_t position = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
    return position >= 0 && ::ftruncate(static_cast<int>(handle), position) == 0;
}

bool FlushFile(Handle handle) { return ::fsync(static_cast<int>(handle)) == 0; }

}  // namespace sx::fs

#include <ctime>

namespace sx::fs {

std::string LocalDateTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&now, &local);
    char buffer[128];
    // %x and %X are the locale's date and time forms. A text too long for the buffer makes
    // strftime return 0, giving an empty string.
    size_t length = std::strftime(buffer, sizeof buffer, "%x %X", &local);
    return std::string(buffer, length);
}

void Sleep(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    // nanosleep writes the time still left back into wait, so an interrupted sleep resumes for the
    // remainder only. 1500 ms becomes 1 s and 500000000 ns.
    timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace sx::fs
