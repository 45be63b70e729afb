// The filter pipeline, the data filters and piped files over memory streams.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/ovBlowFish.h"
#include "storage/ovsFile.h"
#include "storage/ovsPipe.h"
#include "storage/ovsZIP.h"

using namespace sx;

namespace {

// Makes repeatable bytes from the seed with one linear congruential step per byte. Bits 16 and up
// of each new seed give the byte. When compressible, bits 16 to 18 pick one of eight letters
// instead, so zlib can shrink the result. Equal size and seed always give equal bytes.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed, bool compressible = false) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = compressible ? static_cast<uint8_t>("abcdefgh"[(seed >> 16) & 7]) : static_cast<uint8_t>(seed >> 16);
    }
    return data;
}

// Reads a little-endian 32-bit word at byte offset at. at() throws std::out_of_range when the
// stream holds fewer than at + 4 bytes, so a header read past the end fails instead of reading
// stray memory.
uint32_t U32At(const TMemoryStream& stream, size_t at) {
    const auto& b = stream.Bytes();
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Writes data into a region of stream with the given piped-file flags, as the
// container producer does (pieces of 32764 bytes).
void WriteRegion(TMemoryStream& stream, uint8_t flags, const std::string& password, const std::vector<uint8_t>& data) {
    // Close must run before the stream is read: the pipeline settles its header sizes and any
    // staged Blowfish bytes on close, as the staging check below shows.
    TPipedFile piped(nullptr, password, false, flags, &stream);
    piped.OpenWrite();
    TReadOnlyMemoryStream source(data.data(), static_cast<int64_t>(data.size()));
    piped.WriteFrom(source);
    piped.Close();
}

// Flags and password must match those of the write. A wrong password gives other bytes or an
// exception, as checked below.
std::vector<uint8_t> ReadRegion(TMemoryStream& stream, uint8_t flags, const std::string& password) {
    TPipedFile piped(nullptr, password, false, flags, &stream);
    piped.OpenRead();
    TMemoryStream out;
    piped.ExtractTo(out);
    piped.Close();
    return out.Bytes();
}

}  // namespace

// --- XOR scrambler ------------------------------------------------------------

TEST(XORScrambler, TransformsWordsAndTailAsDefined) {
    struct Case {
        int length;
    } cases[] = {{4}, {5}, {7}, {145}, {1}, {0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> data(static_cast<size_t>(c.length), 0x11);
        TXORScrambler().Scramble(data.data(), c.length);
        // Expected pattern: in each whole 4-byte word, byte 0 is XORed with 0x8D and byte 1 with
        // 0x9C. The byte right after the last whole word is left alone, and every later tail byte
        // is XORed with 0x8D. For length 7: words = 1, bytes 0 and 1 change, bytes 2 to 4 keep
        // 0x11, and bytes 5 and 6 change.
        const int words = c.length / 4;
        for (int i = 0; i < c.length; ++i) {
            uint8_t expected = 0x11;
            if (i < 4 * words) {
                if (i % 4 == 0) expected ^= 0x8D;
                if (i % 4 == 1) expected ^= 0x9C;
            } else if (i > 4 * words) {
                expected ^= 0x8D;
            }
            EXPECT_EQ(data[static_cast<size_t>(i)], expected) << "length " << c.length << " byte " << i;
        }
    }
    // The concrete bytes of the 7-byte case.
    uint8_t seven[7] = {0, 0, 0, 0, 0, 0, 0};
    TXORScrambler().Scramble(seven, 7);
    const uint8_t expected[7] = {0x8D, 0x9C, 0x00, 0x00, 0x00, 0x8D, 0x8D};
    EXPECT_EQ(std::memcmp(seven, expected, 7), 0);
}

TEST(XORScrambler, ScramblingTwiceRestoresAndBaseDoesNothing) {
    std::vector<uint8_t> data = Pattern(145, 3);
    std::vector<uint8_t> copy = data;
    TXORScrambler scrambler;
    scrambler.Scramble(copy.data(), 145);
    EXPECT_NE(copy, data);
    // 145 bytes make 36 words and one tail byte at 144. That byte sits right after the last word
    // and so stays unchanged.
    EXPECT_EQ(copy[144], data[144]);
    scrambler.Unscramble(copy.data(), 145);
    EXPECT_EQ(copy, data);
    // The TScrambler base class leaves the data as it is.
    TScrambler().Scramble(copy.data(), 145);
    EXPECT_EQ(copy, data);
}

// --- Pipeline, connected stream, copying ----------------------------------------

TEST(Pipeline, BareChainStoresDataUnchangedAtOffsetTen) {
    TMemoryStream stream;
    std::vector<uint8_t> data = Pattern(13, 1);
    WriteRegion(stream, 0, "", data);
    // A bare chain has a 10-byte source header and no filter slots, so 13 data bytes give a
    // 23-byte region with the data at offset 10.
    ASSERT_EQ(stream.Size(), 10 + 13);
    // The source header holds two size words, at offsets 2 and 6; with no filter both equal the
    // plain length.
    EXPECT_EQ(U32At(stream, 2), 13u);
    EXPECT_EQ(U32At(stream, 6), 13u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.Bytes().begin() + 10));
    EXPECT_EQ(ReadRegion(stream, 0, ""), data);
}

TEST(Pipeline, HeaderSlotsFollowFilterOrderWhateverTheClasses) {
    TMemoryStream stream;
    TPipeline pipeline(stream, 0);
    // Each added filter takes one 8-byte header slot after the 10-byte source header. Three
    // filters give 10 + 3 * 8 = 34, and slot k - 1 starts at 2 + 8 * k, that is 10, 18 and 26, in
    // the order the filters were added.
    EXPECT_EQ(pipeline.DataOffset(), 10u);
    pipeline.AddFilter(&TZipFilter::Create);
    pipeline.AddFilter(&TDataFilter::Create);
    pipeline.AddProtectedFilter(&TBlowFishFilter::Create, "pw");
    EXPECT_EQ(pipeline.DataOffset(), 34u);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(pipeline.HeaderOffset(k - 1), 2u + 8u * static_cast<uint32_t>(k));
    EXPECT_THROW(pipeline.AddProtectedFilter(&TZipFilter::Create, "pw"), Exception);
}

TEST(Pipeline, FlagsSevenRecordsEachFiltersSizes) {
    TMemoryStream stream;
    std::vector<uint8_t> data = Pattern(100000, 5, true);
    WriteRegion(stream, 7, "secret", data);
    // For flags 7 the slots are Blowfish at 10, the scrambler at 18 and zip at 26, each holding
    // its input size and then its stored size. Written data passes the slots from last to first,
    // so zip sees the plain bytes and Blowfish writes next to the source header.
    const uint32_t plain = U32At(stream, 26), compressed = U32At(stream, 30);
    EXPECT_EQ(plain, data.size());
    EXPECT_LT(compressed, plain);
    EXPECT_EQ(U32At(stream, 18), compressed);  // scrambler: compressed twice
    EXPECT_EQ(U32At(stream, 22), compressed);
    // Blowfish stores whole 8-byte blocks, so the compressed length is rounded up; 1001 bytes
    // would become 1008.
    const uint32_t padded = (compressed + 7) / 8 * 8;
    EXPECT_EQ(U32At(stream, 10), compressed);  // Blowfish: compressed, padded
    EXPECT_EQ(U32At(stream, 14), padded);
    EXPECT_EQ(U32At(stream, 2), padded);       // source: padded twice
    EXPECT_EQ(U32At(stream, 6), padded);
    EXPECT_EQ(stream.Size(), 34 + static_cast<int64_t>(padded));
    EXPECT_EQ(ReadRegion(stream, 7, "secret"), data);
}

TEST(Pipeline, RoundTripsEveryFlagCombinationAndSize) {
    // The sizes straddle the 32764-byte piece (one less, equal, one more). Empty, tiny and a 3 MiB
    // + 5 case spanning many pieces are added.
    const size_t sizes[] = {0, 1, 13, 32763, 32764, 32765, 3 * 1024 * 1024 + 5};
    for (uint8_t flags = 0; flags < 8; ++flags) {
        for (size_t size : sizes) {
            // Only odd flag values get compressible data. The seed mixes size and flags so each
            // case has its own bytes.
            std::vector<uint8_t> data = Pattern(size, static_cast<uint32_t>(size + flags), flags % 2 == 1);
            TMemoryStream stream;
            WriteRegion(stream, flags, "pass", data);
            TPipedFile piped(nullptr, "pass", false, flags, &stream);
            piped.OpenRead();
            // GetSize gives the plain size right after OpenRead, before any extraction.
            EXPECT_EQ(piped.GetSize(), size) << int(flags) << " " << size;
            TMemoryStream out;
            piped.ExtractTo(out);
            EXPECT_TRUE(out.Bytes() == data) << "flags " << int(flags) << " size " << size;
        }
    }
}

TEST(Pipeline, WrongPasswordFailsOrGivesOtherBytes) {
    // These are the four flag values with bit 2 set, the ones where a wrong password is expected
    // to change the result.
    for (uint8_t flags : {2, 3, 6, 7}) {
        std::vector<uint8_t> data = Pattern(5000, flags, true);
        TMemoryStream stream;
        WriteRegion(stream, flags, "right", data);
        try {
            EXPECT_NE(ReadRegion(stream, flags, "wrong"), data) << int(flags);
        } catch (const Exception&) {
            // The decompressor refuses the deciphered garbage: equally good.
        }
    }
}

TEST(Pipeline, TruncatedRegionIsReportedNotPadded) {
    for (uint8_t flags : {0, 1, 2, 4, 7}) {
        std::vector<uint8_t> data = Pattern(70000, flags);
        TMemoryStream stream;
        WriteRegion(stream, flags, "", data);
        // Cutting 100 stored bytes must raise an error rather than return data padded up to the
        // recorded size.
        stream.SetSize(stream.Size() - 100);
        EXPECT_THROW(ReadRegion(stream, flags, ""), Exception) << int(flags);
        // At 20 bytes the flags 7 region ends inside its 34 header bytes, and the other regions
        // keep only a few data bytes.
        stream.SetSize(20);  // only part of the headers
        EXPECT_THROW(ReadRegion(stream, flags, ""), Exception) << int(flags);
    }
}

TEST(ConnectedStream, IsAWindowFromItsOffset) {
    TMemoryStream base;
    base.SetSize(1500);
    // Constructing the window seeks the base to the window's start. Window positions and sizes are
    // the base ones minus 1000.
    TConnectedStream window(base, 1000);
    EXPECT_EQ(base.Position(), 1000);
    EXPECT_EQ(window.Size(), 500);
    EXPECT_EQ(window.Seek(0, kFromEnd), 500);
    EXPECT_EQ(base.Position(), 1500);
    EXPECT_EQ(window.Seek(-100, kFromCurrent), 400);
    EXPECT_EQ(base.Position(), 1400);
    // An origin the window does not know returns the current position, 400, and leaves the base
    // where it is.
    EXPECT_EQ(window.Seek(7, 9), 400);  // unknown origin: nothing moves
    const uint8_t bytes[3] = {1, 2, 3};
    window.Seek(0, kFromBeginning);
    window.WriteBuffer(bytes, 3);
    // Window position 0 is base byte 1000, so the second written byte lands at base byte 1001.
    EXPECT_EQ(base.Bytes()[1001], 2);
}

TEST(CopyStreamData, CopiesCountsPositionsAndRefusesShortSources) {
    std::vector<uint8_t> data = Pattern(100000, 9);
    TReadOnlyMemoryStream source(data.data(), static_cast<int64_t>(data.size()));
    TMemoryStream destination;
    // The last argument is the count, and a count of 0 copies nothing.
    CopyStreamData(source, destination, 0, -1, 0);
    EXPECT_EQ(destination.Size(), 0);
    // A count of -1 copies from position 10 to the end of the source: 100000 - 10 = 99990 bytes.
    // The destination was still empty, so that is its whole size.
    CopyStreamData(source, destination, 10, 0, -1);
    ASSERT_EQ(destination.Size(), 99990);
    EXPECT_TRUE(std::equal(data.begin() + 10, data.end(), destination.Bytes().begin()));
    // Only 1000 bytes lie past position 99000, fewer than the 2000 asked for, so the copy throws
    // EReadError instead of copying a short run.
    EXPECT_THROW(CopyStreamData(source, destination, 99000, 0, 2000), EReadError);
}

// --- Block-cipher and zip filters -------------------------------------------------

TEST(BlowFishFilter, ThirteenBytesAreStoredAsTwoChainedBlocks) {
    const std::vector<uint8_t> plain = Pattern(13, 7);
    for (const std::string& password : {std::string("key"), std::string()}) {
        TMemoryStream stream;
        WriteRegion(stream, kPipeBlowFish, password, plain);
        // The size is the 10-byte source header, one 8-byte filter slot, and then 13 bytes rounded
        // up to two 8-byte blocks: 18 + 16.
        ASSERT_EQ(stream.Size(), 18 + 16);
        EXPECT_EQ(U32At(stream, 10), 13u);  // Blowfish header: data 13, stored 16
        EXPECT_EQ(U32At(stream, 14), 16u);
        EXPECT_EQ(U32At(stream, 2), 16u);
        // The stored bytes: the plain bytes and 3 zeros, CBC from a zero IV.
        // The empty password runs the cipher on the initial tables.
        std::vector<uint8_t> expected(plain);
        // The plain bytes are padded with zeros to the next multiple of 8. TBlowfish::Encrypt over
        // those 16 bytes gives what the filter must have stored.
        expected.resize(16, 0);
        TBlowfish cipher;
        cipher.SetKey(password);
        cipher.Encrypt(expected.data(), 16);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.Bytes().begin() + 18)) << password;
        EXPECT_EQ(ReadRegion(stream, kPipeBlowFish, password), plain);
    }
}

TEST(BlowFishFilter, WholeBlocksPassStraightAndOddPiecesAreStaged) {
    TMemoryStream stream;
    TPipeline pipeline(stream, 0);
    pipeline.AddProtectedFilter(&TBlowFishFilter::Create, "k");
    auto& filter = static_cast<TBlowFishFilter&>(pipeline.TopFilter());
    pipeline.Open(kPipeModeWrite);
    std::vector<uint8_t> data = Pattern(32764, 1);
    uint32_t passed = 0;
    // Whole multiples of 8 go straight to the source filter. Nothing is staged, and the source's
    // stored size grows by each write, reaching 8 + 16 + 24 = 48.
    for (int32_t size : {8, 16, 24}) {
        EXPECT_EQ(filter.Write(data.data(), size), size);
        passed += static_cast<uint32_t>(size);
        EXPECT_EQ(filter.StagedCount(), 0);
        EXPECT_EQ(pipeline.SourceFilter().Header().storedSize, passed);
    }
    EXPECT_EQ(filter.Write(data.data(), 32764), 32764);
    // 32764 = 4095 * 8 + 4, so 32760 bytes pass on and the last 4 wait in the stage.
    EXPECT_EQ(filter.StagedCount(), 4);
    EXPECT_EQ(pipeline.SourceFilter().Header().storedSize, passed + 32760);
    // Close pads the 4 staged bytes to a full block, giving a data size of 48 + 32764 and a stored
    // size of 48 + 32768.
    pipeline.Close();
    EXPECT_EQ(filter.Header().dataSize, passed + 32764);
    EXPECT_EQ(filter.Header().storedSize, passed + 32768);
}

TEST(ZipFilter, EmptyEntryStoresNothing) {
    TMemoryStream stream;
    WriteRegion(stream, kPipeZip, "", {});
    // Empty input stores no zlib stream at all. The region is only the 18 header bytes, with all
    // four size words zero.
    ASSERT_EQ(stream.Size(), 18);
    for (size_t at : {2, 6, 10, 14}) EXPECT_EQ(U32At(stream, at), 0u) << at;
    EXPECT_TRUE(ReadRegion(stream, kPipeZip, "").empty());
}

TEST(ZipFilter, StoresOneZlibStream) {
    TMemoryStream stream;
    std::vector<uint8_t> data = Pattern(200000, 2, true);
    WriteRegion(stream, kPipeZip, "", data);
    // The word at 14 is the zip slot's stored size. The bytes after the 18 header bytes must form
    // one complete zlib stream that uncompress inflates back to the plain bytes.
    const uint32_t compressed = U32At(stream, 14);
    ASSERT_EQ(stream.Size(), 18 + static_cast<int64_t>(compressed));
    std::vector<uint8_t> out(data.size());
    uLongf size = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(out.data(), &size, stream.Memory() + 18, compressed), Z_OK);
    EXPECT_EQ(out, data);
}

TEST(ScramblerFilter, LeavesCallersBufferAlone) {
    TMemoryStream stream;
    std::vector<uint8_t> data = Pattern(10, 4);
    const std::vector<uint8_t> copy = data;
    TPipedFile piped(nullptr, "", false, kPipeXORScrambler, &stream);
    piped.OpenWrite();
    // WriteData must scramble a copy: the caller's buffer still equals its copy afterwards, while
    // the stream holds the scrambled bytes at offset 18.
    piped.WriteData(data.data(), 10);
    piped.Close();
    EXPECT_EQ(data, copy);
    std::vector<uint8_t> expected = copy;
    TXORScrambler().Scramble(expected.data(), 10);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.Bytes().begin() + 18));
}
