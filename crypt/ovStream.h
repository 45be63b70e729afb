// The deciphering stream: a read-only stream that deciphers, on the fly, data
// enciphered with a block cipher in one continuous CBC chain, and delivers
// exactly the plain length the caller names, never the padding of the last
// block. File extraction reads every packed file through it, directly or
// with a decompression stream stacked on top.
//
// Read contract of TDeCryptStream:
// - Read(buffer, count) delivers min(count, plainSize - position) bytes;
//   once the position reaches plainSize every Read returns 0;
// - the source is read strictly in order, in whole cipher blocks, each
//   enciphered byte exactly once; the stream never seeks the source;
// - a source that ends before the enciphered data does raises EReadError
//   "Read error": bytes that were never read are never handed out;
// - a negative count is refused.
// Seek moves the logical position only (the stream is sequential); a target
// outside 0 ... plainSize or an unknown origin raises "Read error".
#pragma once

#include <cstdint>
#include <memory>

#include "base/Stream.h"
#include "storage/ovBlowFish.h"

namespace sx {

// An owned block of memory and its capacity.
class TBuffer {
public:
    // Allocates capacity bytes (contents undefined); a negative capacity is
    // refused.
    explicit TBuffer(int32_t capacity);
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    uint8_t* Data() { return data_.get(); }
    int32_t Capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    int32_t capacity_;
};

// The common part of the cipher streams: the source (not owned), the owned
// cipher, the work buffer and up to one block of deciphered bytes not yet
// delivered.
class TCryptStream : public TStream {
public:
    // The largest cipher block the pending area can hold.
    static constexpr int32_t kMaxBlockSize = 256;

protected:
    // Takes ownership of the keyed cipher; its block size must lie in
    // 1 ... kMaxBlockSize.
    TCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source);

    TStream& source_;
    std::unique_ptr<TCryptor> cryptor_;
    std::unique_ptr<TBuffer> workBuffer_;
    int32_t refillBytes_ = 0;
    int32_t pendingCount_ = 0;
    int32_t position_ = 0;
    uint8_t pending_[kMaxBlockSize];
};

class TDeCryptStream : public TCryptStream {
public:
    // The source must stand at the first enciphered byte; plainSize is the
    // length of the data before it was enciphered (not negative).
    TDeCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source, int32_t plainSize);

    int32_t Read(void* buffer, int32_t count) override;
    // Raises EWriteError "Invalid stream operation".
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return plainSize_; }

private:
    // Fills the work buffer with `bytes` enciphered bytes and deciphers them.
    void Refill(int32_t bytes);

    int32_t plainSize_;
};

// Copies everything the source still delivers into the destination in
// chunks of 61,440 bytes (the last, zero-length write included). A short
// write raises EWriteError.
void CopyStreamToFile(TStream& source, TStream& destination);

}  // namespace sx
