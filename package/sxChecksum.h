// The package checksum: a small RCDATA resource "SX_CHECKSUM" beside
// SX_STORAGE that lets the setup program and the builder recognise a setup
// program whose package was damaged after it was built (an incomplete
// download, a flipped bit on a disk). The package format itself does not
// change, so setup programs without the resource work as before and older
// readers ignore it.
//
// Layout, 12 bytes, integers little-endian:
//
//   +0   4   magic "SXC1"
//   +4   4   u32 size of the SX_STORAGE resource in bytes
//   +8   4   u32 CRC-32 of the SX_STORAGE bytes (the zlib/ISO-HDLC CRC:
//            polynomial 0xEDB88320 reflected, start and final XOR 0xFFFFFFFF)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sx {

constexpr const char* kChecksumResource = "SX_CHECKSUM";
constexpr size_t kChecksumSize = 12;

// The CRC-32 of the bytes (any size).
uint32_t Crc32(const uint8_t* data, size_t size);

// The checksum resource for a package.
std::vector<uint8_t> MakePackageChecksum(const uint8_t* package, size_t size);

// True when checksum is a well-formed checksum resource that matches the
// package; a malformed resource counts as damage too.
bool PackageMatchesChecksum(const uint8_t* checksum, size_t checksumSize, const uint8_t* package, size_t size);

}  // namespace sx
