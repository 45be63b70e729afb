/*
 * Builds Size, the whole-buffer helpers and CopyFrom on the three virtual operations Read, Write
 * and Seek, so every subclass gets them. Three streams are implemented: a read-only view of memory
 * the caller owns, a growable memory stream held in a vector, and a file stream over an fs handle.
 * The two memory streams share SeekTarget and ReadFromMemory. CheckCount rejects negative counts
 * throughout.
 */
#include "base/Stream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace sx {

void CheckCount(int32_t count) {
    if (count < 0) throw Exception("Invalid stream operation");
}

// The size is found by seeking to the end and then back to the old position, so it costs three
// seeks.
int64_t TStream::Size() {
    int64_t position = Seek(0, kFromCurrent);
    int64_t size = Seek(0, kFromEnd);
    Seek(position, kFromBeginning);
    return size;
}

// Read may deliver less than asked, so the loop continues. A return of 0 before count bytes raises
// EReadError, so ReadBuffer either fills the whole buffer or throws.
void TStream::ReadBuffer(void* buffer, int32_t count) {
    CheckCount(count);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        int32_t n = Read(out + done, count - done);
        if (n <= 0) throw EReadError();
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    CheckCount(count);
    // One Write must take every byte. A shorter count, such as 10 of 16 under a simulated full
    // disk, raises EWriteError.
    if (count > 0 && Write(buffer, count) != count) throw EWriteError();
}

// A count of 0 means the whole source, which is rewound first. From a 100-byte source at position
// 40, count 0 copies all 100 bytes; count 60 copies the 60 after position 40. Data moves in pieces
// of at most 61440 bytes through one buffer sized to the smaller of count and a piece.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count < 0) throw Exception("Invalid stream operation");
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int32_t kPiece = 61440;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kPiece)));
    int64_t left = count;
    while (left > 0) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, kPiece));
        source.ReadBuffer(buffer.data(), piece);
        WriteBuffer(buffer.data(), piece);
        left -= piece;
    }
    return count;
}

// Resolves a seek on a stream of known size; positions may lie past the end.
static int64_t SeekTarget(int64_t offset, int origin, int64_t position, int64_t size) {
    // With size 100 and position 40: (10, kFromCurrent) gives 50, (200, kFromBeginning) gives 200,
    // and (-120, kFromEnd) raises.
    int64_t target;
    switch (origin) {
        case kFromBeginning: target = offset; break;
        case kFromCurrent: target = position + offset; break;
        case kFromEnd: target = size + offset; break;
        default: throw Exception("Invalid stream operation");
    }
    if (target < 0) throw Exception("Invalid stream operation");
    return target;
}

// Copies what lies between position and size into buffer.
static int32_t ReadFromMemory(const uint8_t* data, int64_t size, int64_t& position, void* buffer,
                              int32_t count) {
    CheckCount(count);
    // A position past the end, left by a seek, reads nothing instead of failing.
    if (position >= size || count == 0) return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - position));
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void* data, int64_t size) { SetView(data, size); }

void TReadOnlyMemoryStream::SetView(const void* data, int64_t size) {
    // Only the pointer is kept, so the caller's memory must outlive the stream's reads. A null
    // pointer is accepted only for size 0.
    if (size < 0 || (size > 0 && data == nullptr)) throw Exception("Invalid stream operation");
    data_ = static_cast<const uint8_t*>(data);
    size_ = size;
    position_ = 0;
}

int32_t TReadOnlyMemoryStream::Read(void* buffer, int32_t count) {
    return ReadFromMemory(data_, size_, position_, buffer, count);
}

int32_t TReadOnlyMemoryStream::Write(const void*, int32_t) { throw EWriteError(); }

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, int origin) {
    position_ = SeekTarget(offset, origin, position_, size_);
    return position_;
}

// Memory streams stay addressable by 32-bit counts and offsets.
constexpr int64_t kMaxMemorySize = INT32_MAX;

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    return ReadFromMemory(data_.data(), Size(), position_, buffer, count);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    if (count == 0) return 0;
    // A write past the end grows the vector, and resize zero-fills any gap. At size 10 and
    // position 20, writing 5 bytes gives size 25, with bytes 10 to 19 zero.
    int64_t end = position_ + count;
    if (end > kMaxMemorySize) throw EWriteError();
    if (end > Size()) data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
    position_ = SeekTarget(offset, origin, position_, Size());
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0 || size > kMaxMemorySize) throw Exception("Invalid stream operation");
    data_.resize(static_cast<size_t>(size));
    // Shrinking below the position moves it back to the new end; growing leaves it and zero-fills
    // the new bytes.
    position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
    data_.clear();
    // shrink_to_fit also asks the vector to release its memory.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    int64_t size = source.Size();
    // SetSize raises for a source over INT32_MAX bytes before anything is read.
    SetSize(size);
    position_ = 0;
    int64_t done = 0;
    while (done < size) {
        // ReadBuffer takes a 32-bit count, so the data arrives in pieces of at most 2^30 bytes.
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
        source.ReadBuffer(data_.data() + done, piece);
        done += piece;
    }
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fs::OpenMode::Read);
    LoadFromStream(file);
}

// Writing always starts at offset 0, whatever the position, and the position stays unchanged.
void TMemoryStream::SaveToStream(TStream& destination) {
    int64_t done = 0;
    while (done < Size()) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(Size() - done, 1 << 30));
        destination.WriteBuffer(data_.data() + done, piece);
        done += piece;
    }
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    // Create truncates an existing file and makes a missing one.
    TFileStream file(fileName, fs::OpenMode::Create);
    SaveToStream(file);
}

TFileStream::TFileStream(const std::string& fileName, fs::OpenMode mode)
    : fileName_(fileName), handle_(fs::OpenFile(fileName, mode)) {
    if (handle_ == fs::kInvalidHandle) {
        throw EFileError(std::string(mode == fs::OpenMode::Create ? "Cannot create file \""
                                                                  : "Cannot open file \"") +
                         fileName + "\"");
    }
}

TFileStream::~TFileStream() { fs::CloseFile(handle_); }

std::unique_ptr<TFileStream> TFileStream::TryOpen(const std::string& fileName, fs::OpenMode mode) {
    fs::Handle handle = fs::OpenFile(fileName, mode);
    if (handle == fs::kInvalidHandle) return nullptr;
    // A failed open gives null instead of EFileError.
    return std::unique_ptr<TFileStream>(new TFileStream(fileName, handle));
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    CheckCount(count);
    int32_t n = fs::ReadFile(handle_, buffer, count);
    if (n < 0) throw EReadError();
    return n;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    if (count == 0) return 0;  // nothing to hand to the system
    int32_t n = fs::WriteFile(handle_, buffer, count);
    if (n < 0) throw EWriteError();
    return n;
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
    // An origin other than 0, 1 or 2 or a failed seek raises; the handle's position is whatever
    // the system left.
    int64_t position = fs::SeekFile(handle_, offset, origin);
    if (position < 0) throw Exception("Invalid stream operation");
    return position;
}

void TFileStream::Truncate() {
    if (!fs::TruncateFile(handle_)) throw EWriteError();
}

}  // namespace sx
