// The single-file decoder's two routes: a file in memory within the limit
// is decoded whole (one write), any other file streams (writes of at most
// 61,440 bytes); both give the same bytes, and damaged data gives the same
// error and the same partial output on both.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/Stream.h"
#include "package/sxDecode.h"
#include "storage/ovBlowFish.h"
#include "tests/support/OpaqueSource.h"

using namespace sx;

namespace {

using Bytes = std::vector<uint8_t>;
// This is taken from the decoder itself, so the tests around the limit follow the decoder if the
// limit changes.
constexpr int64_t kLimit = TFileDecoder::kWholeFileLimit;
// This is the largest single write the streamed route is expected to make.
constexpr int32_t kChunk = 61440;

// Text-like bytes that compress well but not to nothing.
Bytes Plain(size_t size, uint32_t seed) {
    // Each byte advances the seed and uses bits 16 to 19 to pick one of the phrase's 16
    // characters.
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>("setup file data "[(seed >> 16) & 15]);
    }
    return data;
}

Bytes Zlib(const Bytes& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(size);
    // Level 1 is used. If compress2 fails, the failure is recorded and the test carries on.
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 1), Z_OK);
    out.resize(size);
    return out;
}

// One file as the package stores it, with its record.
struct Stored {
    Bytes bytes;
    TFileInfo info;
};

// The record gets Size as the plain length, CipherSize as the stored length before padding and
// PackedSize as the length after padding. For example, 13 bytes stored unpacked with a password
// give 13, 13 and 16. Without a password, PackedSize equals CipherSize.
Stored Store(const Bytes& plain, bool compressed, const std::string& password) {
    Stored stored;
    stored.bytes = compressed ? Zlib(plain) : plain;
    stored.info.Compressed = compressed ? 1 : 0;
    stored.info.Size = static_cast<int32_t>(plain.size());
    stored.info.CipherSize = static_cast<int32_t>(stored.bytes.size());
    if (!password.empty()) {
        stored.bytes.resize((stored.bytes.size() + 7) / 8 * 8, 0);
        EncryptBuffer(stored.bytes.data(), static_cast<int32_t>(stored.bytes.size()), password);
    }
    stored.info.PackedSize = static_cast<int32_t>(stored.bytes.size());
    return stored;
}

// Keeps what is written and the size of every write.
class TWriteLog : public TStream {
public:
    // The sink is write-only, so a decoder that tried to read back from its target would fail the
    // test.
    int32_t Read(void*, int32_t) override { throw EReadError(); }
    int32_t Write(const void* buffer, int32_t count) override {
        CheckCount(count);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), bytes, bytes + count);
        // Zero-byte writes keep their bytes (none) but are left out of the list, so the route
        // checks count only writes that carry data.
        if (count > 0) writes.push_back(count);
        return count;
    }
    // Every seek is answered with the number of bytes written so far, whatever its arguments.
    int64_t Seek(int64_t, int) override { return static_cast<int64_t>(data.size()); }

    Bytes data;
    std::vector<int32_t> writes;
};

// What one decode did: the bytes, the writes, and the error if any.
struct Outcome {
    TWriteLog out;
    // The result stays -1 when Decode throws.
    int64_t result = -1;
    std::string errorType;
    std::string error;
};

void Run(Outcome& outcome, TStream& source, const std::string& password, const TFileInfo& info,
         TFileDecoder& decoder) {
    try {
        // Any std::exception is caught, and its dynamic type name and message are recorded, so the
        // two routes can be compared error for error.
        outcome.result = decoder.Decode(source, outcome.out, password, info);
    } catch (const std::exception& e) {
        outcome.errorType = typeid(e).name();
        outcome.error = e.what();
    }
}

void DecodeWhole(Outcome& outcome, const Stored& stored, const std::string& password, const TFileInfo& info,
                 int64_t limit = kLimit) {
    // The plain read-only memory source lets the decoder take the whole-file route when the file
    // is within `limit`.
    TFileDecoder decoder(limit);
    TReadOnlyMemoryStream source(stored.bytes.data(), static_cast<int64_t>(stored.bytes.size()));
    Run(outcome, source, password, info, decoder);
}

void DecodeStreamed(Outcome& outcome, const Stored& stored, const std::string& password, const TFileInfo& info) {
    TFileDecoder decoder;
    // The source is the opaque test source with the default limit. The tests expect this route
    // always to stream.
    test::TOpaqueSource source(stored.bytes.data(), static_cast<int64_t>(stored.bytes.size()));
    Run(outcome, source, password, info, decoder);
}

bool TookOneWrite(const TWriteLog& log) { return log.writes.size() == 1; }

// More than one write is required, so a single small write never counts as streamed. That is why
// the streamed checks use files larger than kChunk.
bool Streamed(const TWriteLog& log) {
    return log.writes.size() > 1 &&
           std::all_of(log.writes.begin(), log.writes.end(), [](int32_t n) { return n <= kChunk; });
}

}  // namespace

TEST(FileDecoder, BothSidesOfTheLimitGiveTheSameBytes) {
    // A decoder with a small limit, and plain files of limit and limit + 1
    // bytes (the first is the second without its last byte).
    constexpr int64_t kSmall = 100000;
    // `within` is exactly kSmall bytes, which is at the limit and decoded whole. `large` is one
    // byte over it and streams.
    const Bytes large = Plain(static_cast<size_t>(kSmall) + 1, 3);
    const Bytes within(large.begin(), large.end() - 1);
    struct Case {
        const char* label;
        bool compressed;
        std::string password;
        const Bytes& plain;
        bool whole;
    } cases[] = {
        {"zlib at the limit", true, "", within, true},
        {"zlib above the limit", true, "", large, false},
        {"zlib, enciphered, at the limit", true, "pw", within, true},
        {"zlib, enciphered, above the limit", true, "pw", large, false},
        {"stored, enciphered, at the limit", false, "pw", within, true},
        {"stored, enciphered, above the limit", false, "pw", large, false},
        // Stored plain bytes need no buffer: written straight from memory.
        {"stored above the limit", false, "", large, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Stored stored = Store(c.plain, c.compressed, c.password);
        Outcome whole, streamed;
        // Only the memory route gets the small limit. The streamed route uses the default limit
        // but still has to stream.
        DecodeWhole(whole, stored, c.password, stored.info, kSmall);
        DecodeStreamed(streamed, stored, c.password, stored.info);
        ASSERT_EQ(whole.error, "");
        ASSERT_EQ(streamed.error, "");
        EXPECT_EQ(whole.result, static_cast<int64_t>(c.plain.size()));
        EXPECT_TRUE(whole.out.data == c.plain);
        EXPECT_TRUE(streamed.out.data == c.plain);
        EXPECT_EQ(TookOneWrite(whole.out), c.whole);
        // On the memory route the outcome must be one of two things: a single write or a proper
        // stream, matching the case.
        EXPECT_EQ(Streamed(whole.out), !c.whole);
        EXPECT_TRUE(Streamed(streamed.out));
    }
}

TEST(FileDecoder, TheDefaultLimitHoldsFilesOfSixteenMebibytes) {
    const Bytes large = Plain(static_cast<size_t>(kLimit) + 1, 4);
    const Bytes within(large.begin(), large.end() - 1);
    for (const Bytes* plain : {&within, &large}) {
        SCOPED_TRACE(plain->size());
        const Stored stored = Store(*plain, true, "");
        Outcome outcome;
        DecodeWhole(outcome, stored, "", stored.info);
        ASSERT_EQ(outcome.error, "");
        EXPECT_TRUE(outcome.out.data == *plain);
        // Only the file at the limit is expected to arrive in one write. One byte more makes it
        // stream.
        EXPECT_EQ(TookOneWrite(outcome.out), plain == &within);
    }
}

TEST(FileDecoder, DamagedDataFailsAsTheStreamsDo) {
    const Bytes plain = Plain(300000, 5);
    for (const std::string password : {"", "pw"}) {
        SCOPED_TRACE("password '" + password + "'");
        // The good copy is kept unenciphered, so each damage hits the zlib bytes themselves.
        // Enciphering happens later, inside the loop.
        const Stored good = Store(plain, true, "");
        struct Case {
            const char* label;
            Bytes zlib;
        } cases[] = {
            {"damaged in the middle", good.bytes},
            {"wrong Adler-32", good.bytes},
            {"cut short", Bytes(good.bytes.begin(), good.bytes.begin() + static_cast<long>(good.bytes.size() / 2))},
            {"empty", {}},
            {"not zlib", Bytes(40, 0x11)},
        };
        // Flipping the middle byte damages the compressed data. Flipping the low bit of the last
        // byte damages the Adler-32 checksum that ends a zlib stream.
        cases[0].zlib[cases[0].zlib.size() / 2] ^= 0x5A;
        cases[1].zlib.back() ^= 0x01;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            // Enciphered as the builder does, over the damaged stream.
            Stored stored;
            stored.bytes = c.zlib;
            stored.info = good.info;
            // CipherSize follows the damaged length, so the empty case records 0. Size stays
            // 300000 from the good record.
            stored.info.CipherSize = static_cast<int32_t>(c.zlib.size());
            if (!password.empty()) {
                stored.bytes.resize((stored.bytes.size() + 7) / 8 * 8, 0);
                EncryptBuffer(stored.bytes.data(), static_cast<int32_t>(stored.bytes.size()), password);
            }
            Outcome whole, streamed;
            DecodeWhole(whole, stored, password, stored.info);
            DecodeStreamed(streamed, stored, password, stored.info);
            // Only the streamed route is required to fail. The memory route must then fail with
            // the same type and message and must have written the same partial bytes.
            EXPECT_NE(streamed.error, "");
            EXPECT_EQ(whole.errorType, streamed.errorType);
            EXPECT_EQ(whole.error, streamed.error);
            EXPECT_TRUE(whole.out.data == streamed.out.data);
        }
    }
}

TEST(FileDecoder, TheRecordsSizeIsCheckedNotTrusted) {
    const Bytes plain = Plain(200000, 7);
    const int32_t actual = static_cast<int32_t>(plain.size());
    struct Case {
        const char* label;
        int32_t size;
        // `whole` is the expected one-write result. A record size that is larger but within the
        // limit still decodes whole. A size that is short, zero, negative or over the limit
        // streams.
        bool whole;
    } cases[] = {
        {"right", actual, true},
        {"larger, within the limit", actual + 5000, true},
        {"one byte short", actual - 1, false},
        {"zero", 0, false},
        {"negative", -1, false},
        // Never a buffer of that size: the file streams.
        {"far beyond the limit", INT32_MAX, false},
        {"just above the limit", static_cast<int32_t>(kLimit) + 1, false},
    };
    for (const std::string password : {"", "pw"}) {
        const Stored stored = Store(plain, true, password);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", password '" + password + "'");
            TFileInfo info = stored.info;
            info.Size = c.size;
            Outcome outcome;
            DecodeWhole(outcome, stored, password, info);
            ASSERT_EQ(outcome.error, "");
            // Whatever the record claims, the result is the length actually decoded.
            EXPECT_EQ(outcome.result, actual);
            EXPECT_TRUE(outcome.out.data == plain);
            EXPECT_EQ(TookOneWrite(outcome.out), c.whole);
        }
    }
}

TEST(FileDecoder, OneDecoderServesFilesOfEveryFormAndPassword) {
    // Kept buffers and the kept cipher must not carry anything from one
    // file to the next: a new chain per file, a new key per password.
    struct File {
        size_t size;
        bool compressed;
        std::string password;
    } files[] = {{100000, true, "first"}, {5000, false, "first"}, {0, true, ""},     {7, false, "second"},
                 {300000, true, "second"}, {64, true, "first"},  {20000, false, ""}, {1, true, "first"}};
    TFileDecoder decoder;
    uint32_t seed = 11;
    for (const File& f : files) {
        SCOPED_TRACE(std::to_string(f.size) + " bytes, password '" + f.password + "'");
        const Bytes plain = Plain(f.size, ++seed);
        const Stored stored = Store(plain, f.compressed, f.password);
        TReadOnlyMemoryStream source(stored.bytes.data(), static_cast<int64_t>(stored.bytes.size()));
        TWriteLog out;
        // The same decoder serves every file in turn.
        EXPECT_EQ(decoder.Decode(source, out, f.password, stored.info), static_cast<int64_t>(f.size));
        EXPECT_TRUE(out.data == plain);
    }
}
