// Where the Authenticode signature of a PE program lies and which of its
// bytes the signature's digest covers. Portable and free of cryptography:
// the builder checks the signature itself with a cryptography library.
//
//   data directory entry 4   file offset and size of the certificate table
//   certificate table        entries, each 8-aligned:
//     u32 length (with these 8 bytes), u16 revision 0x0200,
//     u16 type 0x0002 (PKCS#7 SignedData), then the DER bytes
//   digested                 the whole file except the checksum field, the
//                            entry of the certificate table and the table
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pe/PeResources.h"

namespace sx {

struct TPeSignature {
    uint32_t checksumOffset = 0;
    uint32_t tableEntryOffset = 0;  // 0: the image has no such directory entry
    uint32_t tableOffset = 0;
    uint32_t tableSize = 0;  // 0: unsigned
    bool Signed() const { return tableSize != 0; }
};

// Reads where the certificate table lies; raises EPeError for a table that
// leaves the file or overlaps the headers.
TPeSignature FindSignature(const TPeFile& pe);

// The DER bytes of the first PKCS#7 SignedData entry of the table; raises
// EPeError when the table holds none or an entry runs outside it.
std::vector<uint8_t> SignatureBlob(const TPeFile& pe, const TPeSignature& signature);

// Hands the bytes that the digest covers to feed, in file order.
void ForEachDigestedRange(const TPeFile& pe, const TPeSignature& signature,
                          const std::function<void(const uint8_t* data, size_t size)>& feed);

}  // namespace sx
