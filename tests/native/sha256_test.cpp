// SHA-256 against the published test vectors, whole and in pieces.
#include <gtest/gtest.h>

#include <string>

#include "base/Stream.h"
#include "crypt/ovSHA256.h"
#include "tests/support/TempDir.h"

using namespace sx;

TEST(SHA256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // On failure the input size names the case that broke.
    for (const Case& c : cases) EXPECT_EQ(SHA256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size();
}

TEST(SHA256, PiecesAndFilesGiveTheSameDigest) {
    std::string data;
    // Byte i is i * 7 + (i >> 8) cut to a char, so the data does not repeat every 256 bytes.
    for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7 + (i >> 8));
    const std::string whole = SHA256Hex(data.data(), data.size());
    TSHA256 pieces;
    size_t at = 0;
    // The seven pieces, 1304 bytes in all, straddle SHA-256's 64-byte blocks and the 56-byte mark
    // past which padding spills into another block; the rest follows in one piece.
    for (size_t step : {1u, 55u, 56u, 63u, 64u, 65u, 1000u}) {
        pieces.Update(data.data() + at, step);
        at += step;
    }
    pieces.Update(data.data() + at, data.size() - at);
    const auto digest = pieces.Final();
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two lowercase hex digits, high nibble first, to compare with SHA256Hex.
    for (uint8_t b : digest) hex += std::string{kDigits[b >> 4], kDigits[b & 15]};
    EXPECT_EQ(hex, whole);

    TempDir dir;
    {
        TFileStream file(dir.File("data.bin"), fs::OpenMode::Create);
        file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    }
    EXPECT_EQ(FileSHA256Hex(dir.File("data.bin")), whole);
    // A file that cannot be opened throws rather than giving a digest.
    EXPECT_ANY_THROW(FileSHA256Hex(dir.File("missing.bin")));
}
