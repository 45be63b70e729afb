/*
 * Locates a PE image's certificate table through data directory entry 4 and gives the bytes an
 * Authenticode digest covers. FindSignature checks the table's bounds and records the offsets.
 * SignatureBlob and ForEachDigestedRange both work from that result, so FindSignature has to run
 * first, and all three read the image that TPeFile holds.
 */
#include "pe/PeSignature.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace sx {

namespace {

// Index of the certificate table in the data directory.
constexpr uint32_t kCertificateTableEntry = 4;
constexpr uint16_t kRevision2 = 0x0200;
constexpr uint16_t kPkcsSignedData = 0x0002;
constexpr uint32_t kEntryHeader = 8;

}  // namespace

TPeSignature FindSignature(const TPeFile& pe) {
    const std::vector<uint8_t>& image = pe.Image();
    TPeSignature signature;
    signature.checksumOffset = pe.ChecksumOffset();
    signature.tableEntryOffset = pe.DataDirectoryEntry(kCertificateTableEntry);
    if (signature.tableEntryOffset == 0) return signature;
    // This entry's address field is a file offset, not an RVA, so it is read without section
    // mapping.
    const uint32_t offset = GetU32(image.data() + signature.tableEntryOffset);
    const uint32_t size = GetU32(image.data() + signature.tableEntryOffset + 4);
    if (size == 0) return signature;
    if (static_cast<uint64_t>(offset) + size > image.size())
        throw EPeError("The certificate table lies outside the file");
    // The table has to start after both excluded header fields. For example, with the entry at 200
    // the offset must be at least 208.
    if (offset < signature.tableEntryOffset + 8 || offset < signature.checksumOffset + 4)
        throw EPeError("The certificate table overlaps the headers");
    signature.tableOffset = offset;
    signature.tableSize = size;
    return signature;
}

std::vector<uint8_t> SignatureBlob(const TPeFile& pe, const TPeSignature& signature) {
    const uint8_t* table = pe.Image().data() + signature.tableOffset;
    uint32_t at = 0;
    // The loop continues while an 8-byte entry header still fits. Entries start on 8-byte
    // boundaries, so a length of 13 moves to 16.
    while (signature.tableSize - at >= kEntryHeader) {
        const uint32_t length = GetU32(table + at);
        if (length < kEntryHeader || length > signature.tableSize - at)
            throw EPeError("A certificate entry runs outside the certificate table");
        if (GetU16(table + at + 4) == kRevision2 && GetU16(table + at + 6) == kPkcsSignedData)
            return std::vector<uint8_t>(table + at + kEntryHeader, table + at + length);
        at += (length + 7) / 8 * 8;
        if (at >= signature.tableSize) break;
    }
    throw EPeError("The certificate table holds no signature");
}

void ForEachDigestedRange(const TPeFile& pe, const TPeSignature& signature,
                          const std::function<void(const uint8_t*, size_t)>& feed) {
    const std::vector<uint8_t>& image = pe.Image();
    // The gaps, in file order: checksum, table entry, table.
    std::vector<std::pair<uint64_t, uint64_t>> gaps = {{signature.checksumOffset, 4}};
    if (signature.tableEntryOffset) gaps.push_back({signature.tableEntryOffset, 8});
    if (signature.Signed()) gaps.push_back({signature.tableOffset, signature.tableSize});
    // Sorting and taking the max at each gap make overlapping or touching gaps safe. For example,
    // with gaps {100,4} and {120,8} in a 300-byte image, the feeds are [0,100), [104,120) and
    // [128,300).
    std::sort(gaps.begin(), gaps.end());
    uint64_t at = 0;
    for (const auto& [start, size] : gaps) {
        if (start > at) feed(image.data() + at, static_cast<size_t>(start - at));
        at = std::max(at, start + size);
    }
    if (at < image.size()) feed(image.data() + at, static_cast<size_t>(image.size() - at));
}

}  // namespace sx
