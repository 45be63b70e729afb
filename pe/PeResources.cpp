/*
 * Reads the headers and section table of a PE image and copies every resource of its three-level
 * tree into a flat list of TResource records (type, name, language, code page, data). Callers edit
 * that list with Find, Remove, Set and SetIcon, and the image is written back with a resource
 * section rebuilt from the list. WriteImage works on a copy of the image. It drops a trailing
 * signature and trailing debug sections. It then either rewrites the resource section in place,
 * when that section is last in memory and in the file, or appends a new one. Finally it fixes the
 * size fields and the resource directory and emits the bytes with a fresh checksum. Version
 * resources are built and read here as well.
 */
#include "pe/PeResources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "base/ByteOrder.h"
#include "base/Stream.h"
#include "base/TextEncoding.h"

namespace sx {

namespace {

// Indexes into the data directory array: the resource table and the certificate table.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kSectionHeaderSize = 40;
// In a directory entry the high bit marks a subdirectory offset; in an identifier it marks a
// name-string offset.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
// Section characteristics: initialized data, readable, discardable.
constexpr uint32_t kInitializedData = 0x00000040u;
constexpr uint32_t kMemRead = 0x40000000u;
constexpr uint32_t kMemDiscardable = 0x02000000u;
// The resources of one image may at most copy this many times its size;
// only crafted trees share data between entries.
constexpr uint64_t kMaxDataFactor = 2;
// Caps the number of resources a tree may yield, alongside kMaxDataFactor.
constexpr size_t kMaxResources = 65536;

// Rounds up in 64 bits so that overflow can be caught; for example AlignUp(0x1001, 0x1000) is
// 0x2000. alignment must be non-zero, which ParseHeaders checks for the image's alignments.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    uint64_t aligned = (static_cast<uint64_t>(value) + alignment - 1) / alignment * alignment;
    if (aligned > 0xFFFFFFFFu) throw EPeError("The image would grow beyond 4 GB");
    return static_cast<uint32_t>(aligned);
}

// Offsets inside the optional header that differ between PE32 and PE32+.
struct OptionalLayout {
    // Offsets from the start of the optional header to NumberOfRvaAndSizes and to the data
    // directory array: 92 and 96 for PE32, 108 and 112 for PE32+.
    uint32_t directoryCount, directories;
};

}  // namespace

// --- Identifiers -------------------------------------------------------------

TResId TResId::Id(uint16_t id) {
    TResId result;
    result.id = id;
    return result;
}

// Upper-cases ASCII letters only and widens each byte to one UTF-16 unit, so bytes above 0x7F
// become code points of the same value. Comparison with names read from a file is then exact, unit
// by unit.
TResId TResId::Name(const std::string& text) {
    TResId result;
    result.named = true;
    for (char c : text) {
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        result.name += static_cast<char16_t>(static_cast<unsigned char>(upper));
    }
    return result;
}

std::string TResId::ToString() const {
    if (!named) return std::to_string(id);
    std::string text;
    // Printable ASCII units pass through; every other unit shows as '?'.
    for (char16_t c : name) text += (c < 0x80 && c >= 0x20) ? static_cast<char>(c) : '?';
    return text;
}

bool operator==(const TResId& a, const TResId& b) {
    return a.named == b.named && (a.named ? a.name == b.name : a.id == b.id);
}

bool operator<(const TResId& a, const TResId& b) {
    // Named identifiers sort before numeric ones, names by UTF-16 unit values and numbers by
    // value. This is the entry order a PE resource directory uses.
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

// --- Reading -------------------------------------------------------------------

TPeFile::TPeFile(std::vector<uint8_t> image) : image_(std::move(image)) {
    // The headers come first because the tree reader needs the sections and the data directory
    // offsets.
    ParseHeaders();
    ReadResourceTree();
}

TPeFile TPeFile::Load(const std::string& fileName) {
    TMemoryStream stream;
    try {
        // A read failure is raised again as EPeError, naming the file.
        stream.LoadFromFile(fileName);
    } catch (const Exception& error) {
        throw EPeError("Cannot read " + fileName + ": " + error.what());
    }
    return TPeFile(stream.Bytes());
}

// Every offset read from the headers is checked against the file size before any bytes are read at
// it.
void TPeFile::ParseHeaders() {
    const uint64_t size = image_.size();
    const uint8_t* p = image_.data();
    if (size < 0x40 || p[0] != 'M' || p[1] != 'Z') throw EPeError("Not a Windows program (no MZ header)");
    // e_lfanew, the offset of the PE signature.
    peOffset_ = GetU32(p + 0x3C);
    // 24 bytes: the 4-byte signature plus the 20-byte COFF header, which has NumberOfSections at
    // +6 and SizeOfOptionalHeader at +20.
    if (static_cast<uint64_t>(peOffset_) + 24 > size || std::memcmp(p + peOffset_, "PE\0\0", 4) != 0)
        throw EPeError("Not a Windows program (no PE header)");
    const uint32_t sectionCount = GetU16(p + peOffset_ + 6);
    const uint32_t optionalSize = GetU16(p + peOffset_ + 20);
    optionalOffset_ = peOffset_ + 24;
    // Fewer than 2 bytes would leave no room for the magic.
    if (static_cast<uint64_t>(optionalOffset_) + optionalSize > size || optionalSize < 2)
        throw EPeError("PE optional header cut short");
    const uint16_t magic = GetU16(p + optionalOffset_);
    // 0x10B is PE32 and 0x20B is PE32+; the two differ in where the data directories start.
    if (magic != 0x10B && magic != 0x20B) throw EPeError("Unknown PE optional header");
    pe32Plus_ = magic == 0x20B;
    const OptionalLayout layout = pe32Plus_ ? OptionalLayout{108, 112} : OptionalLayout{92, 96};
    if (optionalSize < layout.directories) throw EPeError("PE optional header too short");
    // SectionAlignment, FileAlignment and SizeOfHeaders sit at the same offsets in both forms.
    sectionAlignment_ = GetU32(p + optionalOffset_ + 32);
    fileAlignment_ = GetU32(p + optionalOffset_ + 36);
    sizeOfHeaders_ = GetU32(p + optionalOffset_ + 60);
    if (sizeOfHeaders_ > size) throw EPeError("PE headers larger than the file");
    // Both alignments must be non-zero powers of two, because AlignUp divides by them.
    if (fileAlignment_ == 0 || sectionAlignment_ == 0 || (fileAlignment_ & (fileAlignment_ - 1)) != 0 ||
        (sectionAlignment_ & (sectionAlignment_ - 1)) != 0)
        throw EPeError("Bad PE alignment");
    directoryCount_ = GetU32(p + optionalOffset_ + layout.directoryCount);
    dataDirectories_ = optionalOffset_ + layout.directories;
    // Each directory takes 8 bytes, so the count is limited to what the optional header holds, and
    // every directory read stays inside it.
    if (directoryCount_ > (optionalSize - layout.directories) / 8) throw EPeError("Bad PE data directory count");
    sectionTable_ = optionalOffset_ + optionalSize;
    if (static_cast<uint64_t>(sectionTable_) + static_cast<uint64_t>(sectionCount) * kSectionHeaderSize > size)
        throw EPeError("PE section table cut short");
    uint64_t imageEnd = 0;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        // Section header layout: VirtualSize at +8, VirtualAddress +12, SizeOfRawData +16,
        // PointerToRawData +20, Characteristics +36. The name is up to 8 bytes and needs no
        // terminator.
        const uint8_t* s = p + sectionTable_ + i * kSectionHeaderSize;
        Section section{GetU32(s + 8), GetU32(s + 12), GetU32(s + 16), GetU32(s + 20), GetU32(s + 36),
                        std::string(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8))};
        // A section without raw data may carry any pointer.
        if (section.rawSize > 0 && static_cast<uint64_t>(section.rawPointer) + section.rawSize > size)
            throw EPeError("PE section " + std::to_string(i) + " lies outside the file");
        // Sections follow each other in memory without overlapping, as the
        // loader requires, and end below 4 GB.
        const uint64_t end = static_cast<uint64_t>(section.virtualAddress) + std::max(section.virtualSize, section.rawSize);
        // imageEnd is the end of the previous section, so virtual addresses must rise in table
        // order.
        if (end > 0xFFFFFFFFu || section.virtualAddress < imageEnd)
            throw EPeError("PE section " + std::to_string(i) + " overlaps another or lies beyond 4 GB");
        imageEnd = end;
        sections_.push_back(section);
    }
}

// Finds the section whose raw data holds all size bytes starting at rva. For example, a section at
// virtual address 0x3000 with 0x200 bytes of raw data at 0x400 maps rva 0x3010 with size 0x20 to
// file offset 0x410. Data in a section's virtual-only tail is not in the file, so it fails.
uint32_t TPeFile::RvaToOffset(uint32_t rva, uint32_t size) const {
    for (const Section& s : sections_) {
        if (rva < s.virtualAddress) continue;
        uint64_t inside = rva - s.virtualAddress;
        if (inside + size <= s.rawSize && inside < std::max(s.virtualSize, s.rawSize))
            return static_cast<uint32_t>(s.rawPointer + inside);
    }
    throw EPeError("Resource data outside the sections of the file");
}

void TPeFile::ReadResourceTree() {
    // Without a resource slot, or with a zero address or size below, the list stays empty.
    if (directoryCount_ <= kResourceDirectory) return;
    const uint8_t* dir = image_.data() + dataDirectories_ + kResourceDirectory * 8;
    const uint32_t rva = GetU32(dir), dirSize = GetU32(dir + 4);
    if (rva == 0 || dirSize == 0) return;
    // Sections were checked not to overlap, so at most one of them contains rva.
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize))
            resourceSection_ = static_cast<int>(i);
    }
    if (resourceSection_ < 0) throw EPeError("Resource directory outside the sections of the file");
    const Section& section = sections_[static_cast<size_t>(resourceSection_)];
    if (rva - section.virtualAddress >= section.rawSize) throw EPeError("Resource directory outside the file");
    // Every offset of the tree is relative to base and must stay below limit.
    const uint64_t base = section.rawPointer + (rva - section.virtualAddress);
    const uint64_t limit = static_cast<uint64_t>(section.rawPointer) + section.rawSize;
    const uint8_t* p = image_.data();
    uint64_t copied = 0;

    // Checks in 64 bits that size bytes at a tree offset lie inside the section's raw data, so no
    // 32-bit offset taken from the file can wrap.
    auto need = [&](uint64_t offset, uint64_t size) {
        if (base + offset + size > limit) throw EPeError("Resource tree runs outside its section");
    };
    // Without the high bit, the value's low 16 bits are the id. With it, the rest is the offset of
    // a name: a u16 unit count followed by that many UTF-16 units.
    auto readId = [&](uint32_t value) {
        if ((value & kSubdirectoryBit) == 0) return TResId::Id(static_cast<uint16_t>(value));
        const uint32_t offset = value & ~kSubdirectoryBit;
        need(offset, 2);
        const uint32_t length = GetU16(p + base + offset);
        need(offset + 2, 2ull * length);
        TResId id;
        id.named = true;
        for (uint32_t i = 0; i < length; ++i) id.name += static_cast<char16_t>(GetU16(p + base + offset + 2 + 2 * i));
        return id;
    };
    // Calls visit(id, offsetToData) for each entry of the directory at offset.
    auto forEntry = [&](uint32_t offset, auto&& visit) {
        need(offset, 16);
        // The named and numeric entry counts are at +12 and +14; 8-byte entries follow the 16-byte
        // header.
        const uint32_t count = uint32_t{GetU16(p + base + offset + 12)} + GetU16(p + base + offset + 14);
        need(offset + 16, 8ull * count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = p + base + offset + 16 + 8 * i;
            visit(readId(GetU32(entry)), GetU32(entry + 4));
        }
    };

    // Types, names and languages each need a directory. Only a language entry leads to a 16-byte
    // data entry, which holds the data's RVA, its size and its code page.
    forEntry(0, [&](const TResId& type, uint32_t typeData) {
        if ((typeData & kSubdirectoryBit) == 0) throw EPeError("Resource type without a directory");
        forEntry(typeData & ~kSubdirectoryBit, [&](const TResId& name, uint32_t nameData) {
            if ((nameData & kSubdirectoryBit) == 0) throw EPeError("Resource name without a directory");
            forEntry(nameData & ~kSubdirectoryBit, [&](const TResId& language, uint32_t leaf) {
                // A language must be a number and must lead to a data entry, not to a further
                // directory.
                if (language.named || (leaf & kSubdirectoryBit) != 0) throw EPeError("Bad resource language entry");
                need(leaf, 16);
                const uint32_t dataRva = GetU32(p + base + leaf), dataSize = GetU32(p + base + leaf + 4);
                const uint32_t offset = RvaToOffset(dataRva, dataSize);
                // Entries may share data, so the copied total is capped: a 1 MB image may copy at
                // most 2 MB, and may yield at most 65,536 resources.
                copied += dataSize;
                if (copied > kMaxDataFactor * image_.size() || resources_.size() >= kMaxResources)
                    throw EPeError("Resource tree refers to more data than the file holds");
                TResource resource{type, name, language.id, GetU32(p + base + leaf + 8),
                                   std::vector<uint8_t>(p + offset, p + offset + dataSize)};
                resources_.push_back(std::move(resource));
            });
        });
    });
}

// --- Changing the list ----------------------------------------------------------

const TResource* TPeFile::Find(const TResId& type, const TResId& name) const {
    // Returns the first match in list order, whatever its language, or nullptr if there is none.
    for (const TResource& r : resources_)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

// Removes the resource in every language.
void TPeFile::Remove(const TResId& type, const TResId& name) {
    resources_.erase(std::remove_if(resources_.begin(), resources_.end(),
                                    [&](const TResource& r) { return r.type == type && r.name == name; }),
                     resources_.end());
}

// Replaces every language of the resource with one entry of code page 0, appended at the end of
// the list.
void TPeFile::Set(const TResId& type, const TResId& name, uint16_t language, std::vector<uint8_t> data) {
    Remove(type, name);
    resources_.push_back(TResource{type, name, language, 0, std::move(data)});
}

// Replaces the program's first icon group and its images with the images of an .ico file, keeping
// the group's name and language.
void TPeFile::SetIcon(const std::vector<uint8_t>& ico) {
    // .ico: u16 0, u16 1, u16 count, then 16-byte entries (width, height,
    // colours, 0, planes u16, bit count u16, size u32, offset u32).
    if (ico.size() < 6 || GetU16(ico.data()) != 0 || GetU16(ico.data() + 2) != 1)
        throw EPeError("Not an icon file");
    const uint32_t count = GetU16(ico.data() + 4);
    if (count == 0 || 6 + 16ull * count > ico.size()) throw EPeError("Icon file cut short");

    // The group to replace: the first one in directory order, which is the
    // icon that Windows shows for the program.
    const TResource* first = nullptr;
    // Takes the smallest name by operator<, so a named group wins over numbered ones, as in the
    // directory.
    for (const TResource& r : resources_)
        if (r.type == TResId::Id(kRtGroupIcon) && (!first || r.name < first->name)) first = &r;
    // Without an existing group, the new one becomes id 1 with language 0.
    TResId groupName = first ? first->name : TResId::Id(1);
    uint16_t language = first ? first->language : 0;
    if (first) {
        // Drop the images of the old group: 6-byte header, 14-byte entries
        // whose last two bytes are the RT_ICON id.
        const std::vector<uint8_t> old = first->data;
        // old is a copy and groupName a value, because Remove erases from resources_ and first
        // would then point at moved records.
        const uint32_t oldCount = old.size() >= 6 ? GetU16(old.data() + 4) : 0;
        // Each old entry's RT_ICON id is its last two bytes; a short group is read only as far as
        // it holds whole entries.
        for (uint32_t i = 0; i < oldCount && 6 + 14ull * (i + 1) <= old.size(); ++i)
            Remove(TResId::Id(kRtIcon), TResId::Id(GetU16(old.data() + 6 + 14 * i + 12)));
        Remove(TResId::Id(kRtGroupIcon), groupName);
    }

    // The group holds a reserved 0, type 1 and the count, then one 14-byte entry per image.
    std::vector<uint8_t> group(6 + 14 * count);
    PutU16(group.data() + 2, 1);
    PutU16(group.data() + 4, static_cast<uint16_t>(count));
    // Each image takes the lowest id that no RT_ICON holds; for example, with ids 1 and 2 taken by
    // other groups, two images get 3 and 4.
    uint16_t nextId = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = ico.data() + 6 + 16 * i;
        const uint32_t size = GetU32(entry + 8), offset = GetU32(entry + 12);
        if (static_cast<uint64_t>(offset) + size > ico.size() || size == 0)
            throw EPeError("Icon image " + std::to_string(i) + " lies outside the icon file");
        while (Find(TResId::Id(kRtIcon), TResId::Id(nextId))) ++nextId;
        resources_.push_back(TResource{TResId::Id(kRtIcon), TResId::Id(nextId), language, 0,
                                       std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size)});
        // The first 12 bytes of an .ico entry (width through size) match the group entry's; only
        // the 4-byte file offset becomes the 2-byte id.
        std::memcpy(group.data() + 6 + 14 * i, entry, 12);
        PutU16(group.data() + 6 + 14 * i + 12, nextId);
        ++nextId;
    }
    resources_.push_back(TResource{TResId::Id(kRtGroupIcon), groupName, language, 0, std::move(group)});
}

// --- Writing ---------------------------------------------------------------------

namespace {

// The resource section of a saved image: the directories, name strings and
// data entries (head), then the data of each resource at its offset.
struct TSectionLayout {
    // The directories, name strings and data entries, zero-filled up to the first resource's data.
    std::vector<uint8_t> head;
    std::vector<std::pair<uint32_t, const TResource*>> data;  // offset in the section, resource
    uint32_t size = 0;                                        // of the whole section, data included
};

// Lays out the resource tree for a section at sectionRva.
TSectionLayout LayResourceSection(std::vector<const TResource*> list, uint32_t sectionRva) {
    // Sorts by type, name and language, the order the directory needs, and refuses two entries
    // that share all three.
    std::sort(list.begin(), list.end(), [](const TResource* a, const TResource* b) {
        if (a->type != b->type) return a->type < b->type;
        if (a->name != b->name) return a->name < b->name;
        return a->language < b->language;
    });
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i]->type == list[i - 1]->type && list[i]->name == list[i - 1]->name &&
            list[i]->language == list[i - 1]->language)
            throw EPeError("Resource " + list[i]->type.ToString() + "/" + list[i]->name.ToString() +
                           " appears twice with one language");

    // Tree shape: types -> names -> leaves (indexes into list).
    using Names = std::vector<std::pair<TResId, std::vector<size_t>>>;
    std::vector<std::pair<TResId, Names>> types;
    for (size_t i = 0; i < list.size(); ++i) {
        if (types.empty() || types.back().first != list[i]->type) types.push_back({list[i]->type, {}});
        Names& names = types.back().second;
        if (names.empty() || names.back().first != list[i]->name) names.push_back({list[i]->name, {}});
        names.back().second.push_back(i);
    }

    // Offsets: directories, strings, data entries, data.
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(types.size());
    // Lays out the section as root directory, type directories, name directories, name strings,
    // 8-aligned data entries, then each resource's data, each 8-aligned. For example, one resource
    // with a numeric type and name gives the root at 0, the type directory at 24, the name
    // directory at 48, the data entry at 72 and the data at 88.
    std::vector<uint32_t> typeDir, nameDir;
    for (auto& type : types) {
        typeDir.push_back(offset);
        offset += 16 + 8 * static_cast<uint32_t>(type.second.size());
    }
    for (auto& type : types)
        for (auto& name : type.second) {
            nameDir.push_back(offset);
            offset += 16 + 8 * static_cast<uint32_t>(name.second.size());
        }
    // Each distinct name string is stored once, however many entries use it.
    std::map<std::u16string, uint32_t> strings;
    auto addString = [&](const TResId& id) {
        if (id.named && !strings.count(id.name)) {
            strings[id.name] = offset;
            offset += 2 + 2 * static_cast<uint32_t>(id.name.size());
        }
    };
    for (auto& type : types) {
        addString(type.first);
        for (auto& name : type.second) addString(name.first);
    }
    offset = AlignUp(offset, 8);
    const uint32_t dataEntries = offset;
    offset += 16 * static_cast<uint32_t>(list.size());
    std::vector<uint32_t> dataOffset;
    for (const TResource* r : list) {
        offset = AlignUp(offset, 8);
        dataOffset.push_back(offset);
        // The section's offsets must stay within 32 bits.
        if (r->data.size() > 0xFFFFFFFFu - offset) throw EPeError("Resources too large");
        offset += static_cast<uint32_t>(r->data.size());
    }

    TSectionLayout layout;
    layout.size = offset;
    // With no resources, the head is the whole section, which is just the root directory.
    layout.head.assign(list.empty() ? offset : dataOffset.front(), 0);
    for (size_t i = 0; i < list.size(); ++i) layout.data.push_back({dataOffset[i], list[i]});
    uint8_t* p = layout.head.data();
    // Writes a directory's two counts and its entries; header fields other than the counts stay
    // zero. Named entries come first, because the sort puts them there.
    auto writeDirectory = [&](uint32_t at, const std::vector<std::pair<TResId, uint32_t>>& entries) {
        uint16_t named = 0;
        for (auto& e : entries) named += e.first.named ? 1 : 0;
        PutU16(p + at + 12, named);
        PutU16(p + at + 14, static_cast<uint16_t>(entries.size() - named));
        for (size_t i = 0; i < entries.size(); ++i) {
            const TResId& id = entries[i].first;
            // A named entry holds its string's offset with the high bit set.
            PutU32(p + at + 16 + 8 * i, id.named ? (strings[id.name] | kSubdirectoryBit) : id.id);
            PutU32(p + at + 16 + 8 * i + 4, entries[i].second);
        }
    };
    for (auto& [name, at] : strings) {
        PutU16(p + at, static_cast<uint16_t>(name.size()));
        for (size_t i = 0; i < name.size(); ++i) PutU16(p + at + 2 + 2 * i, name[i]);
    }
    std::vector<std::pair<TResId, uint32_t>> root;
    size_t nameIndex = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        root.push_back({types[t].first, typeDir[t] | kSubdirectoryBit});
        std::vector<std::pair<TResId, uint32_t>> names;
        for (auto& name : types[t].second) {
            const uint32_t at = nameDir[nameIndex++];
            names.push_back({name.first, at | kSubdirectoryBit});
            std::vector<std::pair<TResId, uint32_t>> languages;
            for (size_t leaf : name.second) {
                const uint32_t entry = dataEntries + 16 * static_cast<uint32_t>(leaf);
                languages.push_back({TResId::Id(list[leaf]->language), entry});
                // A data entry holds an RVA, so the layout depends on where the section will sit
                // in memory.
                PutU32(p + entry, sectionRva + dataOffset[leaf]);
                PutU32(p + entry + 4, static_cast<uint32_t>(list[leaf]->data.size()));
                PutU32(p + entry + 8, list[leaf]->codePage);
            }
            writeDirectory(at, languages);
        }
        writeDirectory(typeDir[t], names);
    }
    writeDirectory(0, root);
    return layout;
}

// The PE checksum, taken over the file piece by piece in file order: a
// 16-bit one's-complement style sum of the file with the checksum field
// counted as zero, plus the file length.
class TPeChecksum {
public:
    // checksumOffset is the file offset of the 4-byte checksum field, whose bytes count as zero.
    explicit TPeChecksum(uint64_t checksumOffset) : field_(checksumOffset) {}
    void Add(const uint8_t* data, size_t size) {
        size_t i = 0;
        while (i < size) {
            // Whole words away from the checksum field are summed in a run
            // and folded once: the result is the same as folding each time.
            const uint64_t room = length_ < field_ ? (field_ - length_) / 2 : length_ >= field_ + 4 ? UINT64_MAX : 0;
            // Runs start only at even positions; at an odd position, or inside the field, bytes go
            // one at a time.
            const size_t words = (length_ & 1) ? 0 : static_cast<size_t>(std::min<uint64_t>((size - i) / 2, room));
            if (words == 0) {
                AddByte(data[i++]);
                continue;
            }
            uint64_t sum = sum_;
            // Words are little-endian, and the 64-bit accumulator holds the run's sum until the
            // fold.
            for (size_t w = 0; w < words; ++w, i += 2) sum += data[i] | (data[i + 1] << 8);
            while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
            sum_ = sum;
            length_ += 2 * words;
        }
    }
    // Zero words leave the sum as it was, so only the length advances; single bytes at the edges
    // go through AddByte to keep the word pairing.
    void AddZeros(uint64_t count) {
        for (; count > 0 && (length_ & 1); --count) AddByte(0);
        length_ += count & ~uint64_t{1};  // whole zero words add nothing
        if (count & 1) AddByte(0);
    }
    uint32_t Value() const {
        // An odd length leaves a low byte pending, which counts as a final word with a zero high
        // byte.
        uint64_t sum = sum_ + ((length_ & 1) ? low_ : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
        sum = (sum & 0xFFFF) + (sum >> 16);
        // The sum is folded to 16 bits, and then the file length is added.
        return static_cast<uint32_t>(sum + length_);
    }

private:
    void AddByte(uint8_t byte) {
        // Bytes inside the checksum field count as zero.
        const uint32_t value = length_ >= field_ && length_ < field_ + 4 ? 0 : byte;
        if ((length_ & 1) == 0) {
            low_ = value;
        } else {
            sum_ += low_ | (value << 8);
            sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
        }
        ++length_;
    }

    uint64_t field_;
    uint64_t sum_ = 0;
    uint64_t length_ = 0;
    uint32_t low_ = 0;
};

}  // namespace

// Works on copies of the image and the section table, so the TPeFile is not changed and can be
// saved again.
void TPeFile::WriteImage(const TImageSink& sink) const {
    std::vector<uint8_t> out = image_;
    std::vector<Section> sections = sections_;

    // Drop a signature at the end of the file; any other one is only unlinked.
    if (directoryCount_ > kSecurityDirectory) {
        uint8_t* security = out.data() + dataDirectories_ + kSecurityDirectory * 8;
        // The certificate table's address is a file offset, not an RVA. Its bytes are cut only
        // when they end the file, and the directory entry is cleared either way.
        const uint64_t at = GetU32(security), size = GetU32(security + 4);
        if (size != 0 && at + size == out.size()) out.resize(at);
        PutU32(security, 0);
        PutU32(security + 4, 0);
    }

    // Debugging sections at the end (their long names live in the symbol
    // table behind them) and the symbol table itself are left out.
    auto isDebug = [](const Section& s) {
        // A discardable section whose name starts with ".debug" or is a long name of the form
        // "/N".
        return (s.characteristics & kMemDiscardable) != 0 && (s.name.rfind(".debug", 0) == 0 || s.name[0] == '/');
    };
    // Only trailing debug sections are removed, and never the resource section, so
    // resourceSection_ stays a valid index.
    while (!sections.empty() && static_cast<int>(sections.size()) - 1 != resourceSection_ && isDebug(sections.back()))
        sections.pop_back();
    if (sections.size() < sections_.size()) {
        // keptEnd is the end of the last raw data that is kept. The file is cut there, which drops
        // the removed sections' data and the old symbol table.
        uint64_t keptEnd = sizeOfHeaders_;
        for (const Section& s : sections)
            if (s.rawSize > 0) keptEnd = std::max<uint64_t>(keptEnd, static_cast<uint64_t>(s.rawPointer) + s.rawSize);
        std::memset(out.data() + sectionTable_ + sections.size() * kSectionHeaderSize, 0,
                    (sections_.size() - sections.size()) * kSectionHeaderSize);
        PutU16(out.data() + peOffset_ + 6, static_cast<uint16_t>(sections.size()));
        // Sections named "/N" keep their names in the string table behind
        // the symbols; a new string table with just those names replaces it.
        const uint64_t symbols = GetU32(out.data() + peOffset_ + 12);
        // COFF PointerToSymbolTable is at +12 and NumberOfSymbols at +16. The string table follows
        // the 18-byte symbols and starts with its own u32 size, that field included.
        const uint64_t stringsAt = symbols + 18ull * GetU32(out.data() + peOffset_ + 16);
        const uint64_t stringsSize =
            symbols != 0 && stringsAt + 4 <= out.size() ? GetU32(out.data() + stringsAt) : 0;
        std::vector<uint8_t> strings(4, 0);
        // Each kept "/N" section gets its long name copied into the new table, and its header is
        // renamed to the new offset; for example, the first one becomes "/4".
        for (size_t i = 0; i < sections.size(); ++i) {
            const std::string& name = sections[i].name;
            if (name.empty() || name[0] != '/') continue;
            const std::string digits = name.substr(1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
            const uint64_t at = std::stoull(digits);
            if (stringsSize < 4 || at >= stringsSize || stringsAt + stringsSize > out.size()) continue;
            const char* text = reinterpret_cast<const char*>(out.data() + stringsAt + at);
            const std::string longName(text, strnlen(text, static_cast<size_t>(stringsSize - at)));
            const std::string reference = "/" + std::to_string(strings.size());
            // The reference must fit the 8-byte name field.
            if (reference.size() > 8) continue;
            uint8_t* header = out.data() + sectionTable_ + i * kSectionHeaderSize;
            std::memset(header, 0, 8);
            std::memcpy(header, reference.data(), reference.size());
            strings.insert(strings.end(), longName.begin(), longName.end());
            strings.push_back(0);
        }
        PutU32(strings.data(), static_cast<uint32_t>(strings.size()));
        out.resize(std::min<uint64_t>(out.size(), keptEnd));
        // The symbol pointer now points at the appended string table, with no symbols before it;
        // without long names it is cleared.
        PutU32(out.data() + peOffset_ + 12, strings.size() > 4 ? static_cast<uint32_t>(out.size()) : 0);
        PutU32(out.data() + peOffset_ + 16, 0);
        if (strings.size() > 4) out.insert(out.end(), strings.begin(), strings.end());
    }
    const uint32_t sectionCount = static_cast<uint32_t>(sections.size());

    // last is the section that ends highest in memory, a later one winning a tie; rawEnd is the
    // end of all raw data.
    uint64_t imageEnd = 0, rawEnd = 0;
    int last = -1;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const Section& s = sections[i];
        const uint64_t end = static_cast<uint64_t>(s.virtualAddress) + std::max(s.virtualSize, s.rawSize);
        if (end >= imageEnd) {
            imageEnd = end;
            last = static_cast<int>(i);
        }
        if (s.rawSize > 0) rawEnd = std::max<uint64_t>(rawEnd, static_cast<uint64_t>(s.rawPointer) + s.rawSize);
    }
    // The resource section is rewritten in place only when it is last in memory and its raw data
    // reaches the end of the file, so it can grow without moving anything.
    const bool inPlace = resourceSection_ >= 0 && resourceSection_ == last &&
                         sections[static_cast<size_t>(last)].rawPointer >= sizeOfHeaders_ &&
                         static_cast<uint64_t>(sections[static_cast<size_t>(last)].rawPointer) +
                                 sections[static_cast<size_t>(last)].rawSize >= out.size();
    uint32_t index, rva, rawPointer;
    if (inPlace) {
        index = static_cast<uint32_t>(resourceSection_);
        rva = sections[index].virtualAddress;
        rawPointer = sections[index].rawPointer;
        // The old resource bytes are cut, and the new section takes their place.
        out.resize(rawPointer);
    } else {
        index = sectionCount;
        // The new header must fit before the first raw data, with SizeOfHeaders as the bound.
        const uint64_t headerEnd = static_cast<uint64_t>(sectionTable_) + (sectionCount + 1) * kSectionHeaderSize;
        uint64_t firstRaw = sizeOfHeaders_;
        for (const Section& s : sections)
            if (s.rawSize > 0) firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
        if (headerEnd > firstRaw) throw EPeError("No room for another section header in the program");
        if (sectionCount >= 0xFFFF) throw EPeError("Too many sections");
        // The new section starts after the image end in memory and after all raw data in the file,
        // each aligned.
        rva = AlignUp(static_cast<uint32_t>(std::max<uint64_t>(imageEnd, sizeOfHeaders_)), sectionAlignment_);
        rawPointer = AlignUp(static_cast<uint32_t>(std::max<uint64_t>(out.size(), rawEnd)), fileAlignment_);
        std::memset(out.data() + sectionTable_ + index * kSectionHeaderSize, 0, kSectionHeaderSize);
        PutU16(out.data() + peOffset_ + 6, static_cast<uint16_t>(sectionCount + 1));
        // The old resource section stays as unused bytes under another name,
        // so tools that look for ".rsrc" by name find the new one.
        if (resourceSection_ >= 0 && static_cast<size_t>(resourceSection_) < sections.size()) {
            uint8_t* old = out.data() + sectionTable_ + static_cast<uint32_t>(resourceSection_) * kSectionHeaderSize;
            std::memcpy(old, ".oldrsrc", 8);
        }
    }

    const std::vector<const TResource*> list = [&] {
        std::vector<const TResource*> l;
        for (const TResource& r : resources_) l.push_back(&r);
        return l;
    }();
    const TSectionLayout section = LayResourceSection(list, rva);
    const uint32_t virtualSize = section.size;
    // Leaves room to round SizeOfImage up to the section alignment.
    if (static_cast<uint64_t>(rva) + virtualSize + sectionAlignment_ > 0xFFFFFFFFu)
        throw EPeError("The program would exceed 4 GB");
    const uint32_t rawSize = AlignUp(virtualSize, fileAlignment_);
    if (static_cast<uint64_t>(rawPointer) + rawSize > 0xFFFFFFFFu) throw EPeError("The program would exceed 4 GB");
    // Pads with zeros up to the new section's raw pointer.
    out.resize(rawPointer, 0);

    uint8_t* header = out.data() + sectionTable_ + index * kSectionHeaderSize;
    std::memset(header, 0, 8);
    std::memcpy(header, ".rsrc", 5);
    PutU32(header + 8, virtualSize);
    PutU32(header + 12, rva);
    PutU32(header + 16, rawSize);
    PutU32(header + 20, rawPointer);
    PutU32(header + 36, kInitializedData | kMemRead);

    uint8_t* optional = out.data() + optionalOffset_;
    // SizeOfImage at +56 is the end of the resource section, which is last in memory either way,
    // rounded to the section alignment. For example, rva 0x5000 with 0x10 bytes and alignment
    // 0x1000 gives 0x6000.
    PutU32(optional + 56, AlignUp(rva + std::max(virtualSize, 1u), sectionAlignment_));  // SizeOfImage
    uint64_t initialized = 0;
    // SizeOfInitializedData at +8 is recounted from the headers now in out, the new section
    // included.
    for (uint32_t i = 0; i < GetU16(out.data() + peOffset_ + 6); ++i) {
        const uint8_t* s = out.data() + sectionTable_ + i * kSectionHeaderSize;
        if (GetU32(s + 36) & kInitializedData) initialized += GetU32(s + 16);
    }
    PutU32(optional + 8, static_cast<uint32_t>(std::min<uint64_t>(initialized, 0xFFFFFFFFu)));
    if (directoryCount_ <= kResourceDirectory) throw EPeError("The program has no resource directory slot");
    PutU32(out.data() + dataDirectories_ + kResourceDirectory * 8, rva);
    PutU32(out.data() + dataDirectories_ + kResourceDirectory * 8 + 4, virtualSize);

    // The file is the headers and sections before the resource section, then
    // the section's head, each resource's data at its offset and zeros up to
    // the raw size. The checksum needs every byte before the headers go out,
    // so the pieces are walked twice; the resource data is never copied.
    auto emit = [&](auto&& bytes, auto&& zeros) {
        // emit produces the same bytes for both passes, so the checksum covers exactly what the
        // sink receives.
        bytes(out.data(), out.size());
        bytes(section.head.data(), section.head.size());
        uint64_t at = section.head.size();
        for (const auto& [offset, resource] : section.data) {
            // Zeros fill the 8-byte alignment gaps between resources and, below, the tail up to
            // rawSize.
            zeros(offset - at);
            bytes(resource->data.data(), resource->data.size());
            at = offset + resource->data.size();
        }
        zeros(rawSize - at);
    };
    // CheckSum sits at +64 of the optional header in both PE32 and PE32+.
    TPeChecksum checksum(optionalOffset_ + 64);
    emit([&](const uint8_t* data, size_t size) { checksum.Add(data, size); },
         [&](uint64_t count) { checksum.AddZeros(count); });
    // Writing the checksum into out after the first pass does not change the sum, because the
    // field's bytes count as zero.
    PutU32(optional + 64, checksum.Value());
    static const uint8_t kZeros[4096] = {};
    emit([&](const uint8_t* data, size_t size) { sink(data, size); },
         [&](uint64_t count) {
             // Zeros go out from a fixed 4096-byte buffer, piece by piece.
             for (; count > 0; count -= std::min<uint64_t>(count, sizeof kZeros))
                 sink(kZeros, static_cast<size_t>(std::min<uint64_t>(count, sizeof kZeros)));
         });
}

std::vector<uint8_t> TPeFile::Save() const {
    std::vector<uint8_t> image;
    // Collects the whole image in memory.
    WriteImage([&](const uint8_t* data, size_t size) { image.insert(image.end(), data, data + size); });
    return image;
}

void TPeFile::SaveToStream(TStream& stream) const {
    WriteImage([&](const uint8_t* data, size_t size) {
        for (size_t done = 0; done < size;) {
            // WriteBuffer takes a 32-bit count, so the data goes out in pieces of at most 1 GiB.
            const int32_t piece = static_cast<int32_t>(std::min<size_t>(size - done, size_t{1} << 30));
            stream.WriteBuffer(data + done, piece);
            done += static_cast<size_t>(piece);
        }
    });
}

void TPeFile::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fs::OpenMode::Create);
    SaveToStream(file);
}

// --- Version information ------------------------------------------------------

bool ParseVersion(const std::string& text, uint16_t version[4]) {
    uint16_t parts[4] = {0, 0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.find('.', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        const unsigned long value = std::stoul(part);
        if (value > 0xFFFF) return false;
        parts[i] = static_cast<uint16_t>(value);
        if (end == std::string::npos) {
            std::copy(parts, parts + 4, version);
            return true;
        }
        start = end + 1;
    }
    return false;
}

namespace {

// One node of a version block: u16 length, u16 value length, u16 type
// (1: text), key in UTF-16 with terminator, padding to 4, value, padding,
// children.
class VersionNode {
public:
    // Writes the header with both lengths 0 (filled in later), then the type, the key with its
    // terminator, and padding to 4 bytes.
    VersionNode(const std::u16string& key, bool text) {
        Put16(0);
        Put16(0);
        Put16(text ? 1 : 0);
        PutText(key);
        Align();
    }
    // valueLength comes from the caller; for a binary value it is a byte count.
    void SetValue(const std::vector<uint8_t>& value, uint16_t valueLength) {
        PutU16(bytes_.data() + 2, valueLength);
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        Align();
    }
    // A text value; its length counts UTF-16 units with the terminator.
    void SetText(const std::u16string& value) {
        PutText(value);
        // Written after the text, into the value-length field at +2.
        PutU16(bytes_.data() + 2, static_cast<uint16_t>(value.size() + 1));
        Align();
    }
    // The child's bytes include its trailing padding, which becomes part of this node's length.
    void Add(const VersionNode& child) {
        const std::vector<uint8_t> bytes = child.Bytes();
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        Align();
    }
    // The node with its length filled in; the length leaves out the padding
    // after the last item, the bytes keep it.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> result = bytes_;
        // The u16 length field cannot hold more than this.
        if (result.size() > 0xFFFF) throw EPeError("Version information too long");
        PutU16(result.data(), static_cast<uint16_t>(length_));
        return result;
    }

private:
    void Put16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void PutText(const std::u16string& t) {
        for (char16_t c : t) Put16(c);
        Put16(0);
    }
    void Align() {
        // length_ is taken before the padding is added, so the total leaves out the padding after
        // the last item.
        length_ = bytes_.size();
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    size_t length_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> BuildVersionInfo(const TVersionInfo& info) {
    // VS_FIXEDFILEINFO: signature, structure version, file and product
    // version, flags mask and flags, OS (NT Win32), type (application),
    // subtype, date.
    std::vector<uint8_t> fixed(52, 0);
    const uint32_t ms = (uint32_t{info.version[0]} << 16) | info.version[1];
    const uint32_t ls = (uint32_t{info.version[2]} << 16) | info.version[3];
    PutU32(fixed.data(), 0xFEEF04BDu);
    PutU32(fixed.data() + 4, 0x00010000u);
    PutU32(fixed.data() + 8, ms);
    PutU32(fixed.data() + 12, ls);
    // The product version equals the file version.
    PutU32(fixed.data() + 16, ms);
    PutU32(fixed.data() + 20, ls);
    // Flags mask 0x3F, with the flags left at 0. OS 0x00040004 is NT Win32 and type 1 is an
    // application; subtype and date stay 0.
    PutU32(fixed.data() + 24, 0x3F);
    PutU32(fixed.data() + 32, 0x00040004u);
    PutU32(fixed.data() + 36, 1);

    const std::string versionText = std::to_string(info.version[0]) + "." + std::to_string(info.version[1]) + "." +
                                    std::to_string(info.version[2]) + "." + std::to_string(info.version[3]);
    // U.S. English with the code page of the texts: Unicode for UTF-8
    // texts, Windows-1252 for 8-bit ones.
    VersionNode table(info.utf8 ? u"040904B0" : u"040904E4", true);
    const std::pair<const char16_t*, std::string> strings[] = {
        {u"CompanyName", info.companyName},          {u"FileDescription", info.description},
        {u"FileVersion", versionText},               {u"LegalCopyright", info.copyright},
        {u"OriginalFilename", info.originalFileName}, {u"ProductName", info.productName},
        {u"ProductVersion", versionText},
    };
    for (const auto& [key, value] : strings) {
        // Empty texts get no entry.
        if (value.empty()) continue;
        VersionNode node(key, true);
        // Texts are converted to UTF-16 from UTF-8 or from Windows-1252, as utf8 says.
        node.SetText(info.utf8 ? Utf8ToUtf16(value) : Cp1252ToUtf16(value));
        table.Add(node);
    }
    VersionNode stringInfo(u"StringFileInfo", true);
    stringInfo.Add(table);

    VersionNode translation(u"Translation", false);
    std::vector<uint8_t> languages(4);
    PutU16(languages.data(), 0x0409);
    // Translation pairs U.S. English with the same code page as the table key: 1200 for Unicode,
    // 1252 otherwise.
    PutU16(languages.data() + 2, info.utf8 ? 1200 : 1252);
    translation.SetValue(languages, 4);
    VersionNode varInfo(u"VarFileInfo", true);
    varInfo.Add(translation);

    VersionNode root(u"VS_VERSION_INFO", false);
    root.SetValue(fixed, 52);
    root.Add(stringInfo);
    root.Add(varInfo);
    return root.Bytes();
}

// Reads the file version. Returns false when the block is short, its value length is under 52, the
// key differs or the signature is wrong. Only the file version fields, at +8 and +12 of the fixed
// part, are read.
bool ReadFixedFileVersion(const std::vector<uint8_t>& block, uint16_t version[4]) {
    // wLength, wValueLength, wType, L"VS_VERSION_INFO" with its terminator,
    // padding to 32 bits, then VS_FIXEDFILEINFO (52 bytes).
    constexpr size_t kFixedOffset = 40;
    constexpr size_t kFixedSize = 52;
    static const char16_t kKey[] = u"VS_VERSION_INFO";
    if (block.size() < kFixedOffset + kFixedSize || GetU16(block.data() + 2) < kFixedSize) return false;
    // 16 units: the 15 characters plus the terminator.
    for (size_t i = 0; i < 16; ++i)
        if (GetU16(block.data() + 6 + 2 * i) != static_cast<uint16_t>(kKey[i])) return false;
    const uint8_t* fixed = block.data() + kFixedOffset;
    if (GetU32(fixed) != 0xFEEF04BDu) return false;
    const uint32_t ms = GetU32(fixed + 8), ls = GetU32(fixed + 12);
    version[0] = static_cast<uint16_t>(ms >> 16);
    version[1] = static_cast<uint16_t>(ms);
    version[2] = static_cast<uint16_t>(ls >> 16);
    version[3] = static_cast<uint16_t>(ls);
    return true;
}

std::string FileVersionText(const TPeFile& pe) {
    // Uses the first RT_VERSION resource in list order whose fixed part reads; the result is empty
    // when none does.
    for (const TResource& resource : pe.Resources()) {
        uint16_t v[4];
        if (resource.type == TResId::Id(kRtVersion) && ReadFixedFileVersion(resource.data, v))
            return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                   std::to_string(v[3]);
    }
    return std::string();
}

}  // namespace sx
