/*
 * Wraps zlib's deflate and inflate as streams, passing data through one 64 KiB buffer per object.
 * Compression fills the buffer with deflate output and writes it to the destination. Decompression
 * fills the buffer from the source and lets inflate drain it into the caller's memory. Each
 * exchange first puts the underlying stream back at the saved position, records the new position
 * afterwards and reports progress. TBufferInflater decodes a zlib stream held whole in memory with
 * libdeflate instead.
 */
#include "storage/ovZStream.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace sx {

namespace {

const char kZlibFailed[] = "error";
const char kInvalidOperation[] = "Invalid stream operation";

int CheckCompress(int code) {
    if (code < 0) throw ECompressionError(kZlibFailed);
    return code;
}

int CheckDecompress(int code) {
    if (code < 0) throw EDecompressionError(kZlibFailed);
    return code;
}

// The return after the switch covers a value outside the four named levels.
int ZlibLevel(TCompressionLevel level) {
    switch (level) {
        case TCompressionLevel::None: return Z_NO_COMPRESSION;
        case TCompressionLevel::Fastest: return Z_BEST_SPEED;
        case TCompressionLevel::Default: return Z_DEFAULT_COMPRESSION;
        case TCompressionLevel::Max: return Z_BEST_COMPRESSION;
    }
    return Z_DEFAULT_COMPRESSION;
}

}  // namespace

// ------------------------------------------------------- TCustomZlibStream

TCustomZlibStream::TCustomZlibStream(TStream& stream)
    : stream_(stream),
      streamPosition_(stream.Position()),
      zstream_(),
      buffer_(new uint8_t[kBufferSize]) {}

void TCustomZlibStream::Progress() {
    if (onProgress_) onProgress_(*this);
}

// Compares first, so the underlying stream is moved only when other code has moved it.
void TCustomZlibStream::RestorePosition() {
    if (stream_.Position() != streamPosition_) stream_.SetPosition(streamPosition_);
}

// ------------------------------------------------------ TCompressionStream

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& destination)
    : TCustomZlibStream(destination) {
    zstream_.next_out = buffer_.get();
    zstream_.avail_out = kBufferSize;
    // deflateInit_ is what zlib's deflateInit macro expands to. The version and struct size let
    // the library refuse a mismatched header.
    CheckCompress(deflateInit_(&zstream_, ZlibLevel(level), ZLIB_VERSION,
                               static_cast<int>(sizeof(z_stream))));
}

TCompressionStream::~TCompressionStream() {
    try {
        Finish();
    } catch (...) {
        // Finish has released deflate's state; a caller who needs to know
        // about the failure calls Finish itself.
    }
}

// Renewing the saved position and the empty output window makes the next exchange append right
// behind this one.
void TCompressionStream::WriteBufferOut(int32_t size) {
    RestorePosition();
    stream_.WriteBuffer(buffer_.get(), size);
    streamPosition_ = stream_.Position();
    zstream_.next_out = buffer_.get();
    zstream_.avail_out = kBufferSize;
    Progress();
}

int32_t TCompressionStream::Read(void*, int32_t) { throw ECompressionError(kInvalidOperation); }

int32_t TCompressionStream::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    if (finished_) throw ECompressionError(kInvalidOperation);
    zstream_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    zstream_.avail_in = static_cast<uInt>(count);
    // deflate stops short of taking all the input only when the output window is full. Flushing
    // the full buffer each time keeps the loop moving until every input byte is taken.
    while (zstream_.avail_in > 0) {
        CheckCompress(deflate(&zstream_, Z_NO_FLUSH));
        if (zstream_.avail_out == 0) WriteBufferOut(kBufferSize);
    }
    // Drops the pointer into the caller's memory, which need not stay valid after the return.
    zstream_.next_in = nullptr;
    return count;
}

int64_t TCompressionStream::Seek(int64_t offset, int origin) {
    // total_in counts the uncompressed bytes accepted so far.
    if (offset == 0 && origin == kFromCurrent) return static_cast<int64_t>(zstream_.total_in);
    throw ECompressionError(kInvalidOperation);
}

void TCompressionStream::Finish() {
    if (finished_) return;
    // Set before any work, so a second call returns at once and deflateEnd runs only once. This
    // covers the destructor's call after a Finish that raised.
    finished_ = true;
    try {
        zstream_.next_in = nullptr;
        zstream_.avail_in = 0;
        for (;;) {
            int code = CheckCompress(deflate(&zstream_, Z_FINISH));
            // If the window is not full after Z_FINISH, deflate has nothing more to emit. If it is
            // full, it is flushed and deflate runs again.
            if (code == Z_STREAM_END || zstream_.avail_out != 0) break;
            WriteBufferOut(kBufferSize);
        }
        int32_t filled = kBufferSize - static_cast<int32_t>(zstream_.avail_out);
        if (filled > 0) WriteBufferOut(filled);
    } catch (...) {
        deflateEnd(&zstream_);
        throw;
    }
    deflateEnd(&zstream_);
}

// ---------------------------------------------------- TDecompressionStream

TDecompressionStream::TDecompressionStream(TStream& source) : TCustomZlibStream(source) {
    zstream_.next_in = buffer_.get();
    // With no input buffered, the first Read fetches from the source.
    zstream_.avail_in = 0;
    CheckDecompress(inflateInit_(&zstream_, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&zstream_); }

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
    CheckCount(count);
    if (count == 0 || ended_) return 0;
    zstream_.next_out = static_cast<Bytef*>(buffer);
    zstream_.avail_out = static_cast<uInt>(count);
    while (zstream_.avail_out > 0) {
        if (zstream_.avail_in == 0) {
            RestorePosition();
            int32_t got = stream_.Read(buffer_.get(), kBufferSize);
            if (got <= 0) {
                // The source ended before the compressed data did: hand out
                // what this call inflated, then report the damage.
                if (zstream_.avail_out < static_cast<uInt>(count)) break;
                // After the break above, the next Read still finds no input and, with nothing
                // inflated, arrives here.
                throw EDecompressionError(kZlibFailed);
            }
            zstream_.next_in = buffer_.get();
            zstream_.avail_in = static_cast<uInt>(got);
            streamPosition_ = stream_.Position();
            Progress();
        }
        int code = CheckDecompress(inflate(&zstream_, Z_NO_FLUSH));
        if (code == Z_STREAM_END) {
            // Bytes after the compressed data are left alone.
            ended_ = true;
            break;
        }
        // A preset dictionary is never part of the data this stream reads;
        // inflate would wait for it forever.
        if (code == Z_NEED_DICT) throw EDecompressionError(kZlibFailed);
    }
    // Whatever part of the caller's window inflate filled is the count returned. The window
    // pointer is then cleared.
    int32_t delivered = count - static_cast<int32_t>(zstream_.avail_out);
    zstream_.next_out = nullptr;
    zstream_.avail_out = 0;
    return delivered;
}

int32_t TDecompressionStream::Write(const void*, int32_t) {
    throw EDecompressionError(kInvalidOperation);
}

int64_t TDecompressionStream::Seek(int64_t offset, int origin) {
    const int64_t delivered = static_cast<int64_t>(zstream_.total_out);
    if (offset == 0 && origin == kFromBeginning) {
        // Restarts from position 0 of the source, not from the position at construction, and drops
        // any buffered input.
        CheckDecompress(inflateReset(&zstream_));
        zstream_.next_in = buffer_.get();
        zstream_.avail_in = 0;
        ended_ = false;
        stream_.SetPosition(0);
        streamPosition_ = 0;
    } else if ((offset >= 0 && origin == kFromCurrent) ||
               (offset > delivered && origin == kFromBeginning)) {
        // With 1000 bytes delivered, Seek(5000, kFromBeginning) skips 4000 bytes by reading them
        // in one scratch piece. A target equal to the count delivered, other than 0, is not past
        // it and raises.
        int64_t skip = origin == kFromCurrent ? offset : offset - delivered;
        uint8_t scratch[4096];
        while (skip > 0) {
            int32_t piece = static_cast<int32_t>(std::min<int64_t>(skip, sizeof scratch));
            ReadBuffer(scratch, piece);
            skip -= piece;
        }
    } else {
        throw EDecompressionError(kInvalidOperation);
    }
    // After a skip, total_out includes the bytes read away.
    return static_cast<int64_t>(zstream_.total_out);
}

// --------------------------------------------------------- TBufferInflater

TBufferInflater::TBufferInflater() : state_(libdeflate_alloc_decompressor()) {
    if (!state_) throw std::bad_alloc();
}

TBufferInflater::~TBufferInflater() { libdeflate_free_decompressor(state_); }

int64_t TBufferInflater::Inflate(const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    // libdeflate wants somewhere to write even when nothing is to be written.
    uint8_t none;
    if (capacity == 0) out = &none;
    size_t written = 0;
    // Passing the written-count pointer lets libdeflate accept output shorter than capacity.
    // Damaged data, or data needing more room than capacity, gives a code other than success.
    if (libdeflate_zlib_decompress(state_, data, size, out, capacity, &written) != LIBDEFLATE_SUCCESS) return -1;
    return static_cast<int64_t>(written);
}

}  // namespace sx
