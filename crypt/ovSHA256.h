// SHA-256 of a byte sequence or a file, for the optional package digests of
// the component list ("WebSHA256").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sx {

class TSHA256 {
public:
    TSHA256();
    void Update(const void* data, size_t length);
    // The digest; the object must not be updated afterwards.
    std::array<uint8_t, 32> Final();

private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};

// Lower-case hex digest of the data.
std::string SHA256Hex(const void* data, size_t length);
// Lower-case hex digest of a file's bytes; raises EFileError when the file
// cannot be opened.
std::string FileSHA256Hex(const std::string& fileName);

}  // namespace sx
