// The PE resource writer: resources added to, replaced in and read back from
// small PE images; the layout cases (no resources yet, resource section
// last, resource section followed by another one); icons and version
// information; damaged images refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "pe/PeResources.h"
#include "tests/support/MiniPe.h"

using namespace sx;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

uint32_t PeField(const std::vector<uint8_t>& image, uint32_t offset) {
    return GetU32(image.data() + GetU32(image.data() + 0x3C) + offset);
}
uint16_t SectionCount(const std::vector<uint8_t>& image) {
    return GetU16(image.data() + GetU32(image.data() + 0x3C) + 6);
}

// A 2-image .ico file whose images are the given bytes.
std::vector<uint8_t> MakeIco(const std::string& first, const std::string& second) {
    std::vector<uint8_t> ico(6 + 32);
    PutU16(ico.data() + 2, 1);
    PutU16(ico.data() + 4, 2);
    const std::string images[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        uint8_t* e = ico.data() + 6 + 16 * i;
        e[0] = static_cast<uint8_t>(16 * (i + 1));
        e[1] = e[0];
        PutU16(e + 4, 1);
        PutU16(e + 6, 32);
        PutU32(e + 8, static_cast<uint32_t>(images[i].size()));
        PutU32(e + 12, static_cast<uint32_t>(ico.size()));
        ico.insert(ico.end(), images[i].begin(), images[i].end());
    }
    return ico;
}

const TResId kRcData = TResId::Id(kRtRcData);

}  // namespace

TEST(PeResources, AddsAResourceSectionAndReadsItBack) {
    TPeFile pe(test::MakeMiniPe());
    EXPECT_TRUE(pe.Resources().empty());
    pe.Set(kRcData, TResId::Name("sx_storage"), 0, Bytes("package bytes"));
    pe.Set(kRcData, TResId::Name("DIALOGS"), 0, Bytes("dialogs"));
    pe.Set(kRcData, TResId::Id(7), 1033, Bytes("seven"));
    pe.Set(TResId::Id(kRtManifest), TResId::Id(1), 0, Bytes("<assembly/>"));
    pe.Set(kRcData, TResId::Name("EMPTY"), 0, {});
    const std::vector<uint8_t> saved = pe.Save();

    EXPECT_EQ(SectionCount(saved), 2);
    TPeFile again(saved);
    ASSERT_EQ(again.Resources().size(), 5u);
    const TResource* storage = again.Find(kRcData, TResId::Name("SX_STORAGE"));  // stored upper-case
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->data, Bytes("package bytes"));
    EXPECT_EQ(again.Find(kRcData, TResId::Id(7))->language, 1033);
    EXPECT_EQ(again.Find(kRcData, TResId::Name("EMPTY"))->data.size(), 0u);
    // Directory order: names before ids, names sorted.
    std::vector<std::string> order;
    for (const TResource& r : again.Resources()) order.push_back(r.type.ToString() + "/" + r.name.ToString());
    EXPECT_EQ(order, (std::vector<std::string>{"10/DIALOGS", "10/EMPTY", "10/SX_STORAGE", "10/7", "24/1"}));
    // The image size covers the new section; the checksum field is filled.
    const uint32_t rsrcRva = PeField(saved, 24 + 96 + 16);
    EXPECT_EQ(rsrcRva, 0x2000u);
    EXPECT_GE(PeField(saved, 24 + 56), rsrcRva + PeField(saved, 24 + 96 + 20));
    EXPECT_NE(PeField(saved, 24 + 64), 0u);
    // Saving the same list again gives the same bytes.
    EXPECT_EQ(TPeFile(saved).Save(), saved);
}

TEST(PeResources, RewritesALastResourceSectionInPlace) {
    TPeFile first(test::MakeMiniPe());
    first.Set(kRcData, TResId::Name("SX_STORAGE"), 0, std::vector<uint8_t>(100000, 1));
    first.Set(TResId::Id(kRtDialog), TResId::Name("DLG_CONFIRM"), 0, Bytes("dialog template"));
    const std::vector<uint8_t> big = first.Save();

    TPeFile pe(big);
    pe.Set(kRcData, TResId::Name("SX_STORAGE"), 0, Bytes("small"));
    const std::vector<uint8_t> small = pe.Save();
    EXPECT_EQ(SectionCount(small), 2);
    EXPECT_LT(small.size(), 4096u);  // the old package is gone, not left behind
    TPeFile again(small);
    EXPECT_EQ(again.Resources().size(), 2u);
    EXPECT_EQ(again.Find(kRcData, TResId::Name("SX_STORAGE"))->data, Bytes("small"));
    EXPECT_EQ(again.Find(TResId::Id(kRtDialog), TResId::Name("DLG_CONFIRM"))->data, Bytes("dialog template"));
}

TEST(PeResources, AppendsANewSectionWhenTheResourcesAreNotLast) {
    TPeFile first(test::MakeMiniPe());
    first.Set(TResId::Id(kRtDialog), TResId::Name("DLG_CONFIRM"), 0, Bytes("dialog template"));
    std::vector<uint8_t> image = first.Save();
    test::AppendSection(image, ".reloc", Bytes("relocations"));
    const size_t relocEnd = image.size();

    TPeFile pe(image);
    pe.Set(kRcData, TResId::Name("SX_STORAGE"), 0, Bytes("package"));
    const std::vector<uint8_t> saved = pe.Save();
    EXPECT_EQ(SectionCount(saved), 4);
    EXPECT_EQ(0, std::memcmp(saved.data() + relocEnd - 512, image.data() + relocEnd - 512, 512));  // .reloc kept
    TPeFile again(saved);
    EXPECT_EQ(again.Find(kRcData, TResId::Name("SX_STORAGE"))->data, Bytes("package"));
    EXPECT_NE(again.Find(TResId::Id(kRtDialog), TResId::Name("DLG_CONFIRM")), nullptr);
    // The appended section is now last, so the next rewrite reuses it.
    TPeFile third(saved);
    third.Set(kRcData, TResId::Name("SX_STORAGE"), 0, Bytes("package 2"));
    EXPECT_EQ(SectionCount(third.Save()), 4);
}

TEST(PeResources, IconReplacesTheFirstGroupAndItsImages) {
    TPeFile pe(test::MakeMiniPe());
    pe.SetIcon(MakeIco("old image 1", "old image 2"));
    TPeFile stub(pe.Save());
    ASSERT_NE(stub.Find(TResId::Id(kRtGroupIcon), TResId::Id(1)), nullptr);

    stub.SetIcon(MakeIco("new A", "new B"));
    TPeFile result(stub.Save());
    int icons = 0;
    for (const TResource& r : result.Resources()) icons += r.type == TResId::Id(kRtIcon);
    EXPECT_EQ(icons, 2);
    const TResource* group = result.Find(TResId::Id(kRtGroupIcon), TResId::Id(1));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->data.size(), 6u + 2 * 14);
    for (int i = 0; i < 2; ++i) {
        const uint16_t id = GetU16(group->data.data() + 6 + 14 * i + 12);
        const TResource* image = result.Find(TResId::Id(kRtIcon), TResId::Id(id));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->data, Bytes(i == 0 ? "new A" : "new B"));
        EXPECT_EQ(GetU32(group->data.data() + 6 + 14 * i + 8), image->data.size());
    }
    EXPECT_THROW(stub.SetIcon(Bytes("not an icon")), EPeError);
    std::vector<uint8_t> bad = MakeIco("a", "b");
    PutU32(bad.data() + 6 + 12, 5000);  // image offset past the end
    EXPECT_THROW(stub.SetIcon(bad), EPeError);
}

TEST(PeResources, VersionInformationBlock) {
    TVersionInfo info;
    ASSERT_TRUE(ParseVersion("1.2.3.4", info.version));
    info.productName = "Caf\xE9";
    info.companyName = "Example";
    const std::vector<uint8_t> block = BuildVersionInfo(info);
    EXPECT_EQ(GetU16(block.data()), block.size());
    EXPECT_EQ(GetU16(block.data() + 2), 52);
    // Key "VS_VERSION_INFO" (16 units with terminator) after 6 bytes, then
    // padding to 40, then the fixed part with its signature and versions.
    EXPECT_EQ(GetU32(block.data() + 40), 0xFEEF04BDu);
    EXPECT_EQ(GetU32(block.data() + 48), 0x00010002u);
    EXPECT_EQ(GetU32(block.data() + 52), 0x00030004u);
    const std::u16string product = u"Caf\u00E9";
    std::vector<uint8_t> utf16;
    for (char16_t c : product) {
        utf16.push_back(static_cast<uint8_t>(c));
        utf16.push_back(static_cast<uint8_t>(c >> 8));
    }
    EXPECT_NE(std::search(block.begin(), block.end(), utf16.begin(), utf16.end()), block.end());

    // Read back: the fixed part, also from a whole image; a block cut short
    // or with another key is no version.
    uint16_t fixed[4] = {};
    ASSERT_TRUE(ReadFixedFileVersion(block, fixed));
    EXPECT_EQ((std::vector<uint16_t>(fixed, fixed + 4)), (std::vector<uint16_t>{1, 2, 3, 4}));
    TPeFile image(test::MakeMiniPe());
    EXPECT_EQ(FileVersionText(image), "");
    image.Set(TResId::Id(kRtVersion), TResId::Id(1), 0x409, block);
    EXPECT_EQ(FileVersionText(TPeFile(image.Save())), "1.2.3.4");
    for (size_t length : {size_t{0}, size_t{40}, size_t{91}}) {
        EXPECT_FALSE(ReadFixedFileVersion(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<long>(length)),
                                          fixed))
            << length;
    }
    std::vector<uint8_t> otherKey = block;
    otherKey[6] = 'W';
    EXPECT_FALSE(ReadFixedFileVersion(otherKey, fixed));

    uint16_t v[4];
    EXPECT_TRUE(ParseVersion("7", v));
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[3], 0);
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "a.b", "1.-2"}) EXPECT_FALSE(ParseVersion(bad, v)) << bad;
}

TEST(PeResources, RefusesDamagedImagesWithoutReadingOutside) {
    TPeFile pe(test::MakeMiniPe());
    pe.Set(kRcData, TResId::Name("SX_STORAGE"), 0, Bytes("package"));
    pe.Set(TResId::Id(kRtDialog), TResId::Name("DLG"), 0, Bytes("dialog"));
    const std::vector<uint8_t> good = pe.Save();
    // Every cut of the file is refused: its sections no longer fit.
    for (size_t length = 0; length < good.size(); length += 3) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
        EXPECT_THROW(TPeFile{cut}, EPeError) << "length " << length;
    }
    const uint32_t rsrcRaw = 0x400;
    // A directory claiming more entries than its section holds.
    std::vector<uint8_t> many = good;
    PutU16(many.data() + rsrcRaw + 14, 0xFFFF);
    EXPECT_THROW(TPeFile{many}, EPeError);
    // A data entry pointing outside every section.
    std::vector<uint8_t> outside = good;
    bool patched = false;
    for (size_t at = rsrcRaw; at + 16 <= outside.size() && !patched; at += 4)
        if (GetU32(outside.data() + at) >= 0x2000 && GetU32(outside.data() + at) < 0x3000 &&
            GetU32(outside.data() + at + 4) == 7) {
            PutU32(outside.data() + at, 0x7FFFFF00);
            patched = true;
        }
    ASSERT_TRUE(patched);
    EXPECT_THROW(TPeFile{outside}, EPeError);
    EXPECT_THROW(TPeFile(Bytes("MZ not a program")), EPeError);
    // A section reaching past 4 GB, and one overlapping the one before.
    std::vector<uint8_t> huge = test::MakeMiniPe();
    PutU32(huge.data() + 0x40 + 24 + 224 + 8, 0xFFFFFE00u);
    EXPECT_THROW(TPeFile{huge}, EPeError);
    std::vector<uint8_t> overlap = good;
    PutU32(overlap.data() + 0x40 + 24 + 224 + 40 + 12, 0x1100);
    EXPECT_THROW(TPeFile{overlap}, EPeError);
}

// The image is written in pieces (headers, directories, each resource's data,
// padding); the checksum over them must equal one taken over the whole file,
// also when pieces have odd lengths.
TEST(PeResources, ChecksumOverPiecesEqualsTheWholeFileSum) {
    TPeFile pe(test::MakeMiniPe());
    const size_t sizes[] = {1, 3, 8, 4097, 0, 65535};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        std::vector<uint8_t> data(sizes[i]);
        for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<uint8_t>(j * 31 + i);
        pe.Set(kRcData, TResId::Id(static_cast<uint16_t>(i + 1)), 0, data);
    }
    std::vector<uint8_t> pieces;
    size_t calls = 0;
    pe.WriteImage([&](const uint8_t* data, size_t size) {
        pieces.insert(pieces.end(), data, data + size);
        ++calls;
    });
    EXPECT_GT(calls, 6u);
    const std::vector<uint8_t> saved = pe.Save();
    ASSERT_EQ(pieces, saved);

    const uint32_t field = GetU32(saved.data() + 0x3C) + 24 + 64;
    uint64_t sum = 0;
    for (size_t i = 0; i < saved.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        sum += saved[i] | (i + 1 < saved.size() ? saved[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(GetU32(saved.data() + field), static_cast<uint32_t>(sum + saved.size()));
}
