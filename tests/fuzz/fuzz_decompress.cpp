// The decompression stream over arbitrary bytes: reads in sizes chosen by the
// first byte, with a restart and forward skips; only the stream's own errors
// may come out. Then the whole-buffer inflater over the same bytes: whatever
// the stream inflates, it inflates to the same bytes given exactly that room,
// and refuses with one byte less.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/ovZStream.h"

namespace {

// Everything the stream inflates, up to a limit that keeps a zlib bomb
// short; false when the stream fails or the limit is reached.
bool InflateByStream(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    sx::TReadOnlyMemoryStream source(data, static_cast<int64_t>(size));
    uint8_t piece[65536];
    try {
        sx::TDecompressionStream stream(source);
        for (;;) {
            const int32_t n = stream.Read(piece, sizeof piece);
            if (n == 0) return true;
            out.insert(out.end(), piece, piece + n);
            if (out.size() > (8u << 20)) return false;
        }
    } catch (const sx::Exception&) {
        return false;
    }
}

void CompareWithBufferInflater(const uint8_t* data, size_t size) {
    std::vector<uint8_t> expected;
    if (!InflateByStream(data, size, expected)) return;
    static sx::TBufferInflater inflater;
    std::vector<uint8_t> out(expected.size() + 1);
    if (inflater.Inflate(data, size, out.data(), expected.size()) != static_cast<int64_t>(expected.size()))
        __builtin_trap();
    if (!std::equal(expected.begin(), expected.end(), out.begin())) __builtin_trap();
    if (!expected.empty() && inflater.Inflate(data, size, out.data(), expected.size() - 1) != -1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int32_t kPieces[] = {1, 3, 8, 100, 4096, 65536, 70000, 1 << 20};
    const uint8_t control = data[0];
    const int32_t piece = kPieces[control & 7];
    sx::TReadOnlyMemoryStream source(data + 1, static_cast<int64_t>(size - 1));
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    try {
        sx::TDecompressionStream stream(source);
        int64_t total = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (;;) {
                int32_t n = stream.Read(buffer.data(), piece);
                if (n < 0 || n > piece) __builtin_trap();
                total += n;
                if (n < piece) break;
                if (control & 0x10) stream.Seek(3, sx::kFromCurrent);
            }
            if (stream.Position() < 0) __builtin_trap();
            if (!(control & 0x20)) break;
            stream.Seek(0, sx::kFromBeginning);
        }
        (void)total;
    } catch (const sx::Exception&) {
    }
    CompareWithBufferInflater(data + 1, size - 1);
    return 0;
}
