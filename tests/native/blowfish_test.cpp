// Blowfish, its CBC chaining and the one-call helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "storage/ovBlowFish.h"

using namespace sx;

namespace {

// Reads the text two characters at a time with std::stoul in base 16, so "4EF9" gives {0x4E,
// 0xF9}. A trailing odd digit is dropped because the loop needs i + 1 < size. An empty string
// gives an empty vector. A pair that starts with a non-hex character makes std::stoul throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes two uppercase digits per byte, high nibble first, so 0xA5 gives "A5". The case matches
// the tables, so results can be compared as plain strings.
std::string ToHex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    return hex;
}

// Builds the string from the byte range, so embedded zero bytes are kept and the key length is the
// byte count rather than stopping at the first zero.
std::string KeyString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each field is 16 hex digits, which is one 8-byte key and one 8-byte block.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published ECB test vectors with 8-byte keys.
const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published variable-key vectors: the first n bytes (n = 1 ... 24) of
// this key encipher FEDCBA9876543210 to the n-th entry.
const char kVariableKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// Index n - 1 holds the result for an n-byte key prefix. The 24 entries match the 48 hex digits,
// or 24 bytes, of kVariableKey.
const char* const kVariableKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Produces deterministic bytes from a linear recurrence that wraps modulo 2^32 in uint32_t. Each
// byte is bits 16 to 23 of the new state. The same size and seed always give the same data, so
// separately built buffers can be compared.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return data;
}

}  // namespace

// Uses a fresh object for each vector. CryptBlock with true enciphers the 8 bytes in place and
// false deciphers them, so each case checks both the published result and the round trip back to
// the plain text.
TEST(Blowfish, PublishedEcbVectors) {
    for (const auto& v : kEcbVectors) {
        SCOPED_TRACE(v.key);
        TBlowfish cipher;
        cipher.SetKey(KeyString(FromHex(v.key)));
        auto block = FromHex(v.plain);
        cipher.CryptBlock(block.data(), true);
        EXPECT_EQ(ToHex(block.data(), 8), v.cipher);
        cipher.CryptBlock(block.data(), false);
        EXPECT_EQ(ToHex(block.data(), 8), v.plain);
    }
}

TEST(Blowfish, PublishedVariableKeyVectors) {
    const auto key = FromHex(kVariableKey);
    for (size_t n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        TBlowfish cipher;
        // The prefix length grows from 1 to 24 bytes. This covers short keys, which the key
        // schedule repeats to fill its 72 bytes.
        cipher.SetKey(std::string(key.begin(), key.begin() + static_cast<long>(n)));
        auto block = FromHex("FEDCBA9876543210");
        cipher.CryptBlock(block.data(), true);
        EXPECT_EQ(ToHex(block.data(), 8), kVariableKeyCiphers[n - 1]);
        cipher.CryptBlock(block.data(), false);
        EXPECT_EQ(ToHex(block.data(), 8), "FEDCBA9876543210");
    }
}

TEST(Blowfish, PublishedCbcVector) {
    // "7654321 Now is the time for " with its terminating zero, padded with
    // zeros to whole blocks.
    std::vector<uint8_t> data(32, 0);
    // Copies 29 bytes, which is the 28 characters plus the terminating zero. The last 3 of the 32
    // bytes keep the zeros from the vector's construction, so the data is exactly four blocks.
    std::memcpy(data.data(), "7654321 Now is the time for ", 29);
    TBlowfish cipher;
    cipher.SetKey(KeyString(FromHex("0123456789ABCDEFF0E1D2C3B4A59687")));
    cipher.SetIV(FromHex("FEDCBA9876543210").data());
    cipher.Encrypt(data.data(), 32);
    EXPECT_EQ(ToHex(data.data(), 32),
              "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    // After Encrypt, the chaining value equals the last cipher block (the final 16 hex digits
    // above). A further Encrypt on this object would therefore continue the same chain.
    EXPECT_EQ(ToHex(cipher.IV(), 8), "59F1652BD5FF92CC");

    // Uses a second object because cipher's chaining value has already advanced. Decryption has to
    // start again from the original initial value.
    TBlowfish decipher;
    decipher.SetKey(KeyString(FromHex("0123456789ABCDEFF0E1D2C3B4A59687")));
    decipher.SetIV(FromHex("FEDCBA9876543210").data());
    decipher.Decrypt(data.data(), 32);
    // Only the 29 message bytes are compared, so the zero padding is not checked.
    EXPECT_EQ(std::memcmp(data.data(), "7654321 Now is the time for ", 29), 0);
}

TEST(Blowfish, EmptyKeyUsesInitialTablesWithoutExpansion) {
    TBlowfish cipher;
    cipher.SetKey("");
    EXPECT_EQ(cipher.GetKey(), "");
    // The fractional hexadecimal digits of pi, unexpanded.
    EXPECT_EQ(cipher.PArray()[0], 0x243F6A88u);
    // The P array has 18 entries (index 0 to 17). The S-boxes are one flat array of 4 × 256 = 1024
    // words, which the last index 1023 reaches.
    EXPECT_EQ(cipher.PArray()[1], 0x85A308D3u);
    EXPECT_EQ(cipher.PArray()[17], 0x8979FB1Bu);
    EXPECT_EQ(cipher.SBoxes()[0], 0xD1310BA6u);
    EXPECT_EQ(cipher.SBoxes()[1023], 0x3AC372E6u);

    // Enciphering runs on those tables: differs from the zero key and
    // round-trips.
    TBlowfish zeroKey;
    // An 8-byte key goes through key expansion. Because the result differs from the empty key's
    // result, the empty key is shown to skip expansion instead of being treated as zero bytes.
    zeroKey.SetKey(std::string(8, '\0'));
    auto a = FromHex("0000000000000000"), b = a;
    cipher.CryptBlock(a.data(), true);
    zeroKey.CryptBlock(b.data(), true);
    EXPECT_NE(a, b);
    cipher.CryptBlock(a.data(), false);
    EXPECT_EQ(ToHex(a.data(), 8), "0000000000000000");
}

TEST(Blowfish, KeyBytesPast72HaveNoEffectAndKeysRepeatCyclically) {
    // Builds a 100-byte key, so one key is longer than 72 bytes by one byte and the other by 28
    // bytes.
    const auto key = Pattern(100, 7);
    TBlowfish first72, longer;
    first72.SetKey(std::string(key.begin(), key.begin() + 72));
    longer.SetKey(std::string(key.begin(), key.begin() + 73));
    // 18 × 4 = 72 bytes compares the whole P array. Key byte 73 leaves it unchanged.
    EXPECT_EQ(std::memcmp(first72.PArray(), longer.PArray(), 18 * 4), 0);
    longer.SetKey(KeyString(key));
    // Compares all 1024 × 4 S-box bytes, so the 28 extra bytes change nothing in the expanded
    // tables either.
    EXPECT_EQ(std::memcmp(first72.SBoxes(), longer.SBoxes(), 1024 * 4), 0);

    // A key is repeated to fill 72 bytes: "abc" keys as "abcabc".
    TBlowfish shortKey, doubled;
    shortKey.SetKey("abc");
    doubled.SetKey("abcabc");
    // "abc" repeated 24 times and "abcabc" repeated 12 times give the same 72-byte stream, so the
    // expanded tables must match.
    EXPECT_EQ(std::memcmp(shortKey.SBoxes(), doubled.SBoxes(), 1024 * 4), 0);
}

TEST(Blowfish, ChainingLeavesTailAndContinuesAcrossCalls) {
    const auto plain = Pattern(40, 1);
    TBlowfish cipher;
    cipher.SetKey("secret");

    auto data = plain;
    // Length 15 holds one whole block and a 7-byte tail. Only the first 8 bytes are enciphered,
    // and the tail stays plain.
    cipher.CryptFromStart(data.data(), 15, true);
    EXPECT_NE(std::memcmp(data.data(), plain.data(), 8), 0);
    EXPECT_EQ(std::memcmp(data.data() + 8, plain.data() + 8, 32), 0);

    data = plain;
    cipher.CryptFromStart(data.data(), 7, true);
    EXPECT_EQ(data, plain);
    // A length below one block (7) and a negative length (-8) both leave the buffer untouched.
    cipher.CryptFromStart(data.data(), -8, true);
    EXPECT_EQ(data, plain);

    // 16 + 16 bytes on one object equal one call over 32 bytes.
    auto whole = plain, pieces = plain;
    TBlowfish one, two;
    one.SetKey("secret");
    two.SetKey("secret");
    one.Encrypt(whole.data(), 32);
    two.Encrypt(pieces.data(), 16);
    // The second call continues from the chaining value that the first call left. Because of that,
    // the two halves equal the single 32-byte call.
    two.Encrypt(pieces.data() + 16, 16);
    EXPECT_EQ(whole, pieces);

    // CryptFromStart equals Encrypt on a new object.
    auto restarted = plain;
    // two has already advanced its chaining value through 32 bytes. CryptFromStart still
    // reproduces whole, so it starts from the initial chaining value and does not use the object's
    // current one.
    two.CryptFromStart(restarted.data(), 32, true);
    EXPECT_EQ(restarted, whole);

    // Deciphering on a new object, in pieces of odd block counts (which
    // exercises both the four-block and the single-block paths).
    TBlowfish back;
    back.SetKey("secret");
    back.Decrypt(whole.data(), 8);
    // The 8-byte and 24-byte calls on one object continue the chain, just as Encrypt does.
    back.Decrypt(whole.data() + 8, 24);
    EXPECT_EQ(std::memcmp(whole.data(), plain.data(), 32), 0);
}

TEST(Blowfish, LongBuffersRoundTripAndMatchBlockwiseChaining) {
    // 8 × 37 + 5 = 301 bytes, which is 37 whole blocks (nine groups of four plus one) and a 5-byte
    // tail.
    const auto plain = Pattern(8 * 37 + 5, 3);
    TBlowfish cipher;
    cipher.SetKey("key");
    auto fast = plain;
    cipher.Encrypt(fast.data(), static_cast<int32_t>(fast.size()));

    // CBC by hand through CryptBlock.
    TBlowfish reference;
    reference.SetKey("key");
    auto slow = plain;
    // The reference starts from an all-zero chaining value. The match below shows that a freshly
    // keyed object starts from the same value.
    uint8_t chain[8] = {};
    // The condition k + 8 <= size stops before the 5-byte tail, which both paths leave plain.
    for (size_t k = 0; k + 8 <= slow.size(); k += 8) {
        for (int i = 0; i < 8; ++i) slow[k + i] ^= chain[i];
        reference.CryptBlock(&slow[k], true);
        // The cipher block just produced becomes the value XORed into the next plain block.
        std::memcpy(chain, &slow[k], 8);
    }
    EXPECT_EQ(fast, slow);

    TBlowfish back;
    back.SetKey("key");
    back.Decrypt(fast.data(), static_cast<int32_t>(fast.size()));
    EXPECT_EQ(fast, plain);
}

TEST(Blowfish, DecipherFromStartIntoAnotherBufferOrInPlace) {
    TBlowfish cipher;
    cipher.SetKey("key");
    // Around the four-block groups of the deciphering loop, and a tail.
    for (size_t length : {size_t{0}, size_t{8}, size_t{24}, size_t{32}, size_t{40}, size_t{8 * 37 + 5}}) {
        SCOPED_TRACE(length);
        const auto plain = Pattern(length, 7);
        auto enciphered = plain;
        // EncryptBuffer equals Encrypt on a freshly keyed object (see
        // BufferHelpersAreCbcWithZeroIv). This gives a chain from the start for DecipherFromStart
        // to undo.
        EncryptBuffer(enciphered.data(), static_cast<int32_t>(enciphered.size()), "key");
        // Rounds down to whole blocks, for example 301 gives 296.
        const size_t whole = length / 8 * 8;

        // The 0xEE fill exposes any byte that is written past the last whole block.
        std::vector<uint8_t> out(length, 0xEE);
        cipher.DecipherFromStart(enciphered.data(), out.data(), length);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + whole, plain.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + whole, out.end(), [](uint8_t b) { return b == 0xEE; }));

        auto inPlace = enciphered;
        // The source and the destination may be the same buffer.
        cipher.DecipherFromStart(inPlace.data(), inPlace.data(), length);
        EXPECT_EQ(inPlace, plain);  // the tail was never enciphered
    }
}

TEST(Blowfish, SetKeyKeepsChainingValue) {
    TBlowfish cipher;
    cipher.SetKey("one");
    auto data = Pattern(8, 5);
    cipher.Encrypt(data.data(), 8);
    // Copies the 8 bytes of the chaining value after one block is enciphered under the first key.
    std::vector<uint8_t> chain(cipher.IV(), cipher.IV() + 8);
    cipher.SetKey("two");
    EXPECT_EQ(cipher.GetKey(), "two");
    // SetKey replaced the key but left the chaining value as it was.
    EXPECT_EQ(std::vector<uint8_t>(cipher.IV(), cipher.IV() + 8), chain);
}

TEST(Blowfish, CreatedThroughClassReference) {
    // TCryptorClass holds a factory function. Calling it yields a TCryptor owned by a
    // std::unique_ptr.
    TCryptorClass cls = &TBlowfish::Create;
    std::unique_ptr<TCryptor> cipher = cls();
    EXPECT_EQ(cipher->BlockSize(), 8);
    cipher->SetKey("x");
    EXPECT_EQ(cipher->GetKey(), "x");
}

TEST(BlowfishHelpers, PasswordToKeyBlock) {
    uint8_t block[16];
    // The 0xAA prefill shows that every one of the 16 bytes is written, including the zero fill.
    std::memset(block, 0xAA, 16);
    PasswordToKeyBlock("", block);
    EXPECT_EQ(ToHex(block, 16), std::string(32, '0'));
    PasswordToKeyBlock("abc", block);
    EXPECT_EQ(std::memcmp(block, "abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    PasswordToKeyBlock("0123456789abcdefghij", block);
    // A 20-character password is cut to its first 16 bytes.
    EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
}

TEST(BlowfishHelpers, BufferHelpersAreCbcWithZeroIv) {
    const auto plain = Pattern(29, 9);
    auto data = plain;
    // 29 bytes are three whole blocks and a 5-byte tail.
    EncryptBuffer(data.data(), 29, "pw");
    TBlowfish cipher;
    cipher.SetKey("pw");
    auto expected = plain;
    cipher.Encrypt(expected.data(), 29);
    EXPECT_EQ(data, expected);
    // The 5 tail bytes at offset 24 are left plain.
    EXPECT_EQ(std::memcmp(data.data() + 24, plain.data() + 24, 5), 0);
    DecryptBuffer(data.data(), 29, "pw");
    EXPECT_EQ(data, plain);
}
