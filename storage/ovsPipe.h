// The filter pipeline of container entries and the data filters that do not
// need zlib: scramblers, the password-protected base, the block-cipher filter
// and its Blowfish variant. The zip filter is in ovsZIP.h, the piped file in
// ovsFile.h.
//
// Region of one pipeline (offsets from position 0 of the stream it works on):
//
//   0          2 bytes   reserved; never read or written by the pipeline
//   2 + 8*k    8 bytes   header of filter k (k = 0: source filter, then the
//                        filters in the order they were added):
//                          +0 data size   u32 LE  bytes that entered the filter
//                          +4 stored size u32 LE  bytes it handed towards the source
//   2 + 8*n    ...       the data as the source filter stored it (n filters)
//
// Filter contract (every filter is a stream):
// - a chain is opened once, for reading (mode bit 0 set) or writing, and read
//   or written front to back; only the source filter can seek;
// - Write takes every byte it is given (bytes a filter cannot pass on yet are
//   staged) and returns the count, or raises;
// - Read returns fewer bytes than asked only when the stored data ended;
// - closing a written chain flushes every filter from the top down and then
//   writes the headers from the source filter upwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "storage/ovBlowFish.h"
#include "storage/ovFIFO.h"

namespace sx {

// The 8-byte header that every filter keeps in its slot of the region.
struct TFilterHeader {
    uint32_t dataSize = 0;    // bytes that entered the filter from the user's side
    uint32_t storedSize = 0;  // bytes the filter handed on towards the source
};

// Open modes: bit 0 set reads the chain, clear writes it.
constexpr uint8_t kPipeModeRead = 1;
constexpr uint8_t kPipeModeWrite = 14;

// The largest piece moved at once between filters and streams; a multiple of
// 4 so that scrambled pieces keep whole words.
constexpr int32_t kPipePieceSize = 32764;

class TDataFilter;
// A class reference of the filters: creates a filter of one class over next.
using TDataFilterClass = std::unique_ptr<TDataFilter> (*)(std::unique_ptr<TDataFilter> next);

class TDataFilter : public TStream {
public:
    // Called with the filter and its header to write or read the header slot.
    using THeaderEvent = std::function<void(TDataFilter& filter, TFilterHeader& header)>;

    explicit TDataFilter(std::unique_ptr<TDataFilter> next);
    // Closes (quietly) when still active, then frees the next filter.
    ~TDataFilter() override;
    static std::unique_ptr<TDataFilter> Create(std::unique_ptr<TDataFilter> next);

    // Reads from the next filter (0 without one).
    int32_t Read(void* buffer, int32_t count) override;
    // Adds count to both header fields and writes to the next filter.
    int32_t Write(const void* buffer, int32_t count) override;
    // Filters cannot seek; raises an abstract-operation error.
    int64_t Seek(int64_t offset, int origin) override;

    virtual uint32_t GetDataSize() const { return header_.dataSize; }
    virtual uint32_t GetStoredSize() const { return header_.storedSize; }
    // Stores the mode, reads its header when reading, opens the next filter.
    virtual void Open(uint8_t mode);
    // When writing: Flush, close the next filter, write its header.
    virtual void Close();
    // Pushes pending data into the next filter and flushes it.
    virtual void Flush();

    void SetHeaderEvents(THeaderEvent writer, THeaderEvent reader);
    TDataFilter* Next() const { return next_.get(); }
    bool Active() const { return active_; }
    uint8_t Mode() const { return mode_; }
    bool Reading() const { return (mode_ & kPipeModeRead) != 0; }
    const TFilterHeader& Header() const { return header_; }
    uint16_t HeaderSize() const { return headerSize_; }
    uint32_t BytesRead() const { return bytesRead_; }
    uint32_t BytesPassedOn() const { return bytesPassedOn_; }

protected:
    // Closes without letting an exception out; for destructors.
    void CloseQuietly() noexcept;

    uint8_t mode_ = 0;
    uint16_t headerSize_ = 8;
    bool active_ = false;
    TFilterHeader header_;
    THeaderEvent headerWriter_;
    THeaderEvent headerReader_;
    std::unique_ptr<TDataFilter> next_;
    uint32_t bytesRead_ = 0;
    uint32_t bytesPassedOn_ = 0;
};

// The end of every chain: reads and writes the underlying stream (not owned).
// Reading never goes past the stored size of its header.
class TSourceFilter : public TDataFilter {
public:
    explicit TSourceFilter(TStream* stream);
    // Raise EAbort without a stream.
    int32_t Read(void* buffer, int32_t count) override;
    // Writes all count bytes (EWriteError when the stream takes fewer).
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    TStream* Stream() const { return stream_; }

private:
    TStream* stream_;
};

// Builds a chain over a stream, keeps each filter's header in its slot and
// opens and closes the chain.
class TPipeline {
public:
    static constexpr uint16_t kHeaderBase = 2;

    TPipeline(TStream& stream, uint8_t filterFlags);
    // Closes when still active (quietly), then frees the chain.
    ~TPipeline();
    TPipeline(const TPipeline&) = delete;
    TPipeline& operator=(const TPipeline&) = delete;

    // Creates a filter of that class over the current top filter.
    void AddFilter(TDataFilterClass filterClass);
    // AddFilter, then hands the password to the new filter, which must be a
    // password-protected one.
    void AddProtectedFilter(TDataFilterClass filterClass, const std::string& password);
    // 2 plus the header sizes of filters 0 ... min(k, n-1).
    uint32_t HeaderOffset(int k) const;

    // Opens the top filter (so every filter reads its header when reading),
    // then positions the stream at the data offset.
    void Open(uint8_t mode);
    void Close();
    // The length of the plain data: the top filter's data size.
    uint32_t GetSize() const { return top_->GetDataSize(); }
    // Copies GetSize bytes from the top filter into destination in pieces of
    // at most 32764 bytes. Raises EReadError when the chain delivers fewer
    // bytes than its header promises (a truncated or damaged region).
    void ExtractTo(TStream& destination);

    uint32_t DataOffset() const { return dataOffset_; }
    bool Active() const { return active_; }
    uint8_t FilterFlags() const { return filterFlags_; }
    int FilterCount() const { return static_cast<int>(filters_.size()); }
    TDataFilter& Filter(int k) const { return *filters_.at(static_cast<size_t>(k)); }
    TSourceFilter& SourceFilter() const { return *sourceFilter_; }
    TDataFilter& TopFilter() const { return *top_; }

private:
    void InstallEvents(TDataFilter& filter);
    void AccessHeader(TDataFilter& filter, TFilterHeader& header, bool write);

    uint8_t mode_ = 0;
    uint8_t filterFlags_;
    uint16_t headerBase_ = kHeaderBase;
    bool active_ = false;
    TStream& stream_;
    std::vector<TDataFilter*> filters_;
    TSourceFilter* sourceFilter_;
    std::unique_ptr<TDataFilter> top_;
    uint32_t dataOffset_ = 10;
};

// A window onto a stream that starts at a fixed offset and has no upper
// bound. Reads and writes go to the underlying stream's current position.
class TConnectedStream : public TStream {
public:
    TConnectedStream(TStream& stream, int64_t offset);
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Other origins than the three known ones change nothing.
    int64_t Seek(int64_t offset, int origin) override;
    // Underlying size minus the offset.
    int64_t Size() override;

private:
    int64_t offset_;
    TStream& stream_;
};

// Copies count bytes from source to destination in pieces of at most 32764
// bytes. A position of -1 leaves that stream where it is; a count of -1 means
// the rest of the source. Raises EReadError when the source ends early and
// EWriteError when the destination takes fewer bytes.
void CopyStreamData(TStream& source, TStream& destination, int64_t sourcePosition,
                    int64_t destinationPosition, int64_t count);

// --- Scramblers ------------------------------------------------------------

class TScrambler {
public:
    virtual ~TScrambler() = default;
    static std::unique_ptr<TScrambler> Create();
    // Transform in place; the base leaves the bytes alone.
    virtual void Scramble(void* buffer, int32_t length);
    virtual void Unscramble(void* buffer, int32_t length);
};

using TScramblerClass = std::unique_ptr<TScrambler> (*)();

// The XOR key as a constant; only its low 16 bits act on each word (the mask
// below), and its low byte on the tail.
constexpr uint32_t kXORScramblerKey = 0x73349C8D;
constexpr uint32_t kXORScramblerWordMask = 0x0000FFFF;

// The XOR transform, its own inverse. Of a buffer of length L: every whole
// little-endian word is XORed with the masked key (bytes 4i and 4i+1 change,
// 4i+2 and 4i+3 stay); byte 4n (n = L div 4) stays; bytes 4n+1 ... L-1 are
// XORed with the key's low byte. The result depends on where a byte falls in
// the buffer, so data scrambled in pieces must be unscrambled in the same pieces.
class TXORScrambler : public TScrambler {
public:
    static std::unique_ptr<TScrambler> Create();
    void Scramble(void* buffer, int32_t length) override;
    void Unscramble(void* buffer, int32_t length) override { Scramble(buffer, length); }
};

// Scrambles each written piece (a copy; the caller's bytes stay) and
// unscrambles each piece read.
class TScramblerFilter : public TDataFilter {
public:
    explicit TScramblerFilter(std::unique_ptr<TDataFilter> next, std::unique_ptr<TScrambler> scrambler = nullptr);
    ~TScramblerFilter() override;
    static std::unique_ptr<TDataFilter> Create(std::unique_ptr<TDataFilter> next);
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    TScrambler* Scrambler() const { return scrambler_.get(); }

protected:
    std::unique_ptr<TScrambler> scrambler_;
};

class TXORScramblerFilter : public TScramblerFilter {
public:
    explicit TXORScramblerFilter(std::unique_ptr<TDataFilter> next);
    static std::unique_ptr<TDataFilter> Create(std::unique_ptr<TDataFilter> next);
};

// --- Cipher filters --------------------------------------------------------

class TPswProtectedFilter : public TDataFilter {
public:
    using TDataFilter::TDataFilter;
    virtual std::string GetFilterPassword() const { return password_; }
    virtual void SetFilterPassword(const std::string& password) { password_ = password; }

protected:
    std::string password_;
};

// Turns arbitrary piece sizes into whole cipher blocks. Writing stages what
// does not fill a block and pads the last block with zeros at the flush (the
// data size then counts the plain bytes, the stored size the padded ones).
// Reading deciphers whole blocks and keeps unasked bytes staged. One CBC chain
// with a zero initial value runs over the whole entry.
class TBlockCryptFilter : public TPswProtectedFilter {
public:
    // The largest piece handed on at once, for block size b: the largest
    // multiple of b not above 32764.
    static constexpr int32_t kMaxPiece = kPipePieceSize;

    TBlockCryptFilter(std::unique_ptr<TDataFilter> next, std::unique_ptr<TCryptor> cipher);
    ~TBlockCryptFilter() override;
    static std::unique_ptr<TDataFilter> Create(std::unique_ptr<TDataFilter> next);

    // Keys the cipher with the password (the empty password gives the empty
    // key), then opens the chain.
    void Open(uint8_t mode) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Returns count: bytes that are not handed on yet stay staged.
    int32_t Write(const void* buffer, int32_t count) override;
    void Flush() override;
    // Pads and hands on the staged bytes (writing only).
    virtual void FlushBlocks();

    int32_t BlockSize() const { return blockSize_; }
    int32_t StagedCount() const { return staging_.Count(); }
    TCryptor* Cipher() const { return cipher_.get(); }

protected:
    int32_t PassOn(uint8_t* data, int32_t count);

    std::unique_ptr<TCryptor> cipher_;
    int32_t blockSize_ = 1;
    TFIFOBuffer staging_;
};

class TBlowFishFilter : public TBlockCryptFilter {
public:
    explicit TBlowFishFilter(std::unique_ptr<TDataFilter> next);
    static std::unique_ptr<TDataFilter> Create(std::unique_ptr<TDataFilter> next);
};

}  // namespace sx
