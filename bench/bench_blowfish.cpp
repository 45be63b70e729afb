// Blowfish-CBC throughput, compared with OpenSSL's BF_cbc_encrypt on the
// same buffers in the same run when libcrypto is present.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "storage/ovBlowFish.h"

#ifdef SX_BENCH_OPENSSL
#include <openssl/blowfish.h>
#endif

namespace {

// Every benchmark keys with this text, so TBlowfish and OpenSSL are timed under the same key.
const char kKey[] = "a package password";

std::vector<uint8_t> RandomBuffer(size_t size) {
    // The fixed seed of 1 gives every run and both libraries the same bytes.
    std::mt19937 random(1);
    std::vector<uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    return data;
}

void BM_BlowfishCbcDecrypt(benchmark::State& state) {
    auto data = RandomBuffer(static_cast<size_t>(state.range(0)));
    sx::TBlowfish cipher;
    cipher.SetKey(kKey);
    for (auto _ : state) {
        // Decrypts in place, so each iteration works on the previous iteration's output.
        cipher.Decrypt(data.data(), static_cast<int32_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
        // DoNotOptimize and ClobberMemory keep the compiler from dropping the in-place work as
        // unused.
        benchmark::ClobberMemory();
    }
    // Throughput is the buffer size times the number of iterations.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_BlowfishCbcEncrypt(benchmark::State& state) {
    auto data = RandomBuffer(static_cast<size_t>(state.range(0)));
    sx::TBlowfish cipher;
    cipher.SetKey(kKey);
    for (auto _ : state) {
        cipher.Encrypt(data.data(), static_cast<int32_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_BlowfishSetKey(benchmark::State& state) {
    sx::TBlowfish cipher;
    for (auto _ : state) {
        cipher.SetKey(kKey);
        // Using PArray() as an output keeps the key setup from being optimized away.
        benchmark::DoNotOptimize(cipher.PArray());
    }
}

// Decryption runs at 4 KiB, 64 KiB and 1 MiB; encryption runs only at 64 KiB.
BENCHMARK(BM_BlowfishCbcDecrypt)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_BlowfishCbcEncrypt)->Arg(65536);
BENCHMARK(BM_BlowfishSetKey);

#ifdef SX_BENCH_OPENSSL
void OpenSslCbc(benchmark::State& state, int direction) {
    auto data = RandomBuffer(static_cast<size_t>(state.range(0)));
    BF_KEY key;
    // sizeof kKey - 1 drops the terminating NUL, so the key is the 18 characters of the text.
    BF_set_key(&key, sizeof kKey - 1, reinterpret_cast<const unsigned char*>(kKey));
    // The IV starts at zero. BF_cbc_encrypt updates it in place, so chaining carries over from one
    // iteration to the next.
    unsigned char iv[8] = {};
    for (auto _ : state) {
        BF_cbc_encrypt(data.data(), data.data(), static_cast<long>(data.size()), &key, iv, direction);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslCbcDecrypt(benchmark::State& state) { OpenSslCbc(state, BF_DECRYPT); }
void BM_OpenSslCbcEncrypt(benchmark::State& state) { OpenSslCbc(state, BF_ENCRYPT); }

// Uses the same sizes as the matching TBlowfish benchmarks, so their rows compare directly.
BENCHMARK(BM_OpenSslCbcDecrypt)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_OpenSslCbcEncrypt)->Arg(65536);
#endif

}  // namespace

BENCHMARK_MAIN();
