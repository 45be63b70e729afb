/*
 * Decodes one stored file by trying a whole-buffer route and falling back to a streamed one.
 * Decode calls DecodeWhole, which uses BytesInMemory to reach the source's bytes directly,
 * deciphers them with a Blowfish keyed once per password into plain_, inflates them into output_
 * with a reused inflater, and writes the result once. When DecodeWhole returns -1, Decode runs
 * DecodeStreamed instead, which stacks the deciphering and decompression streams on the source and
 * counts what reaches the destination. The buffers, cipher and inflater belong to one TFileDecoder
 * and carry over between its calls, while DecodeFile builds a fresh decoder for every call.
 */
#include "package/sxDecode.h"

#include <cstring>

#include "base/Stream.h"
#include "crypt/ovStream.h"

namespace sx {

namespace {

// Passes writes on to another stream and counts them.
class TCountingWriter : public TStream {
public:
    explicit TCountingWriter(TStream& target) : target_(target) {}
    // Only a write target, so any read is refused at once.
    int32_t Read(void*, int32_t) override { throw EReadError(); }
    int32_t Write(const void* buffer, int32_t count) override {
        const int32_t n = target_.Write(buffer, count);
        // Zero or negative results from the target add nothing, so Written counts only bytes the
        // target accepted.
        if (n > 0) written_ += n;
        return n;
    }
    int64_t Seek(int64_t offset, int origin) override { return target_.Seek(offset, origin); }
    int64_t Written() const { return written_; }

private:
    TStream& target_;
    int64_t written_ = 0;
};

// The streamed route: the deciphering stream and the decompression stream
// stacked on the source, copied out in chunks.
int64_t DecodeStreamed(TStream& source, TStream& destination, const std::string& password, const TFileInfo& info) {
    // top is always the outermost layer, so inflation reads bytes that were already deciphered.
    TStream* top = &source;
    std::unique_ptr<TDeCryptStream> decipher;
    // Declared after decipher, inflate is destroyed first, before the stream it reads from.
    std::unique_ptr<TDecompressionStream> inflate;
    if (!password.empty()) {
        std::unique_ptr<TCryptor> cipher = TBlowfish::Create();
        cipher->SetKey(password);
        decipher = std::make_unique<TDeCryptStream>(std::move(cipher), *top, info.CipherSize);
        top = decipher.get();
    }
    if (info.Compressed != 0) {
        inflate = std::make_unique<TDecompressionStream>(*top);
        top = inflate.get();
    }
    TCountingWriter counter(destination);
    CopyStreamToFile(*top, counter);
    return counter.Written();
}

// The bytes from stream's position to its end, when the stream holds them
// in memory.
bool BytesInMemory(TStream& stream, const uint8_t*& data, int64_t& size) {
    const uint8_t* base;
    if (auto* view = dynamic_cast<TReadOnlyMemoryStream*>(&stream))
        base = view->Memory();
    else if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
        base = memory->Memory();
    else
        return false;
    // Position and size come from the stream, not the buffer, so the bytes start where the caller
    // left the source.
    const int64_t position = stream.Position();
    size = stream.Size() - position;
    // A position past the end gives no usable bytes, and the caller then takes the streamed route.
    if (position < 0 || size < 0) return false;
    data = base + position;
    return true;
}

}  // namespace

uint8_t* TFileDecoder::TScratch::Reserve(size_t size) {
    // The block grows only, and the !data_ test makes a first Reserve(0) allocate 1 byte, so the
    // result is never null.
    if (size > capacity_ || !data_) {
        data_.reset();  // the old block goes before the new one comes
        data_.reset(new uint8_t[size > 0 ? size : 1]);
        capacity_ = size;
    }
    return data_.get();
}

const TBlowfish& TFileDecoder::CipherFor(const std::string& password) {
    // Keying Blowfish costs as much as deciphering a few kilobytes: done
    // once per password, not once per file.
    if (!cipher_ || cipherKey_ != password) {
        cipher_ = std::make_unique<TBlowfish>();
        cipher_->SetKey(password);
        cipherKey_ = password;
    }
    return *cipher_;
}

int64_t TFileDecoder::DecodeWhole(TStream& source, TStream& destination, const std::string& password,
                                  const TFileInfo& info) {
    const uint8_t* stored;
    int64_t available;
    if (!BytesInMemory(source, stored, available)) return -1;

    const uint8_t* plain = stored;
    int64_t plainSize = available;
    if (!password.empty()) {
        if (info.CipherSize < 0) return -1;
        // CipherSize rounded up to whole cipher blocks: with 8-byte blocks, 13 gives 16.
        const int64_t enciphered = (int64_t{info.CipherSize} + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
        // Stored data shorter than its blocks (a cut file) or larger than the limit goes to the
        // streamed route, which reports the damage.
        if (enciphered > available || enciphered > limit_) return -1;
        // Deciphered straight from the mapped resource into the buffer.
        uint8_t* buffer = plain_.Reserve(static_cast<size_t>(enciphered));
        CipherFor(password).DecipherFromStart(stored, buffer, static_cast<size_t>(enciphered));
        plain = buffer;
        // Only CipherSize bytes are plain data; the padding in the last block is dropped.
        plainSize = info.CipherSize;
    }

    int64_t written;
    if (info.Compressed == 0) {
        // WriteBuffer takes a 32-bit count.
        if (plainSize > INT32_MAX) return -1;
        destination.WriteBuffer(plain, static_cast<int32_t>(plainSize));
        written = plainSize;
    } else {
        if (info.Size < 0 || info.Size > limit_) return -1;
        if (!inflater_) inflater_ = std::make_unique<TBufferInflater>();
        uint8_t* out = output_.Reserve(static_cast<size_t>(info.Size));
        // Size is the output capacity, so a record whose Size is too small makes Inflate fail
        // rather than overrun out.
        written = inflater_->Inflate(plain, static_cast<size_t>(plainSize), out, static_cast<size_t>(info.Size));
        if (written < 0) return -1;
        destination.WriteBuffer(out, static_cast<int32_t>(written));
    }
    // Leaves the source at its end, as the streamed copy would after consuming every stored byte.
    source.Seek(0, kFromEnd);
    return written;
}

int64_t TFileDecoder::Decode(TStream& source, TStream& destination, const std::string& password,
                             const TFileInfo& info) {
    const int64_t written = DecodeWhole(source, destination, password, info);
    return written >= 0 ? written : DecodeStreamed(source, destination, password, info);
}

int64_t DecodeFile(TStream& source, TStream& destination, const std::string& password, const TFileInfo& info) {
    TFileDecoder decoder;
    return decoder.Decode(source, destination, password, info);
}

}  // namespace sx
