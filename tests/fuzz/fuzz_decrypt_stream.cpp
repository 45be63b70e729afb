// The deciphering stream, alone or under a decompression stream, over
// arbitrary bytes. Layout of an input: control byte, key length, two bytes of
// plain size, the key, then the source. With control bit 0x40 the harness
// first enciphers the source itself, so that the plain bytes are known and
// checked on the way out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypt/ovStream.h"
#include "storage/ovZStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const int32_t kPieces[] = {1, 5, 7, 8, 13, 4096, 65536, 1 << 21};
    const uint8_t control = data[0];
    const size_t keyLength = data[1] % 80;
    int32_t plainSize = data[2] | (data[3] << 8);
    if (size < 4 + keyLength) return 0;
    const std::string key(reinterpret_cast<const char*>(data + 4), keyLength);
    std::vector<uint8_t> body(data + 4 + keyLength, data + size);
    const int32_t piece = kPieces[control & 7];
    const bool inflate = (control & 0x08) != 0;
    const bool enciphered = (control & 0x40) != 0;

    const std::vector<uint8_t> plain = body;
    if (enciphered) {
        plainSize = static_cast<int32_t>(body.size());
        body.resize((body.size() + 7) / 8 * 8, 0);
        sx::TBlowfish cipher;
        cipher.SetKey(key);
        cipher.Encrypt(body.data(), static_cast<int32_t>(body.size()));
    }

    sx::TReadOnlyMemoryStream source(body.data(), static_cast<int64_t>(body.size()));
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    std::vector<uint8_t> out;
    try {
        auto cipher = sx::TBlowfish::Create();
        cipher->SetKey(key);
        sx::TDeCryptStream decipher(std::move(cipher), source, plainSize);
        sx::TDecompressionStream decompress(decipher);
        sx::TStream& top = inflate ? static_cast<sx::TStream&>(decompress) : decipher;
        for (;;) {
            int32_t n = top.Read(buffer.data(), piece);
            if (n < 0 || n > piece) __builtin_trap();
            if (n == 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            if (out.size() > (64u << 20)) break;
        }
        if (!inflate) {
            // Everything came out, nothing more, and the padding stayed behind.
            if (out.size() != static_cast<size_t>(plainSize)) __builtin_trap();
            if (decipher.Position() != plainSize) __builtin_trap();
            if (enciphered && out != plain) __builtin_trap();
        }
    } catch (const sx::Exception&) {
        // A short source, damaged compressed data.
        if (enciphered && !inflate) __builtin_trap();
    }
    return 0;
}
