// Throughput of container entries through their filter chains: writing a
// region and extracting it, per piped-file flag set, over memory streams.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/Stream.h"
#include "storage/ovsFile.h"

namespace {

// Builds deterministic input in 4096-byte blocks. Even blocks, starting with block 0, hold letters
// drawn from a 13-character set; odd blocks hold raw generator bytes.
std::vector<uint8_t> Data(size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t seed = 7;
    // Half text-like, half random: compressible but not trivially.
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential step. Only the upper bits (seed >> 16) are used because the low
        // bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        data[i] = (i / 4096) % 2 ? static_cast<uint8_t>(seed >> 16) : static_cast<uint8_t>("etaoin shrdlu"[(seed >> 16) % 13]);
    }
    return data;
}

// Accepts and discards every write, so extraction is timed without any storage cost. Read and Seek
// return 0.
class TSink : public sx::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override { return count; }
    int64_t Seek(int64_t, int) override { return 0; }
};

// Each pass handles 8 MiB.
const size_t kSize = 8 << 20;

void BM_WriteRegion(benchmark::State& state) {
    const auto flags = static_cast<uint8_t>(state.range(0));
    // The input is built once, outside the timed loop.
    const std::vector<uint8_t> data = Data(kSize);
    for (auto _ : state) {
        // A fresh region and TPipedFile each iteration, so every pass writes into an empty stream.
        sx::TMemoryStream region;
        sx::TPipedFile piped(nullptr, "", false, flags, &region);
        piped.OpenWrite();
        sx::TReadOnlyMemoryStream source(data.data(), static_cast<int64_t>(data.size()));
        piped.WriteFrom(source);
        piped.Close();
        // Consuming the region's size keeps the write from being discarded as unused.
        benchmark::DoNotOptimize(region.Size());
    }
    // Counts the input size, not the region size, so rates compare across flag sets however well
    // the data compresses.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_ExtractRegion(benchmark::State& state) {
    const auto flags = static_cast<uint8_t>(state.range(0));
    const std::vector<uint8_t> data = Data(kSize);
    // Filled once before timing; every iteration then reads the same region back.
    sx::TMemoryStream region;
    {
        sx::TPipedFile piped(nullptr, "", false, flags, &region);
        piped.OpenWrite();
        sx::TReadOnlyMemoryStream source(data.data(), static_cast<int64_t>(data.size()));
        piped.WriteFrom(source);
        piped.Close();
    }
    for (auto _ : state) {
        sx::TPipedFile piped(nullptr, "", false, flags, &region);
        piped.OpenRead();
        TSink sink;
        piped.ExtractTo(sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// 0 bare, 1 zip, 2 Blowfish, 4 XOR, 7 all three.
BENCHMARK(BM_WriteRegion)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond);
// Extraction uses the same flag sets, so each row pairs with a write row.
BENCHMARK(BM_ExtractRegion)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
