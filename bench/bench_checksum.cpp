// Throughput of the package checksum (CRC-32 through zlib), which the setup
// program computes over its whole package before the first question.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "package/sxChecksum.h"

namespace {

void BM_PackageChecksum(benchmark::State& state) {
    std::vector<uint8_t> package(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    for (auto _ : state) benchmark::DoNotOptimize(sx::Crc32(package.data(), package.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PackageChecksum)->Arg(1 << 20)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
