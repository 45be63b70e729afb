// The stream interface and the plain streams over files and memory.
//
// Contract of every stream:
// - Read(buffer, count) delivers up to count bytes and returns how many; a
//   short count means the data ended (or the stream cannot give more now);
//   0 means nothing more. Write returns how many bytes were taken.
// - A negative count is refused with an exception, never turned into a copy.
// - Seek(offset, origin) with origin kFromBeginning, kFromCurrent or
//   kFromEnd returns the new position; a stream that cannot seek there
//   raises an exception.
// - ReadBuffer and WriteBuffer move exactly count bytes or raise EReadError
//   or EWriteError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/FileSystem.h"

namespace sx {

constexpr int kFromBeginning = 0;
constexpr int kFromCurrent = 1;
constexpr int kFromEnd = 2;

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;

    // Size by seeking to the end and back; streams that know it override.
    virtual int64_t Size();
    int64_t Position() { return Seek(0, kFromCurrent); }
    void SetPosition(int64_t position) { Seek(position, kFromBeginning); }

    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);

    // Copies count bytes from source's current position; count 0 copies the
    // whole source from its start. Returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// Raises the stream layer's error for a negative count.
void CheckCount(int32_t count);

// A read-only stream over memory that somebody else owns (a mapped resource,
// a buffer of the caller). Write raises EWriteError.
class TReadOnlyMemoryStream : public TStream {
public:
    TReadOnlyMemoryStream(const void* data, int64_t size);
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return size_; }
    const uint8_t* Memory() const { return data_; }

protected:
    TReadOnlyMemoryStream() = default;
    void SetView(const void* data, int64_t size);

private:
    const uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// A growable stream in memory that owns its bytes.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    void SetSize(int64_t size);
    void Clear();
    uint8_t* Memory() { return data_.data(); }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& destination);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// A stream over an open file. Opening fails with EFileError.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, fs::OpenMode mode);
    ~TFileStream() override;
    // The same without an exception: null when the file cannot be opened.
    static std::unique_ptr<TFileStream> TryOpen(const std::string& fileName, fs::OpenMode mode);
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Cuts the file at the current position.
    void Truncate();
    const std::string& FileName() const { return fileName_; }

private:
    TFileStream(const std::string& fileName, fs::Handle handle) : fileName_(fileName), handle_(handle) {}
    std::string fileName_;
    fs::Handle handle_;
};

}  // namespace sx
