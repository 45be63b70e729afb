// The whole decode path of one packed file (decipher + inflate into a memory
// sink, as file extraction runs it: whole in memory, and through the streams
// as a file above the whole-file limit goes) against zlib's and libdeflate's
// plain inflate of the same data in the same run.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/ovStream.h"
#include "package/sxDecode.h"
#include "storage/ovBlowFish.h"
#include "storage/ovZStream.h"
#include "tests/support/OpaqueSource.h"

namespace {

// The key given to EncryptBuffer in the fixture and to Decode in the password runs; the runs
// without a password pass an empty key instead.
const char kPassword[] = "a package password";

// A stream that copies what is written into a preallocated block.
class TMemorySink : public sx::TStream {
public:
    // Holds a reference to memory, so the vector must outlive the sink. Each round builds a new
    // sink, which starts again at offset 0 and overwrites the previous round's bytes.
    explicit TMemorySink(std::vector<uint8_t>& memory) : memory_(memory) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        sx::CheckCount(count);
        // The block never grows. A write that would run past its end throws EWriteError, so output
        // longer than the plain data fails the round.
        if (position_ + static_cast<size_t>(count) > memory_.size()) throw sx::EWriteError();
        std::memcpy(memory_.data() + position_, buffer, static_cast<size_t>(count));
        position_ += static_cast<size_t>(count);
        return count;
    }
    // Ignores both arguments and reports the current write offset.
    int64_t Seek(int64_t, int) override { return static_cast<int64_t>(position_); }

private:
    std::vector<uint8_t>& memory_;
    size_t position_ = 0;
};

// Built once and shared by every benchmark. plain holds the source, packed its zlib-format
// compression, and enciphered the packed bytes zero-padded and enciphered with kPassword.
struct Fixture {
    std::vector<uint8_t> plain, packed, enciphered;
    Fixture() {
        // Text-like data with binary stretches: about 3:1 under zlib.
        std::mt19937 random(5);
        static const char* const kWords[] = {"setup ", "file ", "the ", "component ", "registry ",
                                             "install ", "folder ", "version ", "\r\n", "= "};
        // The fixed seed gives the same data in every run. Each pass adds either a 512-byte
        // stretch of values 0 to 15 (one time in 16) or one word; the loop stops at the first size
        // of at least 8388608 bytes, so it can overshoot by up to 511.
        while (plain.size() < (8u << 20)) {
            if (random() % 16 == 0) {
                for (int i = 0; i < 512; ++i) plain.push_back(static_cast<uint8_t>(random() & 0x0F));
            } else {
                const char* word = kWords[random() % 10];
                plain.insert(plain.end(), word, word + std::strlen(word));
            }
        }
        // compressBound gives room for the worst case, and the second resize trims packed to the
        // size that compress reports.
        uLongf size = compressBound(static_cast<uLong>(plain.size()));
        packed.resize(size);
        compress(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()));
        packed.resize(size);
        enciphered = packed;
        // Rounds the length up to a multiple of 8 with zero bytes; for example, 1000003 becomes
        // 1000008, so enciphered can be longer than packed.
        enciphered.resize((packed.size() + 7) / 8 * 8, 0);
        sx::EncryptBuffer(enciphered.data(), static_cast<int32_t>(enciphered.size()), kPassword);
    }
};

const Fixture& Data() {
    // A function-local static, so the fixture is built on the first call, before any timed loop
    // starts.
    static const Fixture fixture;
    return fixture;
}

void BM_DecodePath(benchmark::State& state, bool password, bool streamed) {
    const Fixture& data = Data();
    std::vector<uint8_t> sink(data.plain.size());
    const auto& stored = password ? data.enciphered : data.packed;
    sx::TFileInfo info;
    info.Compressed = 1;
    // Size is the plain length and CipherSize the unpadded packed length. PackedSize is the stored
    // length, which in the password case includes the zero padding.
    info.Size = static_cast<int32_t>(data.plain.size());
    info.CipherSize = static_cast<int32_t>(data.packed.size());
    info.PackedSize = static_cast<int32_t>(stored.size());
    const std::string key = password ? kPassword : "";
    // One decoder for all rounds, as the extraction keeps one for all files.
    sx::TFileDecoder decoder;
    for (auto _ : state) {
        // Both sources are rebuilt every round so that each decode reads from offset 0. streamed
        // picks the opaque source, otherwise the memory view is used, and either is passed as a
        // plain TStream.
        sx::TReadOnlyMemoryStream view(stored.data(), static_cast<int64_t>(stored.size()));
        sx::test::TOpaqueSource opaque(stored.data(), static_cast<int64_t>(stored.size()));
        TMemorySink target(sink);
        decoder.Decode(streamed ? static_cast<sx::TStream&>(opaque) : view, target, key, info);
        benchmark::DoNotOptimize(sink.data());
    }
    // Only the last round's output is compared, after timing ends.
    if (sink != data.plain) state.SkipWithError("decoded bytes differ");
    // Throughput counts plain output bytes in all six benchmarks, so the figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.plain.size()));
}

void BM_DecodePathNoPassword(benchmark::State& state) { BM_DecodePath(state, false, false); }
void BM_DecodePathPassword(benchmark::State& state) { BM_DecodePath(state, true, false); }
void BM_DecodeStreamedNoPassword(benchmark::State& state) { BM_DecodePath(state, false, true); }
void BM_DecodeStreamedPassword(benchmark::State& state) { BM_DecodePath(state, true, true); }

// libdeflate's inflate straight into the sink, in one call.
void BM_LibdeflateInflate(benchmark::State& state) {
    const Fixture& data = Data();
    std::vector<uint8_t> sink(data.plain.size());
    // Allocated once outside the loop, so only the decompress calls are timed.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t written = 0;
        // Uses the zlib-wrapped variant, which matches the format that compress produced.
        if (libdeflate_zlib_decompress(decompressor, data.packed.data(), data.packed.size(), sink.data(),
                                       sink.size(), &written) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(sink.data());
    }
    libdeflate_free_decompressor(decompressor);
    if (sink != data.plain) state.SkipWithError("inflated bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.plain.size()));
}

// zlib's inflate straight into the sink, in one pass.
void BM_ZlibInflate(benchmark::State& state) {
    const Fixture& data = Data();
    std::vector<uint8_t> sink(data.plain.size());
    for (auto _ : state) {
        // A fresh stream each round, so inflateInit and inflateEnd are timed along with the
        // inflate itself.
        z_stream stream{};
        inflateInit(&stream);
        stream.next_in = const_cast<Bytef*>(data.packed.data());
        stream.avail_in = static_cast<uInt>(data.packed.size());
        stream.next_out = sink.data();
        stream.avail_out = static_cast<uInt>(sink.size());
        // With all the input and the whole sink given at once, Z_FINISH can finish in one call;
        // any return other than Z_STREAM_END means the stream did not end.
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(sink.data());
    }
    if (sink != data.plain) state.SkipWithError("inflated bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.plain.size()));
}

BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePathNoPassword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePathPassword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStreamedNoPassword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStreamedPassword)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
