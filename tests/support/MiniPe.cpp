/*
 * Builds PE32 images in memory for tests by writing each header field at its fixed offset with
 * PutU16 and PutU32. MakeMiniPe lays out a 0x400-byte image with one code section. AppendSection
 * reads that layout back through the header fields and adds a section after the last one.
 * MakeVersionedPe hands the mini image to TPeFile, which attaches a version resource and saves the
 * bytes.
 */
#include "tests/support/MiniPe.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "pe/PeResources.h"

namespace sx::test {

namespace {
// The PE signature sits at 0x40. The optional header starts 24 bytes later, past the 4-byte
// signature and the 20-byte file header. The section table follows the optional header's 224
// bytes, at 0x138.
constexpr uint32_t kPe = 0x40, kOptional = kPe + 24, kSections = kOptional + 224;
}

std::vector<uint8_t> MakeMiniPe() {
    std::vector<uint8_t> image(0x400, 0);
    uint8_t* p = image.data();
    p[0] = 'M';
    p[1] = 'Z';
    PutU32(p + 0x3C, kPe);
    std::memcpy(p + kPe, "PE\0\0", 4);
    PutU16(p + kPe + 4, 0x14C);   // i386
    PutU16(p + kPe + 6, 1);       // sections
    PutU16(p + kPe + 20, 224);    // optional header size
    PutU16(p + kPe + 22, 0x102);  // executable, 32-bit
    uint8_t* o = p + kOptional;
    PutU16(o, 0x10B);
    PutU32(o + 16, 0x1000);      // entry point
    PutU32(o + 28, 0x400000);    // image base
    PutU32(o + 32, 0x1000);      // section alignment
    PutU32(o + 36, 0x200);       // file alignment
    PutU16(o + 40, 4);           // OS version
    PutU16(o + 48, 4);           // subsystem version
    PutU32(o + 56, 0x2000);      // size of image
    PutU32(o + 60, 0x200);       // size of headers
    PutU16(o + 68, 3);           // console
    PutU32(o + 72, 0x100000);    // stack reserve
    PutU32(o + 76, 0x1000);
    PutU32(o + 80, 0x100000);    // heap reserve
    PutU32(o + 84, 0x1000);
    PutU32(o + 92, 16);          // data directories
    uint8_t* s = p + kSections;
    std::memcpy(s, ".text", 5);
    PutU32(s + 8, 0x200);
    PutU32(s + 12, 0x1000);
    PutU32(s + 16, 0x200);
    PutU32(s + 20, 0x200);
    PutU32(s + 36, 0x60000020);  // code, execute, read
    // This is the first byte of the .text raw data at file offset 0x200, which is where the entry
    // point RVA 0x1000 maps to.
    p[0x200] = 0xC3;             // ret
    return image;
}

void AppendSection(std::vector<uint8_t>& image, const std::string& name, const std::vector<uint8_t>& bytes) {
    uint8_t* p = image.data();
    const uint32_t pe = GetU32(p + 0x3C);
    const uint32_t count = GetU16(p + pe + 6);
    const uint32_t table = pe + 24 + GetU16(p + pe + 20);
    uint32_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = p + table + 40 * i;
        end = std::max(end, GetU32(s + 12) + std::max(GetU32(s + 8), GetU32(s + 16)));
    }
    // The new RVA is the end of the furthest section rounded up to 0x1000. For MakeMiniPe's image
    // that end is 0x1000 + 0x200 = 0x1200, which gives 0x2000. The raw offset rounds the file size
    // up to 0x200, so 0x400 stays 0x400.
    const uint32_t rva = (end + 0xFFF) & ~0xFFFu;
    const uint32_t raw = static_cast<uint32_t>((image.size() + 0x1FF) & ~size_t{0x1FF});
    const uint32_t rawSize = static_cast<uint32_t>((bytes.size() + 0x1FF) & ~size_t{0x1FF});
    uint8_t* s = p + table + 40 * count;
    std::memset(s, 0, 40);
    // At most 8 name bytes are copied; the entry was zeroed first, so shorter names end in zeros.
    std::memcpy(s, name.data(), std::min<size_t>(name.size(), 8));
    PutU32(s + 8, static_cast<uint32_t>(bytes.size()));
    PutU32(s + 12, rva);
    PutU32(s + 16, rawSize);
    PutU32(s + 20, raw);
    PutU32(s + 36, 0x42000040);
    PutU16(p + pe + 6, static_cast<uint16_t>(count + 1));
    // Size of image becomes the new RVA plus the data size rounded up to 0x1000. For 100 bytes at
    // 0x2000 that is 0x3000.
    PutU32(p + pe + 24 + 56, rva + ((static_cast<uint32_t>(bytes.size()) + 0xFFF) & ~0xFFFu));
    // All header writes go through p before this point, because growing the vector may move its
    // storage. The image is padded to the raw offset, the bytes are appended, and then it is
    // padded to the rounded raw size.
    image.resize(raw, 0);
    image.insert(image.end(), bytes.begin(), bytes.end());
    image.resize(raw + rawSize, 0);
}

std::vector<uint8_t> MakeVersionedPe(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
    TPeFile pe(MakeMiniPe());
    TVersionInfo info;
    info.version[0] = major;
    info.version[1] = minor;
    info.version[2] = release;
    info.version[3] = build;
    // The version record built from info is stored as resource type kRtVersion, id 1, language
    // 0x0409; Save returns the rewritten image.
    pe.Set(TResId::Id(kRtVersion), TResId::Id(1), 0x0409, BuildVersionInfo(info));
    return pe.Save();
}

}  // namespace sx::test
