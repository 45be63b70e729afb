// The deciphering stream, alone and under a decompression stream, and the
// copy helper.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypt/ovStream.h"
#include "storage/ovZStream.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Half text-like, half noise, so that it compresses but not to nothing.
        data[i] = (i / 1000) % 2 ? static_cast<uint8_t>(seed >> 16)
                                 : static_cast<uint8_t>("the quick brown fox "[(seed >> 16) % 20]);
    }
    return data;
}

// Enciphers data in one pass with Blowfish-CBC from a zero chain; the last
// block is padded with 0xEE bytes that must never come out again.
std::vector<uint8_t> Encipher(std::vector<uint8_t> data, const std::string& password) {
    data.resize((data.size() + 7) / 8 * 8, 0xEE);
    TBlowfish cipher;
    cipher.SetKey(password);
    cipher.Encrypt(data.data(), static_cast<int32_t>(data.size()));
    return data;
}

std::unique_ptr<TCryptor> Keyed(const std::string& password) {
    auto cipher = TBlowfish::Create();
    cipher->SetKey(password);
    return cipher;
}

std::vector<uint8_t> ReadAll(TStream& stream, int32_t piece) {
    std::vector<uint8_t> out, buffer(static_cast<size_t>(piece));
    for (;;) {
        int32_t n = stream.Read(buffer.data(), piece);
        EXPECT_GE(n, 0);
        if (n <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// A memory stream that counts the calls made to it.
class CountingStream : public TMemoryStream {
public:
    int reads = 0, writes = 0;
    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        return TMemoryStream::Read(buffer, count);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        ++writes;
        return TMemoryStream::Write(buffer, count);
    }
};

void ExpectReadError(const std::function<void()>& action) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Read error");
    }
}

}  // namespace

// The plain size of 300001 is one more than a multiple of 8, so the uncompressed copy ends in a
// block holding 1 data byte and 7 padding bytes. The zlib copy's length decides its own padding.
TEST(DeCryptStream, PackedFileDecodesInEveryReadSize) {
    const auto plain = Pattern(300001, 1);
    // compressBound gives the worst-case size; compress then lowers packedSize to the real length,
    // and the resize keeps only that much.
    uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, plain.data(), static_cast<uLong>(plain.size())),
              Z_OK);
    packed.resize(packedSize);

    TempDir dir;
    const std::string fileName = dir.File("packed.bin");
    {
        TFileStream file(fileName, fs::OpenMode::Create);
        // Each copy goes through Encipher on its own, so each one's chain starts from zero and
        // each is padded separately.
        const auto enciphered = Encipher(packed, "pass word");
        file.WriteBuffer(enciphered.data(), static_cast<int32_t>(enciphered.size()));
        // Uncompressed, enciphered copy after it.
        const auto raw = Encipher(plain, "pass word");
        file.WriteBuffer(raw.data(), static_cast<int32_t>(raw.size()));
    }
    // The second copy starts at the padded length of the first, because Encipher rounds every copy
    // up to a multiple of 8.
    const int64_t rawStart = static_cast<int64_t>((packed.size() + 7) / 8 * 8);

    // The read sizes fall below, at and above the 8-byte block. Sizes 5 and 7 never line up with a
    // block edge, so they test bytes held over from one read to the next.
    for (int32_t piece : {1, 5, 7, 8, 4096, 65536}) {
        SCOPED_TRACE(piece);
        TFileStream file(fileName, fs::OpenMode::Read);
        {
            // The stream is given the packed length, not the padded length, so the decompressor
            // sees only zlib bytes and never the padding.
            TDeCryptStream decipher(Keyed("pass word"), file, static_cast<int32_t>(packed.size()));
            TDecompressionStream inflate(decipher);
            EXPECT_EQ(ReadAll(inflate, piece), plain);
        }
        // Reading through the decompressor leaves the file at some point inside the first copy, so
        // the position is set explicitly before the raw copy.
        file.SetPosition(rawStart);
        TDeCryptStream direct(Keyed("pass word"), file, static_cast<int32_t>(plain.size()));
        EXPECT_EQ(ReadAll(direct, piece), plain);  // padding never delivered
        // The file ends up at its end because the last block is read in full, all 8 bytes of it,
        // even though only 1 of those bytes is delivered.
        EXPECT_EQ(file.Position(), file.Size());
    }

    // The same through the copy helper into a file.
    TFileStream file(fileName, fs::OpenMode::Read);
    TDeCryptStream decipher(Keyed("pass word"), file, static_cast<int32_t>(packed.size()));
    TDecompressionStream inflate(decipher);
    TMemoryStream target;
    // The helper pulls from the decompressing chain until it is empty, so the target must hold
    // exactly the plain data.
    CopyStreamToFile(inflate, target);
    EXPECT_EQ(target.Bytes(), plain);
}

TEST(DeCryptStream, PaddingStaysBehindAndSourceIsReadInBlocks) {
    const auto plain = Pattern(13, 2);
    const auto enciphered = Encipher(plain, "k");
    {
        // The source holds just the two blocks that the 13 plain bytes need.
        TReadOnlyMemoryStream source(enciphered.data(), 16);
        TDeCryptStream stream(Keyed("k"), source, 13);
        std::vector<uint8_t> out(65536, 0);
        // A request much larger than the plain size returns only 13. The test expects the rest of
        // the buffer to stay untouched, so out[13] is still zero.
        EXPECT_EQ(stream.Read(out.data(), 65536), 13);
        EXPECT_EQ(source.Position(), 16);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 13), plain);
        EXPECT_EQ(out[13], 0);
        EXPECT_EQ(stream.Read(out.data(), 65536), 0);
    }
    {
        // 5, 5, 5: one block, then the 3 pending plus one block, then the rest.
        TReadOnlyMemoryStream source(enciphered.data(), 16);
        TDeCryptStream stream(Keyed("k"), source, 13);
        uint8_t out[15] = {};
        EXPECT_EQ(stream.Read(out, 5), 5);
        // Positions 8 and then 16 show that the source is pulled one whole block at a time, only
        // when the held-over bytes run short, and never further ahead.
        EXPECT_EQ(source.Position(), 8);
        EXPECT_EQ(stream.Read(out + 5, 5), 5);
        EXPECT_EQ(source.Position(), 16);
        EXPECT_EQ(stream.Read(out + 10, 5), 3);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 13), plain);
        EXPECT_EQ(stream.Position(), 13);
    }
    {
        CountingStream source;
        // With a plain size of zero, a read returns 0 without a single call to the source, as the
        // read counter shows.
        TDeCryptStream stream(Keyed("k"), source, 0);
        uint8_t out[8];
        EXPECT_EQ(stream.Read(out, 8), 0);
        EXPECT_EQ(source.reads, 0);
        EXPECT_EQ(stream.Size(), 0);
    }
}

TEST(DeCryptStream, SeekMovesOnlyTheLogicalPosition) {
    const auto enciphered = Encipher(Pattern(100, 3), "k");
    TReadOnlyMemoryStream source(enciphered.data(), static_cast<int64_t>(enciphered.size()));
    TDeCryptStream stream(Keyed("k"), source, 100);
    uint8_t out[10];
    stream.ReadBuffer(out, 10);
    // Seek(0, kFromCurrent) reports the logical position, which here is the 10 bytes already
    // delivered.
    EXPECT_EQ(stream.Seek(0, kFromCurrent), 10);
    EXPECT_EQ(stream.Size(), 100);
    EXPECT_EQ(stream.Position(), 10);
    // Seeking to exactly Size is allowed, and a read from there returns 0.
    EXPECT_EQ(stream.Seek(100, kFromBeginning), 100);
    EXPECT_EQ(stream.Read(out, 10), 0);
    EXPECT_EQ(stream.Seek(-100, kFromEnd), 0);
    // The 10-byte read needed two 8-byte blocks, which is why the source stands at 16.
    EXPECT_EQ(source.Position(), 16);  // the source was not moved

    // Each pair is an offset and an origin. They cover a target past the end, a target before the
    // start, an unknown origin of 3, extreme offsets, and a backward step from 0.
    const std::pair<int64_t, int> bad[] = {
        {101, kFromBeginning}, {-1, kFromBeginning}, {0, 3},  {1, kFromEnd},
        {INT64_MAX, kFromCurrent}, {INT64_MIN, kFromEnd}, {-1, kFromCurrent}};
    stream.SetPosition(0);
    for (const auto& seek : bad) {
        SCOPED_TRACE(seek.first);
        ExpectReadError([&] { stream.Seek(seek.first, seek.second); });
        // A refused seek must leave the position where it was.
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST(DeCryptStream, ShortSourceAndBadCountsAreRefused) {
    const auto plain = Pattern(64, 4);
    const auto enciphered = Encipher(plain, "k");
    {
        // The plain size claims more than the source holds.
        TReadOnlyMemoryStream source(enciphered.data(), 64);
        TDeCryptStream stream(Keyed("k"), source, 100);
        std::vector<uint8_t> out(100, 0);
        // ReadBuffer needs all 100 bytes but the source holds only 64. The test expects the error
        // before anything is delivered: the position stays at 0 and the buffer stays all zeros.
        EXPECT_THROW(stream.ReadBuffer(out.data(), 100), EReadError);
        EXPECT_EQ(stream.Position(), 0);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    }
    {
        // A source cut inside a block.
        TReadOnlyMemoryStream source(enciphered.data(), 20);
        TDeCryptStream stream(Keyed("k"), source, 24);
        uint8_t out[24];
        // The first 16 plain bytes come only from the two whole blocks.
        EXPECT_EQ(stream.Read(out, 16), 16);
        EXPECT_EQ(std::memcmp(out, plain.data(), 16), 0);
        // The third block can never be completed, so the next read fails instead of returning a
        // short count.
        ExpectReadError([&] { stream.Read(out, 8); });
    }
    {
        TReadOnlyMemoryStream source(enciphered.data(), 64);
        TDeCryptStream stream(Keyed("k"), source, 64);
        uint8_t out[8];
        // Negative counts and writes are refused before the source is touched, which the check on
        // the source position confirms.
        EXPECT_THROW(stream.Read(out, -1), Exception);
        EXPECT_THROW(stream.Read(out, INT32_MIN), Exception);
        EXPECT_THROW(stream.Write(out, 8), EWriteError);
        EXPECT_EQ(source.Position(), 0);
        // A count far larger than the data is clamped to the plain size.
        std::vector<uint8_t> all(64);
        EXPECT_EQ(stream.Read(all.data(), INT32_MAX), 64);
        EXPECT_EQ(all, plain);
    }
    TReadOnlyMemoryStream empty(nullptr, 0);
    // A negative plain size and a null cipher are refused when the stream is built, and a negative
    // buffer size is refused too.
    EXPECT_THROW(TDeCryptStream(Keyed("k"), empty, -1), Exception);
    EXPECT_THROW(TDeCryptStream(nullptr, empty, 0), Exception);
    EXPECT_THROW(TBuffer(-1), Exception);
}

TEST(DeCryptStream, LargeReadsAreSplitIntoBoundedRefills) {
    // 3 MiB + 3 in one request: crosses the refill limit several times.
    const auto plain = Pattern(3 * 1048576 + 3, 5);
    const auto enciphered = Encipher(plain, "long");
    TReadOnlyMemoryStream source(enciphered.data(), static_cast<int64_t>(enciphered.size()));
    TDeCryptStream stream(Keyed("long"), source, static_cast<int32_t>(plain.size()));
    std::vector<uint8_t> out(plain.size());
    // The test expects the single call to return the whole 3 MiB + 3, not a short count at the
    // first internal refill.
    EXPECT_EQ(stream.Read(out.data(), static_cast<int32_t>(out.size())),
              static_cast<int32_t>(plain.size()));
    EXPECT_EQ(out, plain);
}

TEST(CopyStreamToFile, CopiesEverythingAndEndsWithEmptyWrite) {
    CountingStream target;
    TReadOnlyMemoryStream empty(nullptr, 0);
    // With an empty source the helper still makes exactly one write, of zero bytes.
    CopyStreamToFile(empty, target);
    EXPECT_EQ(target.writes, 1);
    EXPECT_EQ(target.Size(), 0);

    // The data is sized as two 61440-byte pieces plus 5 bytes. The test expects four writes: three
    // that carry data and the closing empty write.
    const auto data = Pattern(61440 * 2 + 5, 6);
    TReadOnlyMemoryStream source(data.data(), static_cast<int64_t>(data.size()));
    CountingStream copy;
    CopyStreamToFile(source, copy);
    EXPECT_EQ(copy.Bytes(), data);
    EXPECT_EQ(copy.writes, 4);

    source.SetPosition(0);
    std::vector<uint8_t> small(10);
    TReadOnlyMemoryStream readOnly(small.data(), 10);
    // A target that cannot take writes makes the helper fail with the stream's EWriteError.
    EXPECT_THROW(CopyStreamToFile(source, readOnly), EWriteError);
}
