// The small platform interface that the portable core needs from the
// operating system: files as handles, attributes, folders, deletion, renames
// and the temporary and current folders. Two back ends implement it, one over
// the Win32 API and one over POSIX.
//
// Paths are 8-bit strings. The core writes them in Windows form (backslash
// separators); the POSIX back end turns every backslash into a slash, so the
// same path logic runs natively in tests and in the builder.
#pragma once

#include <cstdint>
#include <string>

namespace sx::fs {

// Windows file attribute bits; the POSIX back end maps kReadOnly to the write
// permission bits and reports kDirectory and kArchive/kNormal.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// Path separator of the platform ('\\' or '/').
char NativeSeparator();
// The path as the platform wants it (backslashes become slashes on POSIX).
std::string NativePath(const std::string& path);

bool FileExists(const std::string& path);       // an entry that is not a folder
bool IsDirectory(const std::string& path);      // an existing folder
uint32_t GetAttributes(const std::string& path);  // kInvalidAttributes if missing
bool SetAttributes(const std::string& path, uint32_t attributes);
bool CreateDir(const std::string& path);        // one level; false if it fails
bool RemoveDir(const std::string& path);        // an empty folder
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Puts the file from in the place of to in one step, replacing to when it
// exists (also when it is read-only): at every moment to is either the old
// file or the new one. Both must be in the same folder. The rename itself is
// written through to the disk. False, with to left as it was, if it fails.
bool AtomicReplace(const std::string& from, const std::string& to);
std::string TempFolder();                       // ends with the separator
// Sets the file's last-write time to the current time; false if it fails.
bool SetFileModifiedNow(const std::string& path);
std::string CurrentDir();
// The file of the running program; empty when the system does not say.
std::string ProgramPath();
// The identifier of the running process.
uint32_t ProcessId();

// Open files. A handle is an opaque value; kInvalidHandle marks failure.
enum class OpenMode { Read, Write, ReadWrite, Create, CreateNew };
using Handle = intptr_t;
constexpr Handle kInvalidHandle = -1;

// Create makes a new, empty file (truncating an existing one) open for
// reading and writing; CreateNew does the same but fails when the file
// exists. The other modes open an existing file only.
Handle OpenFile(const std::string& path, OpenMode mode);
void CloseFile(Handle handle);
// Return the bytes moved, or -1 on an error.
int32_t ReadFile(Handle handle, void* buffer, int32_t count);
int32_t WriteFile(Handle handle, const void* buffer, int32_t count);
// origin: 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position, or -1 on an error.
int64_t SeekFile(Handle handle, int64_t offset, int origin);
// Cuts the file at the current position.
bool TruncateFile(Handle handle);
// Writes what the system still holds of the file to the disk.
bool FlushFile(Handle handle);

// Simulates a disk that fills up, for tests of what a failed write leaves
// behind: once `bytes` more bytes have gone through WriteFile (into any
// file), the write that would pass that mark is cut short there and every
// later write fails, as on a full disk. A negative value (the start value)
// ends the simulation. Meant for a test that writes from one thread.
void SimulateFullDisk(int64_t bytes);

// Why OpenSharedFile failed.
enum class OpenFailure {
    None,
    AccessDenied,  // access denied or a sharing violation (Win32 errors 5 and 32)
    Other,         // missing file, bad path, no space, ...
};

// Opens like OpenFile, but lets other openers read and write the file at the
// same time, and says why an open failed when failure is given. An open for
// writing (Write, ReadWrite, Create) of a read-only file is denied on every
// platform: the POSIX back end treats a file without any write permission bit
// as read-only (see kAttrReadOnly) and refuses it even to the superuser, as
// Windows refuses a file with the read-only attribute.
Handle OpenSharedFile(const std::string& path, OpenMode mode, OpenFailure* failure = nullptr);

}  // namespace sx::fs

namespace sx::fs {

// The current local date and time as the user's locale writes it: the short
// date format, a space, the long time format.
std::string LocalDateTimeText();

// Suspends the calling thread for about milliseconds (nothing for 0 or less).
void Sleep(int32_t milliseconds);

}  // namespace sx::fs
