// The single-file decoder: turns the stored bytes of one file (of the setup
// package's data area, or a library resource) back into the file.
//
// Two routes give the same bytes:
// - whole: when the stored bytes are in memory (a mapped resource, a memory
//   stream) and the file fits the decoder's limit, they are deciphered into one
//   buffer and inflated into another with a whole-buffer inflater, and the
//   file goes to the destination in one write;
// - streamed: every other file goes through the deciphering stream and the
//   zlib decompression stream in 61,440-byte chunks, so memory stays bounded
//   whatever the file's size.
// The streamed route is the reference: a file that the whole route cannot
// take (damaged data, or a record whose Size does not hold the inflated
// bytes; Size is never trusted beyond the limit) is decoded again through
// the streams, which then give their usual errors and partial output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "package/sxPackage.h"
#include "storage/ovBlowFish.h"
#include "storage/ovZStream.h"

namespace sx {

class TStream;

class TFileDecoder {
public:
    // The largest file (Size) inflated whole, and the largest enciphered
    // data deciphered whole, by default: the decoder's buffers never exceed
    // twice the limit.
    static constexpr int64_t kWholeFileLimit = 16 << 20;

    explicit TFileDecoder(int64_t wholeFileLimit = kWholeFileLimit) : limit_(wholeFileLimit) {}
    TFileDecoder(const TFileDecoder&) = delete;
    TFileDecoder& operator=(const TFileDecoder&) = delete;

    // Decodes the stored bytes from source's position to its end into
    // destination: deciphers them under password (when not empty) and
    // inflates them when Compressed is set. Returns the number of bytes
    // written. Raises the stream classes' errors for damaged data and the
    // destination's for a failed write. The buffers are kept for the next
    // file.
    int64_t Decode(TStream& source, TStream& destination, const std::string& password, const TFileInfo& info);

private:
    // A block of memory that grows on demand and is not cleared.
    class TScratch {
    public:
        uint8_t* Reserve(size_t size);

    private:
        std::unique_ptr<uint8_t[]> data_;
        size_t capacity_ = 0;
    };

    // The whole route; -1 (nothing written, source unmoved) when the file
    // must take the streamed route.
    int64_t DecodeWhole(TStream& source, TStream& destination, const std::string& password, const TFileInfo& info);
    // The cipher keyed with password.
    const TBlowfish& CipherFor(const std::string& password);

    int64_t limit_;
    std::unique_ptr<TBufferInflater> inflater_;
    std::unique_ptr<TBlowfish> cipher_;
    std::string cipherKey_;
    TScratch plain_;
    TScratch output_;
};

// Decodes one file as TFileDecoder::Decode does, with buffers of its own.
int64_t DecodeFile(TStream& source, TStream& destination, const std::string& password, const TFileInfo& info);

}  // namespace sx
