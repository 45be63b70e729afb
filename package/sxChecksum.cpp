#include "package/sxChecksum.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"

namespace sx {

namespace {

constexpr uint8_t kMagic[4] = {'S', 'X', 'C', '1'};

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
    // zlib takes at most an unsigned int of bytes per call.
    uLong crc = crc32(0L, Z_NULL, 0);
    constexpr size_t kPiece = size_t{1} << 30;
    for (size_t done = 0; done < size; done += kPiece)
        crc = crc32(crc, data + done, static_cast<uInt>(std::min(size - done, kPiece)));
    return static_cast<uint32_t>(crc);
}

std::vector<uint8_t> MakePackageChecksum(const uint8_t* package, size_t size) {
    std::vector<uint8_t> checksum(kChecksumSize);
    std::memcpy(checksum.data(), kMagic, sizeof kMagic);
    PutU32(checksum.data() + 4, static_cast<uint32_t>(size));
    PutU32(checksum.data() + 8, Crc32(package, size));
    return checksum;
}

bool PackageMatchesChecksum(const uint8_t* checksum, size_t checksumSize, const uint8_t* package, size_t size) {
    if (checksumSize != kChecksumSize || std::memcmp(checksum, kMagic, sizeof kMagic) != 0) return false;
    // The size is compared first: a cut package fails without reading it.
    return size <= UINT32_MAX && GetU32(checksum + 4) == size && GetU32(checksum + 8) == Crc32(package, size);
}

}  // namespace sx
