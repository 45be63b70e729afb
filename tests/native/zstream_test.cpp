// The zlib compression and decompression streams.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/ovZStream.h"

using namespace sx;

namespace {

// Fills size bytes from a linear congruential sequence on seed, so the same seed always gives the
// same bytes. Compressible data draws each byte from only eight letters, so it has 3 bits of
// choice per byte; the other kind takes bits 16 to 23 of the state, which deflate cannot shrink.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed, bool compressible) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 18 of the state pick the letter, so only the letters a to h ever appear.
        data[i] = compressible ? static_cast<uint8_t>("abcdefgh"[(seed >> 16) & 7])
                               : static_cast<uint8_t>(seed >> 16);
    }
    return data;
}

// Unpacks a whole zlib stream with zlib's one-shot call into a buffer one byte larger than
// expected. Output longer than that fails the Z_OK check with a buffer error. Output exactly one
// byte too long still unpacks, but then the caller's comparison fails. The extra byte also keeps
// the buffer non-empty when expected is 0.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& packed, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    out.resize(size);
    return out;
}

// Produces the reference zlib stream that the decompression tests read. compressBound gives the
// worst-case packed size, so compress cannot run out of room; the vector is then cut to the size
// compress reports.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
    out.resize(size);
    return out;
}

// Passes only if action throws E and its what() text equals message. If nothing is thrown, a
// failure is recorded. An exception of another type is not caught here, so it leaves the helper
// and fails the test.
template <class E>
void ExpectMessage(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

}  // namespace

// The stream's destructor completes the zlib stream, so packed is checked only after the inner
// scope closes. Even with no input there is a header and a trailer, and that must unpack to zero
// bytes.
TEST(CompressionStream, EmptyInputGivesValidStream) {
    TMemoryStream packed;
    { TCompressionStream stream(TCompressionLevel::Default, packed); }
    EXPECT_GT(packed.Size(), 0);
    EXPECT_TRUE(Inflate(packed.Bytes(), 0).empty());
}

// All four levels must pass the data through. Level None stores it, so more than 300000 packed
// bytes come out.
TEST(CompressionStream, LargeOutputReachesDestinationDuringWrite) {
    // Incompressible data: the deflated size exceeds the 64 KiB buffer.
    const auto plain = Pattern(300000, 1, false);
    for (auto level : {TCompressionLevel::None, TCompressionLevel::Fastest,
                       TCompressionLevel::Default, TCompressionLevel::Max}) {
        TMemoryStream packed;
        int progress = 0;
        {
            TCompressionStream stream(level, packed);
            stream.SetOnProgress([&](TCustomZlibStream&) { ++progress; });
            EXPECT_EQ(stream.Write(plain.data(), 100000), 100000);
            EXPECT_EQ(stream.Write(plain.data() + 100000, 200000), 200000);
            // Before Finish, the destination holds only whole buffers. This shows that Write
            // flushes each full buffer at once and keeps the partial one back.
            EXPECT_GE(packed.Size(), TCustomZlibStream::kBufferSize);
            EXPECT_EQ(packed.Size() % TCustomZlibStream::kBufferSize, 0);
            // Position counts plain bytes taken in, not packed bytes written.
            EXPECT_EQ(stream.Position(), 300000);
            stream.Finish();
        }
        // The callback must run at least four times over the stream's life, including Finish and
        // destruction.
        EXPECT_GE(progress, 4);
        EXPECT_EQ(Inflate(packed.Bytes(), plain.size()), plain);
    }
}

// The destination already holds four bytes, so the stream begins writing at offset 4. Each write
// goes to the stream's own place, wherever the destination's position has been moved. That covers
// the final flush done by the destructor.
TEST(CompressionStream, KeepsItsPlaceWhenDestinationMoves) {
    const auto plain = Pattern(200000, 2, false);
    TMemoryStream packed;
    packed.WriteBuffer("HEAD", 4);
    {
        TCompressionStream stream(TCompressionLevel::Fastest, packed);
        stream.WriteBuffer(plain.data(), 150000);
        packed.SetPosition(0);  // someone else uses the destination
        stream.WriteBuffer(plain.data() + 150000, 50000);
        packed.SetPosition(1);
    }
    ASSERT_EQ(std::memcmp(packed.Memory(), "HEAD", 4), 0);
    std::vector<uint8_t> body(packed.Bytes().begin() + 4, packed.Bytes().end());
    EXPECT_EQ(Inflate(body, plain.size()), plain);
}

// The compression stream only writes. Read, Seek (even to 0) and Size throw ECompressionError with
// this message.
TEST(CompressionStream, RefusesReadsSeeksAndNegativeCounts) {
    TMemoryStream packed;
    TCompressionStream stream(TCompressionLevel::Default, packed);
    char buffer[4];
    ExpectMessage<ECompressionError>([&] { stream.Read(buffer, 4); }, "Invalid stream operation");
    ExpectMessage<ECompressionError>([&] { stream.Seek(0, kFromBeginning); },
                                     "Invalid stream operation");
    ExpectMessage<ECompressionError>([&] { stream.Seek(1, kFromCurrent); },
                                     "Invalid stream operation");
    ExpectMessage<ECompressionError>([&] { stream.Size(); }, "Invalid stream operation");
    // A negative count throws, and Finish closes the stream for any later Write.
    EXPECT_THROW(stream.Write(buffer, -1), Exception);
    stream.Finish();
    EXPECT_THROW(stream.Write(buffer, 1), ECompressionError);
}

// The destination is a read-only 10-byte memory stream.
TEST(CompressionStream, FinishReportsFailingWrite) {
    const auto plain = Pattern(1000, 3, false);
    std::vector<uint8_t> memory(10);
    TReadOnlyMemoryStream readOnly(memory.data(), 10);
    TCompressionStream stream(TCompressionLevel::Default, readOnly);
    // 1000 bytes fit in the stream's buffer, so this write must not reach the destination or
    // throw.
    stream.WriteBuffer(plain.data(), 1000);
    // The failure surfaces only when Finish flushes to the read-only destination, and it comes as
    // EWriteError.
    EXPECT_THROW(stream.Finish(), EWriteError);
}

// Each piece size must rebuild the same bytes. A read shorter than asked marks the end; with a 1
// MiB piece the first read already returns 200000.
TEST(DecompressionStream, ReadsInAnySizeAndEnds) {
    const auto plain = Pattern(200000, 4, true);
    const auto packed = Deflate(plain);
    for (int32_t piece : {1, 7, 4096, 65536, 1 << 20}) {
        SCOPED_TRACE(piece);
        TReadOnlyMemoryStream source(packed.data(), static_cast<int64_t>(packed.size()));
        TDecompressionStream stream(source);
        std::vector<uint8_t> out;
        std::vector<uint8_t> buffer(static_cast<size_t>(piece));
        for (;;) {
            int32_t n = stream.Read(buffer.data(), piece);
            ASSERT_GE(n, 0);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            if (n < piece) break;
        }
        EXPECT_EQ(out, plain);
        // After the end, further reads return 0 rather than throwing, and Position stays at the
        // plain size.
        EXPECT_EQ(stream.Read(buffer.data(), piece), 0);
        EXPECT_EQ(stream.Position(), 200000);
    }
}

TEST(DecompressionStream, ZeroReadTouchesNothing) {
    const auto packed = Deflate(Pattern(100, 5, true));
    TReadOnlyMemoryStream source(packed.data(), static_cast<int64_t>(packed.size()));
    TDecompressionStream stream(source);
    char buffer[1];
    EXPECT_EQ(stream.Read(buffer, 0), 0);
    // A zero-count read must not pull anything from the source, so the source position stays at 0.
    EXPECT_EQ(source.Position(), 0);
    EXPECT_THROW(stream.Read(buffer, -1), Exception);
    ExpectMessage<EDecompressionError>([&] { stream.Write(buffer, 1); }, "Invalid stream operation");
}

// 100 bytes of filler follow the zlib stream, and the stream must stop at the zlib end.
TEST(DecompressionStream, StopsAtEndOfDataBeforeTrailingBytes) {
    const auto plain = Pattern(5000, 6, true);
    auto packed = Deflate(plain);
    packed.insert(packed.end(), 100, 0x55);
    TReadOnlyMemoryStream source(packed.data(), static_cast<int64_t>(packed.size()));
    TDecompressionStream stream(source);
    std::vector<uint8_t> out(6000);
    // The read asks for 6000 bytes but gets exactly the 5000 plain bytes. The next read gives 0,
    // not an error about the filler.
    EXPECT_EQ(stream.Read(out.data(), 6000), 5000);
    EXPECT_EQ(std::memcmp(out.data(), plain.data(), 5000), 0);
    EXPECT_EQ(stream.Read(out.data(), 6000), 0);
}

// Only the first half of the packed bytes is present.
TEST(DecompressionStream, SourceEndingBeforeTheDataIsAnError) {
    const auto plain = Pattern(50000, 11, true);
    auto packed = Deflate(plain);
    packed.resize(packed.size() / 2);
    TReadOnlyMemoryStream source(packed.data(), static_cast<int64_t>(packed.size()));
    TDecompressionStream stream(source);
    std::vector<uint8_t> out(plain.size());
    // The first read hands back the part it could unpack, correct as far as it goes, without
    // throwing.
    int32_t n = stream.Read(out.data(), static_cast<int32_t>(out.size()));
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int32_t>(plain.size()));
    EXPECT_EQ(std::memcmp(out.data(), plain.data(), static_cast<size_t>(n)), 0);
    // The error comes on the next read, and its text is just "error". A source that is empty from
    // the start fails on its first read.
    ExpectMessage<EDecompressionError>([&] { stream.Read(out.data(), 10); }, "error");

    TMemoryStream empty;
    TDecompressionStream nothing(empty);
    ExpectMessage<EDecompressionError>([&] { nothing.Read(out.data(), 10); }, "error");
}

// The stream is built while the source is empty, at position 0. It must still read from that start
// after the source has been filled and its position moved to the end.
TEST(DecompressionStream, FirstReadGoesToStartOfLaterFilledSource) {
    const auto plain = Pattern(3000, 7, true);
    const auto packed = Deflate(plain);
    TMemoryStream source;
    TDecompressionStream stream(source);
    source.WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));  // position at the end
    std::vector<uint8_t> out(3000);
    stream.ReadBuffer(out.data(), 3000);
    EXPECT_EQ(out, plain);
}

TEST(DecompressionStream, DamagedDataRaisesErrorAfterGoodBytes) {
    const auto plain = Pattern(300000, 8, false);
    auto packed = Deflate(plain);
    // A stored block holds the data verbatim: damage the header of a later
    // block so that the first 100000 bytes still come out.
    std::vector<uint8_t> damaged = packed;
    for (size_t i = 200000; i < 200400; ++i) damaged[i] ^= 0xFF;
    TReadOnlyMemoryStream source(damaged.data(), static_cast<int64_t>(damaged.size()));
    TDecompressionStream stream(source);
    std::vector<uint8_t> out(300000);
    // The damage sits 200000 bytes into the packed data, after the stored bytes that carry the
    // first 100000 plain bytes. So this read must return all of them.
    ASSERT_EQ(stream.Read(out.data(), 100000), 100000);
    EXPECT_EQ(std::memcmp(out.data(), plain.data(), 100000), 0);
    ExpectMessage<EDecompressionError>([&] { stream.ReadBuffer(out.data(), 200000); }, "error");

    const std::vector<std::vector<uint8_t>> bad = {
        {0x00, 0x00, 0x00, 0x00},              // not a zlib header
        {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01},  // asks for a preset dictionary
        {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF},  // invalid block type
    };
    // Each malformed header must fail on the very first read.
    for (const auto& data : bad) {
        TReadOnlyMemoryStream badSource(data.data(), static_cast<int64_t>(data.size()));
        TDecompressionStream badStream(badSource);
        ExpectMessage<EDecompressionError>([&] { badStream.Read(out.data(), 10); }, "error");
    }
}

// Forward seeks are done by unpacking and discarding, so each one returns the new plain position.
TEST(DecompressionStream, SeekRules) {
    const auto plain = Pattern(20000, 9, true);
    const auto packed = Deflate(plain);
    TReadOnlyMemoryStream source(packed.data(), static_cast<int64_t>(packed.size()));
    TDecompressionStream stream(source);
    std::vector<uint8_t> out(100);

    EXPECT_EQ(stream.Seek(0, kFromCurrent), 0);
    EXPECT_EQ(stream.Seek(10, kFromCurrent), 10);
    EXPECT_EQ(stream.Seek(5000, kFromBeginning), 5000);
    stream.ReadBuffer(out.data(), 100);
    EXPECT_EQ(std::memcmp(out.data(), plain.data() + 5000, 100), 0);
    EXPECT_EQ(stream.Position(), 5100);

    // From position 5100, each of these must be refused: a target from the beginning equal to
    // 5100, a backward target, a negative step, any seek from the end, and an unknown origin 7.
    for (const auto& seek : std::vector<std::pair<int64_t, int>>{
             {5100, kFromBeginning}, {100, kFromBeginning}, {-1, kFromCurrent}, {0, kFromEnd},
             {-10, kFromEnd}, {0, 7}}) {
        SCOPED_TRACE(seek.first);
        ExpectMessage<EDecompressionError>([&] { stream.Seek(seek.first, seek.second); },
                                           "Invalid stream operation");
    }
    EXPECT_THROW(stream.Size(), EDecompressionError);

    // Restart from the beginning of the source, even after someone moved it.
    source.SetPosition(17);
    // A seek to 0 from the beginning is allowed. It restarts from where the source started, no
    // matter where the source's position is now, as long as the source is not read past its end.
    EXPECT_EQ(stream.Seek(0, kFromBeginning), 0);
    stream.ReadBuffer(out.data(), 100);
    EXPECT_EQ(std::memcmp(out.data(), plain.data(), 100), 0);

    // Skipping past the end fails with the read error.
    EXPECT_THROW(stream.Seek(30000, kFromBeginning), EReadError);
}

// Data goes in 999-byte pieces, and the last piece is 150000 − 150 × 999 = 150 bytes.
TEST(ZlibStreams, RoundTripThroughBothStreams) {
    const auto plain = Pattern(150000, 10, true);
    TMemoryStream packed;
    {
        TCompressionStream stream(TCompressionLevel::Default, packed);
        for (size_t done = 0; done < plain.size(); done += 999)
            stream.WriteBuffer(plain.data() + done,
                               static_cast<int32_t>(std::min<size_t>(999, plain.size() - done)));
    }
    // The destructor has completed the stream, leaving packed positioned at its end. The
    // decompression stream reads from the source's position when it is built, so the position must
    // be rewound to 0 first.
    packed.SetPosition(0);
    TDecompressionStream stream(packed);
    std::vector<uint8_t> out(plain.size());
    stream.ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(out, plain);
}

// One inflater is reused for every input. Sizes 0, 1, 70000 and 300000 cover empty, tiny,
// multi-buffer and incompressible data. A capacity of 0 succeeds when the data is empty.
TEST(BufferInflater, InflatesWhatTheStreamsReadAndStopsAtTheEnd) {
    TBufferInflater inflater;
    for (const auto& plain : {Pattern(0, 1, true), Pattern(1, 2, true), Pattern(70000, 3, true),
                              Pattern(300000, 4, false)}) {
        SCOPED_TRACE(plain.size());
        auto packed = Deflate(plain);
        // Bytes after the zlib stream are left alone, as the stream does.
        packed.insert(packed.end(), 50, 0xA5);
        // Exactly the room the data needs, and more.
        for (size_t capacity : {plain.size(), plain.size() + 1000}) {
            std::vector<uint8_t> out(capacity + 16, 0xEE);
            // The return value is the number of plain bytes, and the 50 trailing bytes are
            // ignored.
            ASSERT_EQ(inflater.Inflate(packed.data(), packed.size(), out.data(), capacity),
                      static_cast<int64_t>(plain.size()));
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
            // Nothing beyond what it wrote (and never beyond capacity).
            EXPECT_EQ(out[capacity], 0xEE);
        }
    }
}

// Every case must return −1 and leave the byte just past capacity untouched. A nonempty result
// needing even one byte more than capacity is refused rather than cut short.
TEST(BufferInflater, RefusesWhatTheStreamsRefuseAndWhatDoesNotFit) {
    const auto plain = Pattern(50000, 12, true);
    const auto packed = Deflate(plain);
    auto damaged = packed;
    damaged[damaged.size() / 2] ^= 0x55;
    auto badSum = packed;
    // The last byte of a zlib stream belongs to its Adler-32 trailer, so flipping it breaks only
    // the checksum.
    badSum.back() ^= 0x01;
    const std::vector<uint8_t> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    struct Case {
        const char* label;
        std::vector<uint8_t> data;
        size_t capacity;
    } cases[] = {
        {"damaged data", damaged, plain.size()},
        {"wrong Adler-32", badSum, plain.size()},
        {"cut short", truncated, plain.size()},
        {"nothing", {}, plain.size()},
        {"preset dictionary", {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01}, plain.size()},
        {"one byte too little room", packed, plain.size() - 1},
        {"no room", packed, 0},
    };
    TBufferInflater inflater;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> out(c.capacity + 16, 0xEE);
        EXPECT_EQ(inflater.Inflate(c.data.data(), c.data.size(), out.data(), c.capacity), -1);
        EXPECT_EQ(out[c.capacity], 0xEE);
    }
    // The same object still works after a refusal.
    std::vector<uint8_t> out(plain.size());
    EXPECT_EQ(inflater.Inflate(packed.data(), packed.size(), out.data(), out.size()),
              static_cast<int64_t>(plain.size()));
    EXPECT_EQ(out, plain);
}
