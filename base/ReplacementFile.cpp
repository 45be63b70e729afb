/*
 * New contents go into a temporary file beside the target, named with the process id. Commit
 * flushes it, swaps it over the target with fs::AtomicReplace and reapplies the target's earlier
 * attributes. The throwing constructor and TryCreate both open that file through OpenSharedFile in
 * Create mode. Read, Write and Seek use the handle until CloseStream releases it. done_ marks that
 * Commit or Discard has finished the object, so the destructor deletes the temporary file only
 * when neither has run.
 */
#include "base/ReplacementFile.h"

namespace sx {

namespace {

std::string TempPathFor(const std::string& target) {
    // In process 412 the target "data.ini" gets "data.ini.~412.tmp".
    return target + ".~" + std::to_string(fs::ProcessId()) + ".tmp";
}

}  // namespace

TReplacementFile::TReplacementFile(std::string target, std::string tempPath, fs::Handle handle)
    : target_(std::move(target)), tempPath_(std::move(tempPath)), handle_(handle) {}

TReplacementFile::TReplacementFile(const std::string& target)
    : target_(target), tempPath_(TempPathFor(target)), handle_(fs::OpenSharedFile(tempPath_, fs::OpenMode::Create)) {
    if (handle_ == fs::kInvalidHandle) throw EFileError("Cannot create file \"" + tempPath_ + "\"");
}

std::unique_ptr<TReplacementFile> TReplacementFile::TryCreate(const std::string& target, fs::OpenFailure* failure) {
    std::string tempPath = TempPathFor(target);
    fs::Handle handle = fs::OpenSharedFile(tempPath, fs::OpenMode::Create, failure);
    if (handle == fs::kInvalidHandle) return nullptr;
    return std::unique_ptr<TReplacementFile>(new TReplacementFile(target, tempPath, handle));
}

TReplacementFile::~TReplacementFile() {
    if (!done_) Discard();
}

int32_t TReplacementFile::Read(void* buffer, int32_t count) {
    CheckCount(count);
    if (handle_ == fs::kInvalidHandle) throw EReadError();
    int32_t n = fs::ReadFile(handle_, buffer, count);
    if (n < 0) throw EReadError();
    return n;
}

int32_t TReplacementFile::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    if (count == 0) return 0;
    if (handle_ == fs::kInvalidHandle) throw EWriteError();
    int32_t n = fs::WriteFile(handle_, buffer, count);
    if (n < 0) throw EWriteError();
    return n;
}

int64_t TReplacementFile::Seek(int64_t offset, int origin) {
    int64_t position = handle_ == fs::kInvalidHandle ? -1 : fs::SeekFile(handle_, offset, origin);
    if (position < 0) throw Exception("Invalid stream operation");
    return position;
}

void TReplacementFile::CloseStream() {
    fs::CloseFile(handle_);
    handle_ = fs::kInvalidHandle;
}

void TReplacementFile::Commit() {
    // A second Commit, or one after Discard, raises because done_ is already set.
    if (done_) throw EWriteError();
    // Reopened when the stream was closed early, so that what others wrote
    // by name is flushed as well.
    if (handle_ == fs::kInvalidHandle) handle_ = fs::OpenSharedFile(tempPath_, fs::OpenMode::ReadWrite);
    bool flushed = handle_ != fs::kInvalidHandle && fs::FlushFile(handle_);
    CloseStream();
    // The attributes are read before the swap, because afterwards target_ names the new file.
    // kInvalidAttributes means there was no old file.
    uint32_t attributes = fs::GetAttributes(target_);
    if (!flushed || !fs::AtomicReplace(tempPath_, target_)) {
        Discard();
        throw EWriteError("Cannot replace file \"" + target_ + "\"");
    }
    done_ = true;
    // A failure to restore the attributes is not reported; the replacement stands.
    if (attributes != fs::kInvalidAttributes) fs::SetAttributes(target_, attributes);
}

void TReplacementFile::Discard() {
    CloseStream();
    // RemoveFile's result is ignored, so Discard never raises.
    fs::RemoveFile(tempPath_);
    done_ = true;
}

}  // namespace sx
