/*
 * Keeps a byte queue in a deque of heap chunks. readOffset_ is the distance from the start of the
 * first chunk to the first unread byte, and count_ is the number of unread bytes, so writes go to
 * position readOffset_ + count_ counted across the chunks. Write first adds chunks until the free
 * space covers the length, then copies. Read copies through Peek, advances readOffset_ and lets
 * TidyUp recycle or free the chunks it has passed.
 */
#include "storage/ovFIFO.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace sx {

namespace {

const char kReadBeyondEnd[] = "Read beyond end of FIFO buffer";
constexpr int32_t kFilePiece = 4096;

}  // namespace

TFIFOBuffer::TFIFOBuffer(uint32_t minimumChunk, uint8_t options, uint32_t maximumChunk)
    : recycle_((options & kRecycle) != 0), release_((options & kRelease) != 0) {
    // Both limits need minimum <= maximum. For example, minimum 0 with maximum 100 gives 255,
    // because 0 is out of range, and then 65535, because 100 is below that minimum.
    const bool ordered = minimumChunk <= maximumChunk;
    minimum_ = ordered && minimumChunk >= 1 && minimumChunk <= kLargestChunk ? minimumChunk
                                                                             : kDefaultMinimum;
    // The maximum is checked against the minimum in force, so the two never
    // cross.
    maximum_ = ordered && maximumChunk >= 1 && maximumChunk <= kLargestChunk &&
                       minimum_ <= maximumChunk
                   ? maximumChunk
                   : kDefaultMaximum;
    // Pins the maximum to the minimum in force, so AddChunk then allocates exactly that size every
    // time.
    if (options & kFixedSize) maximum_ = minimum_;
}

void TFIFOBuffer::Clear() {
    chunks_.clear();
    capacity_ = 0;
    count_ = 0;
    readOffset_ = 0;
}

void TFIFOBuffer::AddChunk(int64_t wanted) {
    // Clamps the wanted size to the chunk limits: with the defaults, 10 becomes 255 and 100000
    // becomes 65535.
    uint32_t size = wanted < minimum_   ? minimum_
                    : wanted > maximum_ ? maximum_
                                        : static_cast<uint32_t>(wanted);
    chunks_.push_back(Chunk{size, std::unique_ptr<uint8_t[]>(new uint8_t[size])});
    capacity_ += size;
}

void TFIFOBuffer::Locate(int64_t at, int64_t& index, uint32_t& offset) const {
    int64_t start = 0;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        int64_t end = start + chunks_[i].size;
        if (end > at) {
            index = static_cast<int64_t>(i);
            offset = static_cast<uint32_t>(at - start);
            return;
        }
        start = end;
    }
    index = -1;
    offset = 0;
}

void TFIFOBuffer::Write(const void* source, int32_t length) {
    CheckCount(length);
    if (count_ + length > INT32_MAX) throw Exception("Invalid stream operation");
    // Each added chunk is sized by the remaining shortfall. For example, 200000 bytes written into
    // an empty default buffer add chunks of 65535, 65535, 65535 and 3395.
    while (capacity_ - readOffset_ - count_ < length)
        AddChunk(length - (capacity_ - readOffset_ - count_));

    const auto* in = static_cast<const uint8_t*>(source);
    int64_t left = length;
    while (left > 0) {
        int64_t index;
        uint32_t offset;
        if (chunks_.empty()) AddChunk(minimum_);
        Locate(readOffset_ + count_, index, offset);
        if (index < 0) {
            AddChunk(minimum_);
            index = static_cast<int64_t>(chunks_.size()) - 1;
            offset = 0;
        }
        Chunk& chunk = chunks_[static_cast<size_t>(index)];
        int64_t piece = std::min<int64_t>(left, chunk.size - offset);
        std::memcpy(chunk.data.get() + offset, in, static_cast<size_t>(piece));
        in += piece;
        left -= piece;
        count_ += piece;
    }
}

void TFIFOBuffer::Read(void* destination, int32_t length) {
    CheckCount(length);
    // Peek checks the range and copies before anything changes, so a read that raises leaves the
    // queue as it was.
    Peek(0, destination, length);
    count_ -= length;
    readOffset_ += length;
    TidyUp();
}

void TFIFOBuffer::TidyUp() {
    if (recycle_) {
        // An empty queue restarts at the first chunk, so recycled chunks are refilled from their
        // start.
        if (count_ == 0 && !chunks_.empty()) readOffset_ = 0;
        while (!chunks_.empty() && readOffset_ >= chunks_.front().size) {
            readOffset_ -= chunks_.front().size;
            chunks_.push_back(std::move(chunks_.front()));
            chunks_.pop_front();
        }
    } else if (release_) {
        // Frees fully consumed front chunks, and every chunk once nothing is stored. The clamp
        // covers a chunk passed only in part: readOffset 300 over chunks of 255 and 255 with count
        // 0 becomes 45, then 0, leaving no chunks. With neither option, readOffset_ only grows
        // until Clear.
        while (!chunks_.empty() && (readOffset_ >= chunks_.front().size || count_ == 0)) {
            readOffset_ = std::max<int64_t>(0, readOffset_ - chunks_.front().size);
            capacity_ -= chunks_.front().size;
            chunks_.pop_front();
        }
    }
}

void TFIFOBuffer::Peek(int32_t position, void* destination, int32_t length) const {
    if (position < 0 || length < 0 || int64_t{position} + length > count_)
        throw Exception(kReadBeyondEnd);
    auto* out = static_cast<uint8_t*>(destination);
    int64_t at = readOffset_ + position;
    int64_t left = length;
    while (left > 0) {
        int64_t index;
        uint32_t offset;
        Locate(at, index, offset);
        // Locate finds a chunk on every pass, because the check above keeps at + left within the
        // stored bytes.
        const Chunk& chunk = chunks_[static_cast<size_t>(index)];
        int64_t piece = std::min<int64_t>(left, chunk.size - offset);
        std::memcpy(out, chunk.data.get() + offset, static_cast<size_t>(piece));
        out += piece;
        at += piece;
        left -= piece;
    }
}

int32_t TFIFOBuffer::LoadFromFile(TStream& file, int32_t length) {
    CheckCount(length);
    // The buffer never exceeds one piece. A length of 0 gives an empty buffer and no read.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(length, kFilePiece)));
    int32_t total = 0;
    while (total < length) {
        int32_t n = file.Read(buffer.data(), std::min(length - total, kFilePiece));
        if (n <= 0) break;
        Write(buffer.data(), n);
        total += n;
    }
    return total;
}

void TFIFOBuffer::SaveToFile(TStream& file, int32_t length) {
    CheckCount(length);
    if (length > count_) throw Exception(kReadBeyondEnd);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(length, kFilePiece)));
    int32_t done = 0;
    while (done < length) {
        int32_t piece = std::min(length - done, kFilePiece);
        // Each piece leaves the queue before it is handed to file.
        Read(buffer.data(), piece);
        file.WriteBuffer(buffer.data(), piece);
        done += piece;
    }
}

}  // namespace sx
