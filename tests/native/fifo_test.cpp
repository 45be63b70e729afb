// The chunked FIFO byte buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/ovFIFO.h"

using namespace sx;

namespace {

// Every byte is noise taken from bits 16 and up of a seed that advances once per byte.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return data;
}

// This passes only on an Exception with exactly the beyond-end message. Returning normally fails
// the test, and other exception types propagate.
void ExpectBeyondEnd(const std::function<void()>& action) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Read beyond end of FIFO buffer");
    }
}

// The chunk sizes that one write of `first` and one of `second` bytes create.
std::vector<uint32_t> ChunksAfter(TFIFOBuffer& fifo, int32_t first, int32_t second) {
    // Both writes take zeros from one buffer sized to the larger count. The sizes are then listed
    // in chunk order.
    std::vector<uint8_t> data(static_cast<size_t>(std::max(first, second)));
    fifo.Write(data.data(), first);
    fifo.Write(data.data(), second);
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < fifo.ChunkCount(); ++i) sizes.push_back(fifo.ChunkSize(i));
    return sizes;
}

}  // namespace

TEST(FIFOBuffer, ConstructionArgumentsAndChunkSizes) {
    struct Case {
        uint32_t minimum;
        uint8_t options;
        uint32_t maximum;
        int32_t first, second;
        std::vector<uint32_t> chunks;
    };
    const Case cases[] = {
        // Defaults replace out-of-range or crossed values: 255 ... 65535.
        {0, 0, 0, 100, 70000, {255, 65535, 4310}},
        {262145, 0, 262145, 100, 70000, {255, 65535, 4310}},
        {100, 0, 50, 100, 70000, {255, 65535, 4310}},
        // The largest sizes are accepted unchanged.
        {262144, 0, 262144, 100, 300000, {262144, 262144}},
        // A new default buffer: 1000 bytes make one chunk, 10 more a minimum one.
        {255, 4, 65535, 1000, 10, {1000, 255}},
        // Fixed size 32768: 70000 bytes make three chunks of 32768.
        {32768, 3, 32768, 70000, 0, {32768, 32768, 32768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum);
        TFIFOBuffer fifo(c.minimum, c.options, c.maximum);
        EXPECT_EQ(ChunksAfter(fifo, c.first, c.second), c.chunks);
        // However the bytes are split into chunks, Count is the total that was written.
        EXPECT_EQ(fifo.Count(), c.first + c.second);
    }
    TFIFOBuffer fallback;
    // The default buffer gives the same chunks as the 255/4/65535 case.
    EXPECT_EQ(ChunksAfter(fallback, 1000, 10), (std::vector<uint32_t>{1000, 255}));
}

TEST(FIFOBuffer, ReadAllThenReleaseOrRecycle) {
    const auto data = Pattern(90000, 1);
    std::vector<uint8_t> out(90000);

    TFIFOBuffer released;  // release
    released.Write(data.data(), 70000);
    released.Read(out.data(), 70000);
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 70000), 0);
    // The default buffer drops each chunk once it is emptied, so reading everything leaves no
    // chunks.
    EXPECT_EQ(released.Count(), 0);
    EXPECT_EQ(released.ChunkCount(), 0u);

    TFIFOBuffer recycled(32768, TFIFOBuffer::kRecycle | TFIFOBuffer::kFixedSize, 32768);
    recycled.Write(data.data(), 70000);
    recycled.Read(out.data(), 70000);
    EXPECT_EQ(recycled.Count(), 0);
    EXPECT_EQ(recycled.ChunkCount(), 3u);
    // All three chunks were emptied and kept, which gives 98304 bytes of free space.
    EXPECT_EQ(recycled.FreeSpace(), 3 * 32768);
    // Written again from the front: no new chunk.
    recycled.Write(data.data(), 90000);
    EXPECT_EQ(recycled.ChunkCount(), 3u);
    recycled.Read(out.data(), 90000);
    EXPECT_EQ(out, data);

    TFIFOBuffer kept(255, 0, 65535);  // neither: the buffer only grows
    kept.Write(data.data(), 1000);
    kept.Read(out.data(), 1000);
    kept.Write(data.data(), 10);
    // The emptied first chunk was not reused, so the 10 new bytes needed a second chunk.
    EXPECT_EQ(kept.ChunkCount(), 2u);
    kept.Clear();
    EXPECT_EQ(kept.ChunkCount(), 0u);
    EXPECT_EQ(kept.Count(), 0);
    EXPECT_EQ(kept.FreeSpace(), 0);
}

TEST(FIFOBuffer, InterleavedOddSizesKeepOrder) {
    const auto data = Pattern(200000, 2);
    for (uint8_t options : {uint8_t{0}, uint8_t{1}, uint8_t{3}, uint8_t{4}}) {
        SCOPED_TRACE(int{options});
        // Chunk sizes of 100 to 1000 make the writes of up to 3000 bytes cross many chunk edges.
        TFIFOBuffer fifo(100, options, 1000);
        std::vector<uint8_t> out;
        size_t written = 0;
        uint32_t seed = 7;
        while (out.size() < data.size()) {
            seed = seed * 1103515245u + 12345u;
            size_t w = std::min<size_t>((seed >> 16) % 3001, data.size() - written);
            fifo.Write(data.data() + written, static_cast<int32_t>(w));
            written += w;
            size_t r = std::min<size_t>((seed >> 8) % 2999, static_cast<size_t>(fifo.Count()));
            // Once everything has been written, the rest is read out so that the loop ends.
            if (written == data.size()) r = static_cast<size_t>(fifo.Count());
            std::vector<uint8_t> piece(r);
            if (r > 1) {
                uint8_t peeked[2];
                // Peeking 2 bytes at offset r - 2 checks the last byte the coming read will take,
                // without consuming anything.
                fifo.Peek(static_cast<int32_t>(r - 2), peeked, 2);
                EXPECT_EQ(peeked[1], data[out.size() + r - 1]);
            }
            fifo.Read(piece.data(), static_cast<int32_t>(r));
            out.insert(out.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(out, data);
        // With release set, draining the buffer must also empty its chunk list.
        if (options & TFIFOBuffer::kRelease) {
            EXPECT_EQ(fifo.ChunkCount(), 0u);
        }
    }
}

TEST(FIFOBuffer, ReadsAndPeeksPastEndAreRefused) {
    const auto data = Pattern(500, 3);
    TFIFOBuffer fifo;
    fifo.Write(data.data(), 500);
    std::vector<uint8_t> out(600);
    // A peek may reach exactly to Count. Starting one byte later overshoots by one, and a negative
    // offset or a pair whose sum overflows int32 is refused the same way.
    fifo.Peek(0, out.data(), 500);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 500), data);
    ExpectBeyondEnd([&] { fifo.Peek(1, out.data(), 500); });
    ExpectBeyondEnd([&] { fifo.Peek(-1, out.data(), 1); });
    ExpectBeyondEnd([&] { fifo.Peek(0x7FFFFFFF, out.data(), 0x7FFFFFFF); });
    ExpectBeyondEnd([&] { fifo.Read(out.data(), 501); });
    // A refused read consumes nothing.
    EXPECT_EQ(fifo.Count(), 500);  // unchanged
    // Negative counts throw an Exception without needing the beyond-end message, and they also
    // leave Count alone.
    EXPECT_THROW(fifo.Read(out.data(), -1), Exception);
    EXPECT_THROW(fifo.Write(out.data(), -1), Exception);
    EXPECT_EQ(fifo.Count(), 500);
    fifo.Read(out.data(), 500);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 500), data);
}

TEST(FIFOBuffer, FileTransfers) {
    const auto data = Pattern(10000, 4);
    TReadOnlyMemoryStream source(data.data(), 10000);
    TFIFOBuffer fifo;
    EXPECT_EQ(fifo.LoadFromFile(source, 6000), 6000);
    // LoadFromFile returns the bytes it actually read, which is short once the source runs dry.
    EXPECT_EQ(fifo.LoadFromFile(source, 6000), 4000);  // the file ran out
    EXPECT_EQ(fifo.LoadFromFile(source, 6000), 0);
    EXPECT_EQ(fifo.Count(), 10000);

    TMemoryStream target;
    fifo.SaveToFile(target, 9000);
    // 1001 is one more than the 1000 bytes left, so the save is refused.
    ExpectBeyondEnd([&] { fifo.SaveToFile(target, 1001); });
    EXPECT_EQ(fifo.Count(), 1000);
    fifo.SaveToFile(target, 1000);
    // The target holds exactly the 10000 bytes, so the refused save wrote nothing.
    EXPECT_EQ(target.Bytes(), data);

    // A failing write raises the stream's write error.
    fifo.Write(data.data(), 100);
    TReadOnlyMemoryStream readOnly(data.data(), 10);
    // The read-only target cannot take the 100 bytes, and its EWriteError passes out of
    // SaveToFile.
    EXPECT_THROW(fifo.SaveToFile(readOnly, 100), EWriteError);
}
