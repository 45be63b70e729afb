// Little-endian reads and writes of fixed-width integers in byte buffers.
//
// Every file format of the system stores its integers little-endian; these
// helpers assemble and split them byte by byte, so the code is the same on
// every host and never depends on struct layout or alignment. The caller
// checks that the bytes lie inside its buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace sx {

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) {
    return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

inline void PutU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t value) {
    PutU32(p, static_cast<uint32_t>(value));
    PutU32(p + 4, static_cast<uint32_t>(value >> 32));
}

// An IEEE 754 double as its little-endian bit pattern.
inline double GetF64(const uint8_t* p) {
    uint64_t bits = GetU64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void PutF64(uint8_t* p, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU64(p, bits);
}

}  // namespace sx
