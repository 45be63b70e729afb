// A file that replaces another in one step: the new contents are written to
// a temporary file beside the target, flushed to the disk, and only then put
// in the target's place (fs::AtomicReplace). A failure or a kill at any moment
// therefore leaves the old file or the new one at the target, never a
// mixture or a truncated file.
//
// The temporary file is "<target>.~<process id>.tmp". A run that is killed
// while writing leaves it behind; it never stands in for the target, and
// the next writer of the same process id truncates it.
#pragma once

#include <memory>
#include <string>

#include "base/FileSystem.h"
#include "base/Stream.h"

namespace sx {

class TReplacementFile : public TStream {
public:
    // Creates the temporary file, empty and open for reading and writing.
    // Raises EFileError when it cannot be created (see TryCreate).
    explicit TReplacementFile(const std::string& target);
    // The same without an exception: null when the temporary file cannot be
    // created, with why it failed in failure when given.
    static std::unique_ptr<TReplacementFile> TryCreate(const std::string& target, fs::OpenFailure* failure = nullptr);
    // Without a successful Commit, the temporary file is closed and deleted;
    // the target stays as it was.
    ~TReplacementFile() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    // Closes the temporary file, so that code which writes files by name
    // (the profile functions) can fill it. The stream operations are then
    // unavailable; Commit still works.
    void CloseStream();

    // Writes the temporary file through to the disk and puts it in the place
    // of the target; the new file takes the attributes the target had
    // (read-only included). Raises EWriteError when any step fails: the
    // target is then untouched and the temporary file deleted.
    void Commit();

    const std::string& Target() const { return target_; }
    const std::string& TempPath() const { return tempPath_; }

private:
    TReplacementFile(std::string target, std::string tempPath, fs::Handle handle);
    void Discard();

    std::string target_;
    std::string tempPath_;
    fs::Handle handle_;
    bool done_ = false;
};

}  // namespace sx
