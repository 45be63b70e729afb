// A first-in first-out byte queue made of separately allocated chunks: it
// grows by adding chunks, so stored bytes never move. Consumed chunks are
// recycled (moved to the end to be written again) or released, as chosen at
// construction; with neither option they stay until Clear.
//
// Reading or peeking past the stored bytes raises sx::Exception
// "Read beyond end of FIFO buffer" and leaves the buffer unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "base/Stream.h"

namespace sx {

class TFIFOBuffer {
public:
    // Option bits of the constructor.
    static constexpr uint8_t kRecycle = 1;    // consumed chunks move to the end
    static constexpr uint8_t kFixedSize = 2;  // every chunk has the minimum size
    static constexpr uint8_t kRelease = 4;    // consumed chunks are freed

    static constexpr uint32_t kDefaultMinimum = 255;
    static constexpr uint32_t kDefaultMaximum = 65535;
    static constexpr uint32_t kLargestChunk = 262144;

    // Minimum 255, release, maximum 65535.
    TFIFOBuffer() : TFIFOBuffer(kDefaultMinimum, kRelease, kDefaultMaximum) {}
    // A minimum or maximum outside 1 ... 262144, or a minimum above the
    // maximum, is replaced by the default (255 and 65535).
    TFIFOBuffer(uint32_t minimumChunk, uint8_t options, uint32_t maximumChunk);
    TFIFOBuffer(const TFIFOBuffer&) = delete;
    TFIFOBuffer& operator=(const TFIFOBuffer&) = delete;
    ~TFIFOBuffer() = default;

    // Appends length bytes. A negative length, or one that would take the
    // count beyond 2^31 - 1, is refused.
    void Write(const void* source, int32_t length);
    // Removes the first length bytes into destination.
    void Read(void* destination, int32_t length);
    // Copies length bytes starting position bytes after the first unread byte,
    // without removing them.
    void Peek(int32_t position, void* destination, int32_t length) const;

    int32_t Count() const { return static_cast<int32_t>(count_); }
    int32_t FreeSpace() const { return static_cast<int32_t>(capacity_ - readOffset_ - count_); }
    // Releases every chunk.
    void Clear();

    // Appends up to length bytes read from file in pieces of at most 4096
    // bytes, until length bytes were taken or a read delivers nothing.
    // Returns the bytes taken.
    int32_t LoadFromFile(TStream& file, int32_t length);
    // Moves length bytes into file in pieces of at most 4096 bytes. Too few
    // stored bytes raise before anything moves; a failing write raises the
    // stream's write error (bytes written before stay written).
    void SaveToFile(TStream& file, int32_t length);

    // Inspection: the number of chunks and the size of one.
    size_t ChunkCount() const { return chunks_.size(); }
    uint32_t ChunkSize(size_t index) const { return chunks_[index].size; }

private:
    struct Chunk {
        uint32_t size;
        std::unique_ptr<uint8_t[]> data;
    };
    // Index of the chunk holding sequence position `at` and the offset in it;
    // index -1 when at lies at or beyond the end of the sequence.
    void Locate(int64_t at, int64_t& index, uint32_t& offset) const;
    void AddChunk(int64_t wanted);
    void TidyUp();

    std::deque<Chunk> chunks_;
    bool recycle_;
    bool release_;
    uint32_t minimum_;
    uint32_t maximum_;
    int64_t capacity_ = 0;
    int64_t count_ = 0;
    int64_t readOffset_ = 0;
};

}  // namespace sx
