// The signature list's digests and the encrypted file's data section checked
// against OpenSSL's BF_* functions. Built natively only, where libcrypto is
// present; the product never links it.
#include <gtest/gtest.h>

#include <openssl/blowfish.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "crypt/ovSignFile.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

using Bytes = std::vector<uint8_t>;
// The database password, under which the layout test expects the signature list to encipher its
// data section. The test also expects this exact text just before the section's final length
// field.
const std::string kPassword = "Hq7Bz9TuL9xY9bTh";

// Reads the file in binary mode, byte for byte, with no newline translation.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(fs::NativePath(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(fs::NativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Blowfish-CBC under the database password from a zero chaining value.
Bytes OpenSslCbc(Bytes data, int direction) {
    // Each call keys OpenSSL afresh and zeroes the chain, so no chaining value carries over
    // between calls. Callers pass whole 8-byte blocks: 32768 bytes, or a section sized to a
    // multiple of 8.
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(kPassword.size()), reinterpret_cast<const unsigned char*>(kPassword.data()));
    unsigned char chain[8] = {};
    Bytes out(data.size());
    BF_cbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()), &key, chain, direction);
    return out;
}

// The digest as defined: the head zero-filled to 32,768 bytes, enciphered,
// its last 16 bytes.
std::array<uint8_t, 16> ReferenceDigest(const Bytes& content) {
    // Content shorter than 32768 bytes is padded with zeros, and longer content counts only its
    // first 32768 bytes. The last 16 bytes are the final two CBC blocks, which depend on every
    // earlier block through the chaining.
    Bytes head(32768, 0);
    std::copy(content.begin(), content.begin() + std::min(content.size(), head.size()), head.begin());
    Bytes enciphered = OpenSslCbc(head, BF_ENCRYPT);
    std::array<uint8_t, 16> digest;
    std::memcpy(digest.data(), enciphered.data() + 32768 - 16, 16);
    return digest;
}

// Builds a little-endian value. The top byte is widened to uint32_t before its shift, so a high
// bit does not land in the sign bit of int.
uint32_t LE32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

// The sizes cover an empty file, one shorter than the head, one exactly the head, and one longer
// than it.
TEST(SignatureOpenSsl, DigestsEqualAnIndependentBlowfish) {
    TempDir dir;
    TSignatureList list;
    const size_t sizes[] = {0, 10, 32768, 100000};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        Bytes content(size);
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        std::string path = dir.File("file" + std::to_string(size) + ".exe");
        WriteAll(path, content);
        ASSERT_TRUE(list.AddFile(path));
        // The last record is the one just added by AddFile.
        const TSignedFile* record = list.Record(list.Count() - 1);
        EXPECT_EQ(record->size, static_cast<int32_t>(size));
        EXPECT_EQ(record->digest, ReferenceDigest(content));
    }
}

// The file is a 4-byte zero followed by the section enciphered from a zero chain. In the section
// the stored path is lowercased and is 16 bytes long. So length = 40+4+4+16+4+16+1+40 = 125. Since
// (125+20) % 8 = 1, padding = 7, and the section is 125+7+20 = 152 bytes: 19 whole blocks.
TEST(SignatureOpenSsl, DatabaseDeciphersToTheDocumentedLayout) {
    TempDir dir;
    const Bytes content(5, 0x42);
    WriteAll(dir.File("a.dll"), content);
    TSignatureList list;
    list.Load(dir.Path());
    list.AddOrUpdate(dir.File("a.dll"), "C:\\Windows\\A.DLL");
    list.Save("");

    Bytes file = ReadAll(list.DatabasePath());
    ASSERT_GE(file.size(), 4u);
    ASSERT_EQ(LE32(file, 0), 0u);
    Bytes section = OpenSslCbc(Bytes(file.begin() + 4, file.end()), BF_DECRYPT);
    const std::string key = "c:\\windows\\a.dll";
    const size_t length = 40 + 4 + 4 + key.size() + 4 + 16 + 1 + 40;
    // The padding makes the record bytes plus the 20-byte tail (16 password bytes and a 4-byte
    // length) fill whole 8-byte blocks.
    const size_t padding = (8 - (length + 20) % 8) % 8;
    ASSERT_EQ(section.size(), length + padding + 20);

    EXPECT_EQ(Bytes(section.begin(), section.begin() + 40), Bytes(40, 0));  // header block
    EXPECT_EQ(LE32(section, 40), 1u);
    EXPECT_EQ(LE32(section, 44), key.size());
    EXPECT_EQ(std::string(section.begin() + 48, section.begin() + 48 + key.size()), key);
    size_t at = 48 + key.size();
    EXPECT_EQ(LE32(section, at), 5u);
    auto digest = ReferenceDigest(content);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), section.begin() + at + 4));
    EXPECT_EQ(section[at + 20], 0);                                      // flags
    EXPECT_EQ(Bytes(section.begin() + at + 21, section.begin() + at + 61), Bytes(40, 0));  // extra
    EXPECT_EQ(Bytes(section.begin() + length, section.begin() + length + padding), Bytes(padding, 0));
    EXPECT_EQ(std::string(section.end() - 20, section.end() - 4), kPassword);
    // The final field holds the unpadded length, so a reader can find where the padding begins.
    EXPECT_EQ(LE32(section, section.size() - 4), length);
}
