// Reading and rewriting the resources of a 32-bit (or 64-bit) Windows PE
// program, portable C++ with no Windows API, so the builder can put the
// package into a copy of the setup program on any host.
//
// The whole resource tree is read into a flat list (type, name, language,
// data); the builder changes the list; saving lays out a fresh resource
// section:
//
//   directory type level     16 + 8 x types       entries: named first
//   directory name level(s)  16 + 8 x names       (by code units), then ids
//   directory language level(s)                   (ascending)
//   name strings             u16 length + UTF-16 code units, 2-aligned
//   data entries             16 bytes each: RVA, size, code page, 0
//   data                     each 8-aligned
//
// Where the section goes: when the current resource section is the last
// section of the image and nothing follows its data in the file, it is
// rewritten in place; otherwise a new section ".rsrc" is appended after the
// last one and the resource directory points there (the old one stays as
// unused bytes). Debugging sections at the end of the image and the symbol
// table are dropped first, as a setup program ships without them. The
// image's size, initialised-data size and checksum are
// brought up to date; an Authenticode signature, no longer valid, is
// dropped. The output depends only on the input, so it is reproducible.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Exceptions.h"

namespace sx {

class TStream;

class EPeError : public Exception {
public:
    explicit EPeError(const std::string& message) : Exception(message) {}
};

// Resource types used by the builder.
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtRcData = 10;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;

// A resource type, name or language: a 16-bit number or a name in UTF-16.
struct TResId {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;

    static TResId Id(uint16_t id);
    // A name from ASCII text, upper-cased as resource compilers store names
    // (FindResource upper-cases the name it looks for).
    static TResId Name(const std::string& text);
    std::string ToString() const;  // the number, or the name (non-ASCII as '?')
};
bool operator==(const TResId& a, const TResId& b);
inline bool operator!=(const TResId& a, const TResId& b) { return !(a == b); }
// Directory order: names before numbers, names by code units, numbers ascending.
bool operator<(const TResId& a, const TResId& b);

struct TResource {
    TResId type;
    TResId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

class TPeFile {
public:
    // Checks the headers and reads the resource tree; raises EPeError for
    // anything that is not a well-formed PE image, never reading outside it.
    explicit TPeFile(std::vector<uint8_t> image);
    static TPeFile Load(const std::string& fileName);

    const std::vector<TResource>& Resources() const { return resources_; }
    // The first resource of that type and name (any language), or nullptr.
    const TResource* Find(const TResId& type, const TResId& name) const;
    // Replaces every language of (type, name) with one resource.
    void Set(const TResId& type, const TResId& name, uint16_t language, std::vector<uint8_t> data);
    void Remove(const TResId& type, const TResId& name);
    // Replaces the program's icon (its first icon group, or a new group 1)
    // with the images of an .ico file. Raises EPeError for a bad .ico.
    void SetIcon(const std::vector<uint8_t>& icoFile);

    // Receives the rewritten image piece by piece, in file order.
    using TImageSink = std::function<void(const uint8_t* data, size_t size)>;
    // Writes the rewritten image without copying the resource data, so a
    // large package is not held twice.
    void WriteImage(const TImageSink& sink) const;

    // The image as it was read (Save gives the rewritten one).
    const std::vector<uint8_t>& Image() const { return image_; }
    // File offsets of the optional header's checksum field and of data
    // directory entry index (8 bytes: address, size); 0 when the image's
    // directory has no such entry.
    uint32_t ChecksumOffset() const { return optionalOffset_ + 64; }
    uint32_t DataDirectoryEntry(uint32_t index) const {
        return index < directoryCount_ ? dataDirectories_ + 8 * index : 0;
    }

    // The rewritten image.
    std::vector<uint8_t> Save() const;
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;

private:
    struct Section {
        uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
        std::string name;
    };
    void ParseHeaders();
    void ReadResourceTree();
    // File offset of size bytes at rva inside one section's data.
    uint32_t RvaToOffset(uint32_t rva, uint32_t size) const;

    std::vector<uint8_t> image_;
    std::vector<TResource> resources_;
    bool pe32Plus_ = false;
    uint32_t peOffset_ = 0, optionalOffset_ = 0, sectionTable_ = 0, dataDirectories_ = 0, directoryCount_ = 0;
    uint32_t sectionAlignment_ = 0, fileAlignment_ = 0, sizeOfHeaders_ = 0;
    std::vector<Section> sections_;
    int resourceSection_ = -1;
};

// The fields of a version-information resource.
struct TVersionInfo {
    uint16_t version[4] = {0, 0, 0, 0};
    std::string productName;
    std::string companyName;
    std::string description;
    std::string copyright;
    std::string originalFileName;
    bool utf8 = false;  // the texts are UTF-8, else Windows-1252
};
// Parses "a.b.c.d" (one to four numbers of at most 65535); false if not.
bool ParseVersion(const std::string& text, uint16_t version[4]);
// A VS_VERSIONINFO block for U.S. English: with code page 1252 and the texts
// taken as Windows-1252, or, for UTF-8 texts, with the Unicode code page.
std::vector<uint8_t> BuildVersionInfo(const TVersionInfo& info);
// The file version of the fixed part of a VS_VERSIONINFO block; false (and
// version untouched) when the block is too short, is not one, or has no
// fixed part. Reads nothing outside the block.
bool ReadFixedFileVersion(const std::vector<uint8_t>& block, uint16_t version[4]);
// The file version of an image's first version resource, "a.b.c.d"; empty
// when it has none.
std::string FileVersionText(const TPeFile& pe);

}  // namespace sx
