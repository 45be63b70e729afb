#include "crypt/ovStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sx {

namespace {

const char kReadError[] = "Read error";
const char kInvalidOperation[] = "Invalid stream operation";

// Refills above this size are split, so that a huge request never allocates
// a work buffer of its size. Requests up to it (the decompression stream asks
// for 64 KiB) cost one source read and one decipher call.
constexpr int32_t kLargestRefill = 1 << 20;

}  // namespace

TBuffer::TBuffer(int32_t capacity) : capacity_(capacity) {
    CheckCount(capacity);
    data_.reset(new uint8_t[static_cast<size_t>(capacity)]);
}

TCryptStream::TCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source)
    : source_(source), cryptor_(std::move(cryptor)), pending_() {
    if (!cryptor_ || cryptor_->BlockSize() < 1 || cryptor_->BlockSize() > kMaxBlockSize)
        throw Exception(kInvalidOperation);
}

TDeCryptStream::TDeCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source,
                               int32_t plainSize)
    : TCryptStream(std::move(cryptor), source), plainSize_(plainSize) {
    if (plainSize < 0) throw Exception(kInvalidOperation);
}

void TDeCryptStream::Refill(int32_t bytes) {
    const int32_t block = cryptor_->BlockSize();
    if (workBuffer_ && workBuffer_->Capacity() < bytes) workBuffer_.reset();
    if (!workBuffer_) workBuffer_ = std::make_unique<TBuffer>(block + bytes);
    uint8_t* data = workBuffer_->Data();
    int32_t got = 0;
    while (got < bytes) {
        int32_t n = source_.Read(data + got, bytes - got);
        if (n <= 0) throw EReadError(kReadError);
        got += n;
    }
    refillBytes_ = bytes;
    cryptor_->Decrypt(data, bytes);
}

int32_t TDeCryptStream::Read(void* buffer, int32_t count) {
    CheckCount(count);
    count = std::min(count, plainSize_ - position_);
    auto* out = static_cast<uint8_t*>(buffer);

    if (count <= pendingCount_) {
        std::memcpy(out, pending_, static_cast<size_t>(count));
        pendingCount_ -= count;
        std::memmove(pending_, pending_ + count, static_cast<size_t>(pendingCount_));
    } else {
        const int32_t block = cryptor_->BlockSize();
        const int32_t largest = std::max(block, kLargestRefill / block * block);
        int32_t delivered = pendingCount_;
        std::memcpy(out, pending_, static_cast<size_t>(pendingCount_));
        pendingCount_ = 0;
        while (delivered < count) {
            const int32_t need = count - delivered;
            // The need rounded up to whole blocks, in 64 bits against overflow.
            const int64_t whole = (int64_t{need} + block - 1) / block * block;
            const int32_t bytes = static_cast<int32_t>(std::min<int64_t>(whole, largest));
            Refill(bytes);
            const int32_t take = std::min(need, bytes);
            std::memcpy(out + delivered, workBuffer_->Data(), static_cast<size_t>(take));
            delivered += take;
            // Only the last refill can exceed the need, by less than a block.
            pendingCount_ = bytes - take;
            std::memcpy(pending_, workBuffer_->Data() + take, static_cast<size_t>(pendingCount_));
        }
    }
    position_ += count;
    return count;
}

int32_t TDeCryptStream::Write(const void*, int32_t) { throw EWriteError(kInvalidOperation); }

int64_t TDeCryptStream::Seek(int64_t offset, int origin) {
    // No valid target lies further than 2^32 away; this also keeps the sums
    // below from overflowing.
    if (offset > int64_t{UINT32_MAX} || offset < -int64_t{UINT32_MAX}) throw Exception(kReadError);
    int64_t target;
    switch (origin) {
        case kFromBeginning: target = offset; break;
        case kFromCurrent: target = int64_t{position_} + offset; break;
        case kFromEnd: target = int64_t{plainSize_} + offset; break;
        default: throw Exception(kReadError);
    }
    if (target < 0 || target > plainSize_) throw Exception(kReadError);
    position_ = static_cast<int32_t>(target);
    return target;
}

void CopyStreamToFile(TStream& source, TStream& destination) {
    constexpr int32_t kChunk = 61440;
    std::vector<uint8_t> buffer(kChunk);
    int32_t n;
    do {
        n = source.Read(buffer.data(), kChunk);
        if (destination.Write(buffer.data(), n) != n) throw EWriteError();
    } while (n > 0);
}

}  // namespace sx
