// Blowfish against OpenSSL's BF_* functions on random keys and buffers.
// Built natively only, where libcrypto is present; the product never links it.
#include <gtest/gtest.h>

#include <openssl/blowfish.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/ovBlowFish.h"

using namespace sx;

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// CBC with OpenSSL over the whole blocks of data.
std::vector<uint8_t> ReferenceCbc(const BF_KEY& key, std::vector<uint8_t> data, const uint8_t* iv,
                                  int direction) {
    const size_t whole = data.size() / 8 * 8;
    unsigned char chain[8];
    std::memcpy(chain, iv, 8);
    std::vector<uint8_t> out(data);
    if (whole > 0)
        BF_cbc_encrypt(data.data(), out.data(), static_cast<long>(whole), &key, chain, direction);
    return out;
}

}  // namespace

TEST(BlowfishOpenSsl, RandomKeysTablesBlocksAndChains) {
    std::mt19937 random(20261212);
    for (int round = 0; round < 400; ++round) {
        const size_t keyLength = 1 + round % 80;
        const auto key = RandomBytes(random, keyLength);
        SCOPED_TRACE(keyLength);

        // OpenSSL takes at most 72 key bytes; ours ignores bytes past the 72nd.
        BF_KEY reference;
        BF_set_key(&reference, static_cast<int>(keyLength), key.data());
        TBlowfish cipher;
        cipher.SetKey(std::string(key.begin(), key.end()));
        ASSERT_EQ(std::memcmp(cipher.PArray(), reference.P, sizeof reference.P), 0);
        ASSERT_EQ(std::memcmp(cipher.SBoxes(), reference.S, sizeof reference.S), 0);

        auto block = RandomBytes(random, 8);
        unsigned char expected[8];
        BF_ecb_encrypt(block.data(), expected, &reference, BF_ENCRYPT);
        auto mine = block;
        cipher.CryptBlock(mine.data(), true);
        ASSERT_EQ(std::memcmp(mine.data(), expected, 8), 0);
        cipher.CryptBlock(mine.data(), false);
        ASSERT_EQ(mine, block);

        // Random lengths (also with a tail that must stay), random IVs, and
        // the buffer split at a random block boundary into two calls.
        const size_t length = random() % 5000;
        const auto plain = RandomBytes(random, length);
        const auto iv = RandomBytes(random, 8);
        const size_t split = length < 8 ? 0 : (random() % (length / 8 + 1)) * 8;
        const auto cipherText = ReferenceCbc(reference, plain, iv.data(), BF_ENCRYPT);

        TBlowfish encipher;
        encipher.SetKey(std::string(key.begin(), key.end()));
        encipher.SetIV(iv.data());
        auto data = plain;
        encipher.Encrypt(data.data(), static_cast<int32_t>(split));
        encipher.Encrypt(data.data() + split, static_cast<int32_t>(length - split));
        ASSERT_EQ(data, cipherText);

        TBlowfish decipher;
        decipher.SetKey(std::string(key.begin(), key.end()));
        decipher.SetIV(iv.data());
        decipher.Decrypt(data.data(), static_cast<int32_t>(split));
        decipher.Decrypt(data.data() + split, static_cast<int32_t>(length - split));
        ASSERT_EQ(data, plain);
        ASSERT_EQ(ReferenceCbc(reference, cipherText, iv.data(), BF_DECRYPT), plain);
    }
}

TEST(BlowfishOpenSsl, EmptyKeyRunsOnInitialTables) {
    // BF_set_key always expands; load OpenSSL's key record with the initial
    // tables directly and compare the ciphers that run on them.
    TBlowfish cipher;
    cipher.SetKey("");
    ASSERT_EQ(cipher.PArray()[0], 0x243F6A88u);
    ASSERT_EQ(cipher.SBoxes()[1023], 0x3AC372E6u);
    BF_KEY reference;
    std::memcpy(reference.P, cipher.PArray(), sizeof reference.P);
    std::memcpy(reference.S, cipher.SBoxes(), sizeof reference.S);

    std::mt19937 random(7);
    const auto plain = RandomBytes(random, 8 * 300);
    const uint8_t zero[8] = {};
    auto data = plain;
    EncryptBuffer(data.data(), static_cast<int32_t>(data.size()), "");
    ASSERT_EQ(data, ReferenceCbc(reference, plain, zero, BF_ENCRYPT));
    DecryptBuffer(data.data(), static_cast<int32_t>(data.size()), "");
    ASSERT_EQ(data, plain);

    // A key that expands differs from the empty key.
    BF_KEY expanded;
    const unsigned char one = 0;
    BF_set_key(&expanded, 1, &one);
    EXPECT_NE(std::memcmp(expanded.P, reference.P, sizeof reference.P), 0);
}
