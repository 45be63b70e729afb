/*
 * Implements the filter chain that stores one container entry inside a region of a stream. A
 * TPipeline owns a linked chain of filters whose bottom is a TSourceFilter on that stream. Data
 * written to the top filter passes down through each filter's Write into the stream, and reads
 * pull data up through the same chain. Each filter's 8-byte header slot is written or read through
 * events the pipeline installs, which put the stream position back afterwards. The chain must be
 * opened before any transfer, and closing a written chain flushes staged bytes and records the
 * headers.
 */
#include "storage/ovsPipe.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sx {

// --- TDataFilter -------------------------------------------------------------

TDataFilter::TDataFilter(std::unique_ptr<TDataFilter> next) : next_(std::move(next)) {}

// During destruction a virtual Close or Flush only reaches the class whose destructor is running,
// so derived destructors repeat this call to let their own Flush run while they still exist.
TDataFilter::~TDataFilter() { CloseQuietly(); }

std::unique_ptr<TDataFilter> TDataFilter::Create(std::unique_ptr<TDataFilter> next) {
    return std::make_unique<TDataFilter>(std::move(next));
}

void TDataFilter::CloseQuietly() noexcept {
    try {
        // Only an active filter is closed; when Close raises, the filter is still marked inactive
        // so the failed close is not tried again.
        if (active_) Close();
    } catch (...) {
        active_ = false;
    }
}

int32_t TDataFilter::Read(void* buffer, int32_t count) {
    CheckCount(count);
    int32_t n = next_ ? next_->Read(buffer, count) : 0;
    bytesRead_ += static_cast<uint32_t>(n);
    return n;
}

int32_t TDataFilter::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    if (!next_) return 0;
    // Both sizes grow by the bytes offered before the next filter takes them; a filter that hands
    // on a different count corrects header_ afterwards, as FlushBlocks does.
    header_.dataSize += static_cast<uint32_t>(count);
    header_.storedSize += static_cast<uint32_t>(count);
    int32_t n = next_->Write(buffer, count);
    bytesPassedOn_ += static_cast<uint32_t>(n);
    return n;
}

int64_t TDataFilter::Seek(int64_t, int) { throw Exception("Abstract error"); }

void TDataFilter::Open(uint8_t mode) {
    mode_ = mode;
    active_ = true;
    // The header is read before the next filter opens; AccessHeader restores the stream position,
    // so this read does not move the data position.
    if (Reading() && headerReader_) headerReader_(*this, header_);
    if (next_) next_->Open(mode);
}

void TDataFilter::Close() {
    bool wasActive = active_;
    active_ = false;
    // Closing a read chain only clears the flag: nothing is flushed, no header is written and the
    // next filter is not closed.
    if (!wasActive || Reading()) return;
    // Still counts as active while flushing, so nested calls see a live filter.
    active_ = true;
    try {
        Flush();
    } catch (...) {
        active_ = false;
        throw;
    }
    active_ = false;
    // The next filter closes and writes its header before this one writes its own, so the headers
    // are written from the source upwards.
    if (next_) next_->Close();
    if (headerWriter_) headerWriter_(*this, header_);
}

void TDataFilter::Flush() {
    if (next_) next_->Flush();
}

void TDataFilter::SetHeaderEvents(THeaderEvent writer, THeaderEvent reader) {
    headerWriter_ = std::move(writer);
    headerReader_ = std::move(reader);
}

// --- TSourceFilter -----------------------------------------------------------

TSourceFilter::TSourceFilter(TStream* stream) : TDataFilter(nullptr), stream_(stream) {}

int32_t TSourceFilter::Read(void* buffer, int32_t count) {
    CheckCount(count);
    if (!stream_) throw EAbort();
    // Stops at the stored size read from the header at Open, so it never reads past this region;
    // with 100 stored and 96 read, at most 4 bytes come.
    uint32_t left = header_.storedSize > bytesRead_ ? header_.storedSize - bytesRead_ : 0;
    int32_t wanted = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), left));
    if (wanted == 0) return 0;
    int32_t n = stream_->Read(buffer, wanted);
    if (n > 0) bytesRead_ += static_cast<uint32_t>(n);
    return n;
}

int32_t TSourceFilter::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    if (!stream_) throw EAbort();
    // The data size rises before the write and the stored size after it, so a write that raises
    // leaves only the data size counted.
    header_.dataSize += static_cast<uint32_t>(count);
    stream_->WriteBuffer(buffer, count);
    header_.storedSize += static_cast<uint32_t>(count);
    bytesPassedOn_ += static_cast<uint32_t>(count);
    return count;
}

int64_t TSourceFilter::Seek(int64_t offset, int origin) {
    if (!stream_) throw EAbort();
    return stream_->Seek(offset, origin);
}

// --- TPipeline ---------------------------------------------------------------

TPipeline::TPipeline(TStream& stream, uint8_t filterFlags) : filterFlags_(filterFlags), stream_(stream) {
    // The source filter is filter 0 and the first top; each AddFilter wraps the current top, so
    // filters_ lists the filters from the source upwards.
    auto source = std::make_unique<TSourceFilter>(&stream);
    sourceFilter_ = source.get();
    InstallEvents(*source);
    filters_.push_back(source.get());
    top_ = std::move(source);
    // With only the source filter, the data starts after the 2 reserved bytes and one 8-byte slot:
    // 2 + 8 = 10.
    dataOffset_ = HeaderOffset(0);
}

TPipeline::~TPipeline() {
    if (active_) {
        try {
            Close();
        } catch (...) {
        }
    }
    // Freeing the chain can still close filters, and their header events call back into this
    // pipeline, so the chain goes while the pipeline is whole.
    top_.reset();
}

void TPipeline::InstallEvents(TDataFilter& filter) {
    // The lambdas capture this, so the pipeline must outlive its filters; it does so by owning the
    // chain through top_.
    filter.SetHeaderEvents([this](TDataFilter& f, TFilterHeader& h) { AccessHeader(f, h, true); },
                           [this](TDataFilter& f, TFilterHeader& h) { AccessHeader(f, h, false); });
}

void TPipeline::AddFilter(TDataFilterClass filterClass) {
    std::unique_ptr<TDataFilter> filter = filterClass(std::move(top_));
    InstallEvents(*filter);
    filters_.push_back(filter.get());
    top_ = std::move(filter);
    // Each added filter pushes the data start back by its slot; with two filters it is 2 + 8 + 8 =
    // 18. Filters must be added before Open, which positions the stream with this value.
    dataOffset_ = HeaderOffset(FilterCount() - 1);
}

void TPipeline::AddProtectedFilter(TDataFilterClass filterClass, const std::string& password) {
    AddFilter(filterClass);
    auto* protectedFilter = dynamic_cast<TPswProtectedFilter*>(top_.get());
    if (!protectedFilter) throw Exception("Filter does not take a password");
    protectedFilter->SetFilterPassword(password);
}

uint32_t TPipeline::HeaderOffset(int k) const {
    uint32_t offset = headerBase_;
    // k is clamped to the last filter, so any k past the end gives the end of the whole header
    // area.
    int last = std::min(k, FilterCount() - 1);
    for (int i = 0; i <= last; ++i) offset += filters_[static_cast<size_t>(i)]->HeaderSize();
    return offset;
}

static void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

static uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void TPipeline::AccessHeader(TDataFilter& filter, TFilterHeader& header, bool write) {
    auto found = std::find(filters_.begin(), filters_.end(), &filter);
    // Events from a filter that this pipeline does not list are ignored.
    if (found == filters_.end()) return;
    int k = static_cast<int>(found - filters_.begin());
    // The caller's position is saved and restored, so header access during a transfer leaves the
    // data position alone.
    int64_t position = stream_.Position();
    // Filter k's slot follows the slots of filters 0 to k-1: for k = 2 it starts at 2 + 8 + 8 =
    // 18.
    stream_.SetPosition(k == 0 ? headerBase_ : HeaderOffset(k - 1));
    uint8_t bytes[8] = {};
    if (write) {
        StoreU32(bytes, header.dataSize);
        StoreU32(bytes + 4, header.storedSize);
        stream_.WriteBuffer(bytes, sizeof bytes);
    } else {
        // A region too short for its headers cannot be read; taking zeros
        // instead would turn a damaged entry into an empty one.
        if (stream_.Read(bytes, sizeof bytes) != static_cast<int32_t>(sizeof bytes)) {
            stream_.SetPosition(position);
            throw EReadError("Entry header is truncated");
        }
        header.dataSize = LoadU32(bytes);
        header.storedSize = LoadU32(bytes + 4);
    }
    stream_.SetPosition(position);
}

void TPipeline::Open(uint8_t mode) {
    mode_ = mode;
    active_ = true;
    top_->Open(mode);
    // Every filter has read its header by now, so reading and writing start at the first data
    // byte.
    stream_.SetPosition(dataOffset_);
}

void TPipeline::Close() {
    active_ = false;
    // Closing the top filter cascades down the chain through each filter's Close.
    top_->Close();
}

void TPipeline::ExtractTo(TStream& destination) {
    stream_.SetPosition(dataOffset_);
    uint32_t size = GetSize();
    // The buffer holds at most one piece; a size of zero gives an empty buffer and no reads.
    std::vector<uint8_t> buffer(std::min<uint32_t>(size, kPipePieceSize));
    uint32_t left = size;
    while (left > 0) {
        int32_t piece = static_cast<int32_t>(std::min<uint32_t>(left, kPipePieceSize));
        // One read per piece: scrambled data must be read in the pieces it was written in.
        int32_t n = top_->Read(buffer.data(), piece);
        if (n != piece) throw EReadError("Entry data is truncated or damaged");
        destination.WriteBuffer(buffer.data(), piece);
        left -= static_cast<uint32_t>(piece);
    }
}

// --- TConnectedStream --------------------------------------------------------

TConnectedStream::TConnectedStream(TStream& stream, int64_t offset) : offset_(offset), stream_(stream) {
    // Seeking to 0 places the underlying stream at offset, the start of the window.
    Seek(0, kFromBeginning);
}

int32_t TConnectedStream::Read(void* buffer, int32_t count) { return stream_.Read(buffer, count); }

int32_t TConnectedStream::Write(const void* buffer, int32_t count) { return stream_.Write(buffer, count); }

int64_t TConnectedStream::Size() { return stream_.Size() - offset_; }

int64_t TConnectedStream::Seek(int64_t offset, int origin) {
    switch (origin) {
        case kFromBeginning: stream_.SetPosition(offset + offset_); break;
        // Relative and end seeks act on underlying positions; only the returned position is
        // shifted back by offset.
        case kFromCurrent: stream_.SetPosition(offset + stream_.Position()); break;
        case kFromEnd: stream_.SetPosition(offset + stream_.Size()); break;
        default: break;
    }
    return stream_.Position() - offset_;
}

// --- CopyStreamData ------------------------------------------------------------

void CopyStreamData(TStream& source, TStream& destination, int64_t sourcePosition, int64_t destinationPosition,
                    int64_t count) {
    if (sourcePosition != -1) source.SetPosition(sourcePosition);
    if (destinationPosition != -1) destination.SetPosition(destinationPosition);
    // A count of -1 copies the rest of the source from its current position.
    if (count == -1) count = source.Size() - source.Position();
    if (count < 0) throw Exception("Invalid stream operation");
    if (count == 0) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kPipePieceSize)));
    int64_t left = count;
    while (left > 0) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, kPipePieceSize));
        // One read per piece, so filters see the same cuts as the writer made.
        if (source.Read(buffer.data(), piece) != piece) throw EReadError("Stream read error: data ends early");
        destination.WriteBuffer(buffer.data(), piece);
        left -= piece;
    }
}

// --- Scramblers ------------------------------------------------------------

std::unique_ptr<TScrambler> TScrambler::Create() { return std::make_unique<TScrambler>(); }
void TScrambler::Scramble(void*, int32_t) {}
void TScrambler::Unscramble(void*, int32_t) {}

std::unique_ptr<TScrambler> TXORScrambler::Create() { return std::make_unique<TXORScrambler>(); }

void TXORScrambler::Scramble(void* buffer, int32_t length) {
    if (length <= 0) return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t wordKey = kXORScramblerKey & kXORScramblerWordMask;
    const int32_t words = length / 4;
    // Each whole word is taken little-endian, so the masked key changes only the first two bytes
    // of each word.
    for (int32_t i = 0; i < words; ++i) StoreU32(bytes + 4 * i, LoadU32(bytes + 4 * i) ^ wordKey);
    // Byte 4n stays; the rest of the tail takes the key's low byte.
    const uint8_t lowByte = static_cast<uint8_t>(kXORScramblerKey & 0xFF);
    // For length 7: bytes 0 to 3 form one word, byte 4 stays, and bytes 5 and 6 take the low byte.
    for (int32_t j = 4 * words + 1; j < length; ++j) bytes[j] ^= lowByte;
}

TScramblerFilter::TScramblerFilter(std::unique_ptr<TDataFilter> next, std::unique_ptr<TScrambler> scrambler)
    : TDataFilter(std::move(next)), scrambler_(std::move(scrambler)) {}

TScramblerFilter::~TScramblerFilter() { CloseQuietly(); }

std::unique_ptr<TDataFilter> TScramblerFilter::Create(std::unique_ptr<TDataFilter> next) {
    return std::make_unique<TScramblerFilter>(std::move(next));
}

int32_t TScramblerFilter::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    // The scrambled copy leaves the caller's buffer unchanged; the base Write then counts the
    // bytes and passes the scrambled ones on.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
    if (scrambler_) scrambler_->Scramble(copy.data(), count);
    return TDataFilter::Write(copy.data(), count);
}

int32_t TScramblerFilter::Read(void* buffer, int32_t count) {
    int32_t n = TDataFilter::Read(buffer, count);
    // Only the bytes that came are ours to transform; a short read means the
    // data ended and the caller reports it.
    if (scrambler_ && n > 0) scrambler_->Unscramble(buffer, n);
    return n;
}

TXORScramblerFilter::TXORScramblerFilter(std::unique_ptr<TDataFilter> next)
    : TScramblerFilter(std::move(next), TXORScrambler::Create()) {}

std::unique_ptr<TDataFilter> TXORScramblerFilter::Create(std::unique_ptr<TDataFilter> next) {
    return std::make_unique<TXORScramblerFilter>(std::move(next));
}

// --- TBlockCryptFilter -------------------------------------------------------

TBlockCryptFilter::TBlockCryptFilter(std::unique_ptr<TDataFilter> next, std::unique_ptr<TCryptor> cipher)
    : TPswProtectedFilter(std::move(next)),
      cipher_(std::move(cipher)),
      blockSize_(cipher_ ? cipher_->BlockSize() : 1),
      staging_(32768, TFIFOBuffer::kRecycle | TFIFOBuffer::kFixedSize, 32768) {}

TBlockCryptFilter::~TBlockCryptFilter() { CloseQuietly(); }

std::unique_ptr<TDataFilter> TBlockCryptFilter::Create(std::unique_ptr<TDataFilter> next) {
    // Built without a cipher, so the block size is 1 and the data passes unchanged.
    return std::make_unique<TBlockCryptFilter>(std::move(next), nullptr);
}

void TBlockCryptFilter::Open(uint8_t mode) {
    // The key is set at every Open from the password given before it, so SetFilterPassword must
    // come before Open.
    if (cipher_) cipher_->SetKey(password_);
    TPswProtectedFilter::Open(mode);
}

int32_t TBlockCryptFilter::PassOn(uint8_t* data, int32_t count) {
    // Encrypts in place, so callers hand it a copy or a staged piece, never the writer's own
    // buffer.
    if (cipher_) cipher_->Encrypt(data, count);
    return TPswProtectedFilter::Write(data, count);
}

int32_t TBlockCryptFilter::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    const auto* in = static_cast<const uint8_t*>(buffer);
    // With nothing staged and whole blocks offered, the bytes go on at once without passing
    // through staging.
    if (staging_.Count() == 0 && count % blockSize_ == 0) {
        std::vector<uint8_t> copy(in, in + count);
        PassOn(copy.data(), count);
        return count;
    }
    staging_.Write(in, count);
    const int32_t cap = kMaxPiece / blockSize_ * blockSize_;
    // Hands on whole blocks only, up to the largest block multiple not above 32764; with block
    // size 8, 3 staged bytes plus 10 written make 13, so 8 go on and 5 stay.
    int32_t c = std::min(staging_.Count() / blockSize_ * blockSize_, cap);
    if (c > 0) {
        std::vector<uint8_t> piece(static_cast<size_t>(c));
        staging_.Read(piece.data(), c);
        PassOn(piece.data(), c);
    }
    return count;
}

void TBlockCryptFilter::FlushBlocks() {
    if (Reading() || staging_.Count() == 0 || !next_) return;
    const int32_t r = staging_.Count();
    // Rounds up to a whole block: r = 5 with block size 8 gives a = 8, and the last 3 bytes stay
    // zero.
    const int32_t a = (r + blockSize_ - 1) / blockSize_ * blockSize_;
    std::vector<uint8_t> block(static_cast<size_t>(a), 0);
    staging_.Read(block.data(), r);
    const uint32_t dataSizeBefore = header_.dataSize;
    PassOn(block.data(), a);
    // The base Write counted all a padded bytes into the data size; this resets it to count only
    // the r plain ones, while the stored size keeps a.
    header_.dataSize = dataSizeBefore + static_cast<uint32_t>(r);
}

void TBlockCryptFilter::Flush() {
    FlushBlocks();
    // The padded block reaches the next filter before that filter is flushed.
    TPswProtectedFilter::Flush();
}

int32_t TBlockCryptFilter::Read(void* buffer, int32_t count) {
    CheckCount(count);
    auto* out = static_cast<uint8_t*>(buffer);
    // As in Write, with nothing staged and a whole-block count the data is read and deciphered in
    // place.
    if (staging_.Count() == 0 && count % blockSize_ == 0) {
        int32_t n = TPswProtectedFilter::Read(out, count);
        if (cipher_ && n > 0) cipher_->Decrypt(out, n);
        return n;
    }
    if (count > staging_.Count()) {
        const int32_t missing = count - staging_.Count();
        // Fetches whole blocks that cover the shortfall: asking for 5 with none staged and block
        // size 8 reads 8, returns 5 and keeps 3 staged. The sum is taken in int64_t so it cannot
        // overflow near the int32 limit.
        const int32_t need = static_cast<int32_t>((static_cast<int64_t>(missing) + blockSize_ - 1) / blockSize_ * blockSize_);
        std::vector<uint8_t> refill(static_cast<size_t>(need));
        int32_t n = TPswProtectedFilter::Read(refill.data(), need);
        // Stage only the whole blocks that came; a truncated entry then reads short.
        int32_t whole = std::max(n, 0) / blockSize_ * blockSize_;
        if (cipher_ && whole > 0) cipher_->Decrypt(refill.data(), whole);
        if (whole > 0) staging_.Write(refill.data(), whole);
    }
    int32_t taken = std::min(count, staging_.Count());
    if (taken > 0) staging_.Read(out, taken);
    // Returns fewer than count only when the chain has run out of whole blocks.
    return taken;
}

TBlowFishFilter::TBlowFishFilter(std::unique_ptr<TDataFilter> next)
    : TBlockCryptFilter(std::move(next), TBlowfish::Create()) {}

std::unique_ptr<TDataFilter> TBlowFishFilter::Create(std::unique_ptr<TDataFilter> next) {
    return std::make_unique<TBlowFishFilter>(std::move(next));
}

}  // namespace sx
