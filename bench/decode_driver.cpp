// Builds and decodes large packed files, to measure the memory that decoding
// takes (run "decode" under /usr/bin/time -v and compare with a small file).
//
//   sx_decode_driver make FILE MIB PASSWORD   writes a packed file of MIB MiB
//                                             of plain data; prints the packed
//                                             (pre-cipher) size
//   sx_decode_driver decode FILE PACKEDSIZE PASSWORD
//                                             decodes it into a counting sink;
//                                             prints the bytes and Adler-32
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/ovStream.h"
#include "storage/ovBlowFish.h"
#include "storage/ovZStream.h"

namespace {

// Keeps only a byte count and a running Adler-32 of what is written, so decoding needs no output
// buffer the size of the file.
class TCountingSink : public sx::TStream {
public:
    int64_t bytes = 0;
    // adler32 with a null buffer returns the required initial value, 1.
    uLong adler = adler32(0, nullptr, 0);
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        sx::CheckCount(count);
        adler = adler32(adler, static_cast<const Bytef*>(buffer), static_cast<uInt>(count));
        bytes += count;
        return count;
    }
    int64_t Seek(int64_t, int) override { return bytes; }
};

int Make(const std::string& fileName, int mebibytes, const std::string& password) {
    const std::string packedName = fileName + ".z";
    uLong adler = adler32(0, nullptr, 0);
    {
        sx::TFileStream packed(packedName, sx::fs::OpenMode::Create);
        sx::TCompressionStream compress(sx::TCompressionLevel::Default, packed);
        std::vector<uint8_t> piece(1 << 20);
        uint32_t seed = 1;
        for (int m = 0; m < mebibytes; ++m) {
            for (size_t i = 0; i < piece.size(); ++i) {
                // A fixed-seed linear congruential generator: bits 16 to 19 pick one of the 16
                // characters, and bit 28 flips that character's lowest bit.
                seed = seed * 1103515245u + 12345u;
                piece[i] = static_cast<uint8_t>("setup file data "[(seed >> 16) & 15] ^ ((seed >> 28) & 1));
            }
            compress.WriteBuffer(piece.data(), static_cast<int32_t>(piece.size()));
            adler = adler32(adler, piece.data(), static_cast<uInt>(piece.size()));
        }
        // Finish flushes the compressed tail before the scope closes the .z file, which is
        // reopened below.
        compress.Finish();
    }
    int64_t packedSize;
    {
        sx::TFileStream packed(packedName, sx::fs::OpenMode::Read);
        sx::TFileStream target(fileName, sx::fs::OpenMode::Create);
        // The size before any padding, which decode needs as PACKEDSIZE.
        packedSize = packed.Size();
        sx::TBlowfish cipher;
        cipher.SetKey(password);
        std::vector<uint8_t> piece(1 << 20);
        for (;;) {
            int32_t n = packed.Read(piece.data(), static_cast<int32_t>(piece.size()));
            if (n <= 0) break;
            int32_t whole = (n + 7) / 8 * 8;  // only the last piece is padded
            // Zero-fills the gap up to the next multiple of 8; for example, a last read of 1003
            // bytes is enciphered as 1008.
            std::memset(piece.data() + n, 0, static_cast<size_t>(whole - n));
            if (!password.empty()) cipher.Encrypt(piece.data(), whole);
            // Without a password the bytes are copied as read, with no padding.
            target.WriteBuffer(piece.data(), password.empty() ? n : whole);
        }
    }
    std::remove(packedName.c_str());
    // Prints the packed size, the plain size (MIB shifted left by 20, so 4 gives 4194304) and the
    // plain data's Adler-32 in hex, to compare with what decode prints.
    std::printf("%lld %lld %08lx\n", static_cast<long long>(packedSize),
                static_cast<long long>(mebibytes) << 20, adler);
    return 0;
}

int Decode(const std::string& fileName, int32_t packedSize, const std::string& password) {
    sx::TFileStream file(fileName, sx::fs::OpenMode::Read);
    TCountingSink sink;
    if (password.empty()) {
        sx::TDecompressionStream inflate(file);
        sx::CopyStreamToFile(inflate, sink);
    } else {
        auto cipher = sx::TBlowfish::Create();
        cipher->SetKey(password);
        // The decipher stream is given the pre-cipher packed size that make printed.
        sx::TDeCryptStream decipher(std::move(cipher), file, packedSize);
        sx::TDecompressionStream inflate(decipher);
        sx::CopyStreamToFile(inflate, sink);
    }
    std::printf("%lld %08lx\n", static_cast<long long>(sink.bytes), sink.adler);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // make needs exactly four arguments. decode takes three or four and uses an empty password
        // when the fourth is absent.
        if (argc == 5 && std::string(argv[1]) == "make")
            return Make(argv[2], std::atoi(argv[3]), argv[4]);
        if (argc >= 4 && std::string(argv[1]) == "decode")
            return Decode(argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : "");
    } catch (const std::exception& e) {
        // An exception from either command ends the run with exit code 1; a command line that
        // matches neither command gets 2 after the usage text.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: sx_decode_driver make FILE MIB PASSWORD | decode FILE PACKEDSIZE [PASSWORD]\n");
    return 2;
}
