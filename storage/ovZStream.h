// zlib behind the stream interface: TCompressionStream deflates what is
// written to it into an underlying stream, TDecompressionStream inflates what
// is read from it out of an underlying stream. The data is the zlib format
// (two-byte header, deflate data, Adler-32 trailer).
//
// Position discipline: both classes remember where in the underlying stream
// their next exchange belongs and move the underlying stream there before
// each exchange, so other code may move or use the underlying stream between
// calls. Exchanges happen in whole 64 KiB buffers held by the object.
//
// Errors: a negative zlib return code raises ECompressionError or
// EDecompressionError with the message "error"; unsupported operations raise
// them with "Invalid stream operation". Negative counts are refused.
//
// TBufferInflater reads the same zlib format in one piece, for data that is
// in memory whole (libdeflate, much faster than the streams).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/Exceptions.h"
#include "base/Stream.h"

struct libdeflate_decompressor;

namespace sx {

class EZlibError : public Exception {
public:
    using Exception::Exception;
};

class ECompressionError : public EZlibError {
public:
    using EZlibError::EZlibError;
};

class EDecompressionError : public EZlibError {
public:
    using EZlibError::EZlibError;
};

// The common part of both directions: the underlying stream (not owned), the
// saved position in it, the progress callback, zlib's state and the 64 KiB
// exchange buffer.
class TCustomZlibStream : public TStream {
public:
    static constexpr int32_t kBufferSize = 65536;
    using TProgressEvent = std::function<void(TCustomZlibStream&)>;

    // Called with this stream after every exchange of a buffer with the
    // underlying stream.
    void SetOnProgress(TProgressEvent event) { onProgress_ = std::move(event); }

protected:
    explicit TCustomZlibStream(TStream& stream);
    void Progress();
    // Moves the underlying stream to the saved position if it stands elsewhere.
    void RestorePosition();

    TStream& stream_;
    int64_t streamPosition_;
    TProgressEvent onProgress_;
    z_stream zstream_;
    std::unique_ptr<uint8_t[]> buffer_;
};

enum class TCompressionLevel { None, Fastest, Default, Max };

// Deflates into the destination. The compressed data is complete only after
// Finish (or the destructor) has run. Call Finish to learn about a failing
// final write: the destructor finishes quietly and swallows such a failure.
class TCompressionStream : public TCustomZlibStream {
public:
    TCompressionStream(TCompressionLevel level, TStream& destination);
    ~TCompressionStream() override;

    // Raises ECompressionError "Invalid stream operation".
    int32_t Read(void* buffer, int32_t count) override;
    // Feeds count bytes to deflate; full buffers reach the destination at once.
    // Returns count.
    int32_t Write(const void* buffer, int32_t count) override;
    // Only Seek(0, kFromCurrent): the number of bytes written so far.
    int64_t Seek(int64_t offset, int origin) override;

    // Writes the rest of the compressed data; later writes are refused.
    // Releases deflate's state also when a write fails.
    void Finish();

private:
    void WriteBufferOut(int32_t size);
    bool finished_ = false;
};

// Inflates out of the source, starting at the source's position at
// construction.
//
// Read returns fewer bytes than asked only when the compressed data ended;
// then 0. Damaged data, and a source that ends before the compressed data
// does, raise EDecompressionError "error" (a read that inflated some bytes
// first returns them, the next read raises); the bytes delivered by earlier
// reads stand.
//
// Seek returns the number of bytes delivered so far. Allowed: offset 0 from
// the beginning (restarts from position 0 of the source), a forward skip from
// the current position, or from the beginning to a point past the current
// one (skips by reading; too little data raises EReadError). Anything else,
// including every seek from the end, raises "Invalid stream operation".
class TDecompressionStream : public TCustomZlibStream {
public:
    explicit TDecompressionStream(TStream& source);
    ~TDecompressionStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    // Raises EDecompressionError "Invalid stream operation".
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

private:
    bool ended_ = false;
};

// Inflates whole zlib streams from memory into memory. Keeps its state
// between calls; one object per thread.
class TBufferInflater {
public:
    TBufferInflater();
    ~TBufferInflater();
    TBufferInflater(const TBufferInflater&) = delete;
    TBufferInflater& operator=(const TBufferInflater&) = delete;

    // Inflates the zlib stream at the start of data (bytes after its end are
    // left alone) into out. Returns the number of bytes written, or -1 when
    // the data is damaged or would inflate to more than capacity; out then
    // holds nothing of use. Never touches memory outside the two buffers.
    int64_t Inflate(const uint8_t* data, size_t size, uint8_t* out, size_t capacity);

private:
    libdeflate_decompressor* state_;
};

}  // namespace sx
