// Block ciphers: the abstract cipher, the 64-bit block base with cipher-block
// chaining, Blowfish, and the one-call helpers built on it.
//
// Ciphers are pure: a block or a buffer of whole blocks goes in and is
// transformed in place; buffering of odd sizes belongs to the streams that
// use them (crypt/ovStream.h, the block-cipher filter).
//
// Chaining contract (CryptBuffer of every 64-bit cipher):
// - only the whole 8-byte blocks of a buffer are processed; the last
//   length mod 8 bytes are left exactly as they were and do not enter the chain;
// - a length below 8 (also a negative one) does nothing;
// - the chaining value persists between calls, so a buffer processed in
//   several calls whose lengths are multiples of 8 gives the same bytes as
//   one call over the whole buffer;
// - a new cipher starts with an all-zero chaining value; SetKey leaves the
//   chaining value alone, SetIV and CryptFromStart set it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sx {

// The abstract cipher. Users may hold any cipher through this type.
class TCryptor {
public:
    TCryptor(const TCryptor&) = delete;
    TCryptor& operator=(const TCryptor&) = delete;
    virtual ~TCryptor();

    // The key string as last given to SetKey (empty before).
    virtual std::string GetKey() const = 0;
    // Stores the key and prepares the cipher for it.
    virtual void SetKey(const std::string& key) = 0;
    // The block length in bytes.
    virtual int32_t BlockSize() const = 0;
    // Enciphers (encrypt true) or deciphers one block in place.
    virtual void CryptBlock(void* block, bool encrypt) = 0;
    // Processes the whole blocks of the buffer in place, chained through the
    // chaining value. Raises nothing.
    virtual void CryptBuffer(void* buffer, int32_t length, bool encrypt) = 0;
    // The same as CryptBuffer from an all-zero chaining value.
    virtual void CryptFromStart(void* buffer, int32_t length, bool encrypt) = 0;

    void Encrypt(void* buffer, int32_t length) { CryptBuffer(buffer, length, true); }
    void Decrypt(void* buffer, int32_t length) { CryptBuffer(buffer, length, false); }
    // Copies BlockSize bytes from iv into the chaining value.
    void SetIV(const void* iv);
    // The current chaining value, BlockSize bytes.
    const uint8_t* IV() const { return chain_.get(); }

protected:
    // Allocates the chaining value of blockSize bytes, all zero.
    explicit TCryptor(int32_t blockSize);
    uint8_t* ChainingValue() { return chain_.get(); }

private:
    std::unique_ptr<uint8_t[]> chain_;
    int32_t chainSize_;
};

// A class reference: creates a new, unkeyed cipher of one class.
using TCryptorClass = std::unique_ptr<TCryptor> (*)();

// Base of the ciphers with 8-byte blocks: CBC over whole blocks.
class TCryptor64 : public TCryptor {
public:
    int32_t BlockSize() const override { return 8; }
    void CryptBuffer(void* buffer, int32_t length, bool encrypt) override;
    void CryptFromStart(void* buffer, int32_t length, bool encrypt) override;

protected:
    TCryptor64() : TCryptor(8) {}
    // Processes count whole blocks at data, chained through chain (8 bytes),
    // which it leaves at the value for the next block. The default calls
    // CryptBlock per block; a cipher may override it with a faster loop.
    virtual void CryptBlocks(uint8_t* data, size_t count, uint8_t* chain, bool encrypt);
};

// Blowfish as published, keyed with a string of any length: the key bytes
// are used cyclically for the 72 bytes of the P-array; bytes past the 72nd
// have no effect. The empty key skips the key expansion, so the cipher then
// runs on the initial tables as they stand. Blocks are read and written as
// two big-endian 32-bit halves (the byte order of the published vectors).
//
// A new object has all table words zero: call SetKey before use.
class TBlowfish final : public TCryptor64 {
public:
    TBlowfish();
    // The virtual constructor: a new, unkeyed TBlowfish.
    static std::unique_ptr<TCryptor> Create();

    std::string GetKey() const override { return key_; }
    void SetKey(const std::string& key) override;
    void CryptBlock(void* block, bool encrypt) override;
    // Deciphers the whole 8-byte blocks of length bytes at in (CBC from a
    // zero chaining value) into out, which may be in; a tail of length mod 8
    // bytes is not written. The chaining value of the object is not used or
    // changed.
    void DecipherFromStart(const uint8_t* in, uint8_t* out, size_t length) const;

    // The tables of the current key: 18 P-array words, and 1024 S-box words
    // (S0 to S3 one after the other).
    const uint32_t* PArray() const { return p_; }
    const uint32_t* SBoxes() const { return s_; }

protected:
    void CryptBlocks(uint8_t* data, size_t count, uint8_t* chain, bool encrypt) override;

private:
    void DecryptBlocksTo(const uint8_t* in, uint8_t* out, size_t count, uint8_t* chain) const;
    void EncryptWords(uint32_t& left, uint32_t& right) const;
    void DecryptWords(uint32_t& left, uint32_t& right) const;

    uint32_t p_[18];
    uint32_t s_[4 * 256];
    std::string key_;
};

// Fills the 16-byte block with zeros, then copies the first min(16, length)
// bytes of the password to its start.
void PasswordToKeyBlock(const std::string& password, uint8_t block[16]);

// Blowfish-CBC under the password with an all-zero initial chaining value,
// over the whole 8-byte blocks of the buffer, in place; a tail of length mod 8
// bytes stays as it was.
void EncryptBuffer(void* buffer, int32_t length, const std::string& password);
void DecryptBuffer(void* buffer, int32_t length, const std::string& password);

}  // namespace sx
