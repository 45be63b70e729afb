/*
 * Compresses an entry into memory as it is written, then passes the compressed bytes to the next
 * filter at the flush and records plain and stored sizes in the header. Reading, it copies the
 * stored bytes from the next filter into memory once and inflates from there. Open must come
 * first, since Write and Read throw without its streams.
 */
#include "storage/ovsZIP.h"

namespace sx {

TZipFilter::TZipFilter(std::unique_ptr<TDataFilter> next) : TDataFilter(std::move(next)) {}

TZipFilter::~TZipFilter() {
    // zlib_ holds a reference to *memory_, so it is released before the memory.
    CloseQuietly();
    zlib_.reset();
    memory_.reset();
}

std::unique_ptr<TDataFilter> TZipFilter::Create(std::unique_ptr<TDataFilter> next) {
    return std::make_unique<TZipFilter>(std::move(next));
}

void TZipFilter::Open(uint8_t mode) {
    // Drops the old zlib stream before replacing the memory it refers to.
    zlib_.reset();
    memory_ = std::make_unique<TMemoryStream>();
    loaded_ = false;
    if (mode == kPipeModeRead)
        zlib_ = std::make_unique<TDecompressionStream>(*memory_);
    else
        zlib_ = std::make_unique<TCompressionStream>(TCompressionLevel::Default, *memory_);
    TDataFilter::Open(mode);
}

int32_t TZipFilter::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    if (!zlib_ || !memory_) throw ECompressionError("Invalid stream operation");
    int32_t n = zlib_->Write(buffer, count);
    // Counts the plain bytes handed in, whatever the compressor returns.
    header_.dataSize += static_cast<uint32_t>(count);
    return n;
}

void TZipFilter::Flush() {
    TDataFilter::Flush();
    if (Reading() || !memory_) return;
    if (auto* compressor = dynamic_cast<TCompressionStream*>(zlib_.get())) {
        // The current position counts the plain bytes taken so far.
        if (compressor->Seek(0, kFromCurrent) > 0) {
            compressor->Finish();
            zlib_.reset();
        } else {
            // Nothing was written: the entry stores no bytes at all, not even
            // an empty zlib stream.
            zlib_.reset();
            memory_->Clear();
        }
    }
    zlib_.reset();
    if (memory_->Size() > 0) {
        header_.storedSize = static_cast<uint32_t>(memory_->Size());
        if (next_) CopyStreamData(*memory_, *next_, 0, -1, memory_->Size());
        memory_->Clear();
    }
}

int32_t TZipFilter::Read(void* buffer, int32_t count) {
    CheckCount(count);
    if (!zlib_ || !memory_) throw EDecompressionError("Invalid stream operation");
    if (!loaded_) {
        // Set before copying, so a failed copy is not tried again on the next read.
        loaded_ = true;
        if (next_ && header_.storedSize > 0) CopyStreamData(*next_, *memory_, -1, -1, header_.storedSize);
    }
    return zlib_->Read(buffer, count);
}

}  // namespace sx
