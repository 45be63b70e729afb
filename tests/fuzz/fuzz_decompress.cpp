// The decompression stream over arbitrary bytes: reads in sizes chosen by the
// first byte, with a restart and forward skips; only the stream's own errors
// may come out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/ovZStream.h"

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
    return 0;
}
