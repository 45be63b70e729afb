// The storage container: producer, opening, searching, extraction,
// compaction, and damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "storage/ovsMain.h"
#include "storage/ovsMake.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// A linear congruential sequence (multiplier 1103515245, increment 12345) started from seed; each
// byte is bits 16 and up of the state modulo 23, so bytes run 0 to 22 and equal seeds give equal
// data.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>((seed >> 16) % 23);
    }
    return data;
}

// Reads the whole file into memory through TMemoryStream.
std::vector<uint8_t> ReadAll(const std::string& fileName) {
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    return stream.Bytes();
}

void WriteAll(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    TFileStream file(fileName, fs::OpenMode::Create);
    // An empty vector skips WriteBuffer, so the file is still created, with length 0.
    if (!bytes.empty()) file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Little-endian 32-bit value at offset at; at() throws std::out_of_range if the four bytes pass
// the end, so a short file fails the test instead of reading past the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
// Little-endian 16-bit value at offset at, bounds-checked the same way.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }

// The default attributes 0x0200 carry the bit that ExtractByName searches with.
TStgNewEntry Item(const std::string& name, uint32_t id, std::vector<uint8_t> data, uint16_t attributes = 0x0200) {
    TStgNewEntry entry;
    entry.name = name;
    entry.id = id;
    entry.attributes = attributes;
    entry.data = std::move(data);
    return entry;
}

// Opens, finds the entry by name with mask 0x0200 and extracts it by the
// found ID, the way the component setup does.
std::vector<uint8_t> ExtractByName(const std::string& container, const char* password, const std::string& name,
                                   const std::string& target) {
    TStgHandle handle = nullptr;
    EXPECT_EQ(StgOpen(container.c_str(), password, &handle), kStgOk);
    // Searches by name with mask 0x0200; callers pass names whose case differs from the stored
    // one, so the search must ignore case.
    TStgSearchPattern pattern{name, 0x0200};
    TStgSearchRec record;
    EXPECT_EQ(StgFindFirst(handle, &pattern, &record), kStgOk);
    EXPECT_TRUE(SameText(record.name, name)) << record.name;
    // Extracts by the ID the search found, not by name, with 0 as the last argument.
    EXPECT_EQ(StgExtractFile(handle, record.id, target.c_str(), 0), kStgOk);
    EXPECT_EQ(StgFindClose(handle, &record), kStgOk);
    // FindClose must clear record.search.
    EXPECT_EQ(record.search, nullptr);
    EXPECT_EQ(StgClose(handle), kStgOk);
    return ReadAll(target);
}

}  // namespace

TEST(StgContainer, RoundTripsEveryFilterSetVersionAndPassword) {
    TempDir dir;
    const std::vector<uint8_t> a = Pattern(70001, 1), b = Pattern(13, 2);
    // The three bits of filters pick zip (1), Blowfish (2) and XOR (4), so every subset of the
    // filters is tried with both versions, with and without a password: 32 containers.
    for (uint16_t filters = 0; filters < 8; ++filters) {
        for (uint16_t version : {kStgVersion100, kStgVersion101}) {
            for (bool protect : {false, true}) {
                TStgCreateOptions options;
                options.version = version;
                options.filters = static_cast<uint16_t>((filters & 1 ? kStgFlagZip : 0) |
                                                        (filters & 2 ? kStgFlagBlowFish : 0) |
                                                        (filters & 4 ? kStgFlagXOR : 0));
                options.passwordProtected = protect;
                options.password = protect ? "Pa55word" : "";
                // Each combination gets its own file from the filter bits, the version and a p
                // when protected.
                const std::string name = dir.File("c" + std::to_string(filters) + "_" + std::to_string(version) +
                                                  (protect ? "p" : "") + ".stg");
                // Three entries: a 70001-byte one, an empty one and a 13-byte one, each with the
                // default attributes.
                CreateContainer(name, options, {Item("First.dll", 1, a), Item("empty.txt", 2, {}), Item("b.ocx", 3, b)});
                SCOPED_TRACE(name);
                const char* password = protect ? "Pa55word" : "";
                // The lookup name differs in case from First.dll.
                EXPECT_EQ(ExtractByName(name, password, "first.DLL", dir.File("out")), a);
                // An empty entry extracts to an empty file.
                EXPECT_TRUE(ExtractByName(name, password, "empty.txt", dir.File("out")).empty());
                EXPECT_EQ(ExtractByName(name, password, "b.ocx", dir.File("out")), b);
            }
        }
    }
}

TEST(StgContainer, LayoutOfHeaderRegionsAndDirectory) {
    TempDir dir;
    TStgCreateOptions options;
    options.version = kStgVersion101;
    options.extension = std::vector<uint8_t>(12, 0xEE);
    options.filters = kStgFlagBlowFish;
    const std::string name = dir.File("layout.stg");
    CreateContainer(name, options, {Item("a", 7, Pattern(13, 1)), Item("bb", 8, Pattern(3, 2), 0x0201)});
    const std::vector<uint8_t> f = ReadAll(name);

    // Header fields as read here: signature at 0, version at 168, filters at 170, data size at
    // 192, region header size at 196, extension length at 200 and extension bytes from 204.
    EXPECT_EQ(U16(f, 0), 0x7777);
    EXPECT_EQ(U16(f, 168), 0x101);
    EXPECT_EQ(U16(f, 170), kStgFlagBlowFish);
    // 12 extension bytes from 204 push the first region to 204 + 12 = 216.
    EXPECT_EQ(U32(f, 200), 12u);
    EXPECT_EQ(f[204], 0xEE);
    EXPECT_EQ(U32(f, 196), 18u);  // two filters with the source
    // Regions: 18 + 16 bytes and 18 + 8 bytes from offset 216.
    const uint32_t dataSize = U32(f, 192);
    // 34 = 18 + 16 for a's 13 bytes, rounded up to 8-byte blocks, and 26 = 18 + 8 for bb's 3
    // bytes.
    EXPECT_EQ(dataSize, 34u + 26u);
    // In the first region's header, offset 10 holds the plain length 13 and offset 14 the
    // enciphered length 16.
    EXPECT_EQ(U32(f, 216 + 10), 13u);  // Blowfish header of the first region
    EXPECT_EQ(U32(f, 216 + 14), 16u);
    // Directory: scrambled count, then scrambled 145-byte entries.
    std::vector<uint8_t> dirBytes(f.begin() + 216 + dataSize, f.end());
    // Starting at 216 + dataSize, the directory fills the rest of the file.
    ASSERT_EQ(dirBytes.size(), 4u + 2 * 145u);
    // The 4-byte count is unscrambled on its own, apart from the entries.
    TXORScrambler().Unscramble(dirBytes.data(), 4);
    EXPECT_EQ(U32(dirBytes, 0), 2u);
    std::vector<uint8_t> second(dirBytes.begin() + 4 + 145, dirBytes.end());
    EXPECT_EQ(second[144], 0);  // byte 144 is stored unscrambled
    TXORScrambler().Unscramble(second.data(), 144);
    // Entry fields: name length at 0, name from 1, ID at 65, position at 69, stored size at 77,
    // attributes at 83.
    EXPECT_EQ(second[0], 2);
    EXPECT_EQ(std::string(second.begin() + 1, second.begin() + 3), "bb");
    EXPECT_EQ(U32(second, 65), 8u);
    // bb's region starts right after a's 34 bytes.
    EXPECT_EQ(U32(second, 69), 216u + 34u);
    EXPECT_EQ(U32(second, 77), 8u);
    EXPECT_EQ(U16(second, 83), 0x0201);

    {
        TovFileStg stg;
        ASSERT_EQ(stg.Open(name, ""), kStgOk);
        // TovFileStg gives the same numbers: header size 216, first position 216, and the
        // directory at 216 plus the 60 data bytes.
        EXPECT_EQ(stg.HeaderSize(), 216);
        EXPECT_EQ(stg.Entry(0).Position(), 216u);
        EXPECT_EQ(stg.DirectoryOffset(), 216 + 60);
    }

    // Version 0x101 with an empty extension: data at 204.
    options.extension.clear();
    CreateContainer(name, options, {Item("a", 7, Pattern(13, 1))});
    TovFileStg second101;
    ASSERT_EQ(second101.Open(name, ""), kStgOk);
    EXPECT_EQ(second101.Entry(0).Position(), 204u);
}

TEST(StgContainer, PasswordVerifierAndWrongPasswords) {
    TempDir dir;
    const std::string name = dir.File("pw.stg");
    TStgCreateOptions options;
    options.filters = kStgFlagBlowFish | kStgFlagZip;
    options.passwordProtected = true;
    options.password = "ABCDEFGHIJKLMNOPQRST";  // 20 characters: the first 16 count
    CreateContainer(name, options, {Item("x", 1, Pattern(500, 3))});
    // The verifier: the first 16 characters enciphered under themselves.
    const std::vector<uint8_t> f = ReadAll(name);
    uint8_t verifier[16];
    std::memcpy(verifier, "ABCDEFGHIJKLMNOP", 16);
    // The expected verifier is built here with EncryptBuffer and compared with the 16 bytes at
    // offset 172.
    EncryptBuffer(verifier, 16, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(std::memcmp(f.data() + 172, verifier, 16), 0);

    // A non-null value first, so the test sees StgOpen clear the handle on failure.
    TStgHandle handle = reinterpret_cast<TStgHandle>(0x1234);
    // The same letters in lower case are refused.
    EXPECT_EQ(StgOpen(name.c_str(), "abcdefghijklmnop", &handle), kStgWrongPassword);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(StgOpen(name.c_str(), "", &handle), kStgWrongPassword);
    // A null password is refused like an empty one.
    EXPECT_EQ(StgOpen(name.c_str(), nullptr, &handle), kStgWrongPassword);
    // Only the first 16 characters count, so ABCDEFGHIJKLMNOP followed by xyz opens the container.
    EXPECT_EQ(StgOpen(name.c_str(), "ABCDEFGHIJKLMNOPxyz", &handle), kStgOk);
    EXPECT_EQ(StgExtractFile(handle, 1, dir.File("x").c_str(), 0), kStgOk);
    EXPECT_EQ(ReadAll(dir.File("x")), Pattern(500, 3));
    StgClose(handle);

    // Without the verifier flag a wrong password is only noticed when the
    // entry is extracted: the zip filter refuses the deciphered bytes.
    options.passwordProtected = false;
    options.password = "right";
    CreateContainer(name, options, {Item("x", 1, Pattern(500, 3))});
    ASSERT_EQ(StgOpen(name.c_str(), "wrong", &handle), kStgOk);
    EXPECT_EQ(StgExtractFile(handle, 1, dir.File("x").c_str(), 0), kStgExtractFailed);
    StgClose(handle);
}

TEST(StgContainer, SignatureAndVersionRules) {
    TempDir dir;
    const std::string name = dir.File("sig.stg");
    for (uint16_t version : {kStgVersion100, kStgVersion101}) {
        TStgCreateOptions options;
        options.version = version;
        CreateContainer(name, options, {Item("x", 1, Pattern(10, 1))});
        std::vector<uint8_t> f = ReadAll(name);
        // Overwrites the first byte of the 0x7777 signature.
        f[0] = 0x12;
        WriteAll(name, f);
        TovFileStg stg;
        // Version 0x100 containers open despite the damaged signature; version 0x101 ones are
        // refused with kStgBadHeader and stay closed.
        EXPECT_EQ(stg.Open(name, ""), version == kStgVersion100 ? kStgOk : kStgBadHeader) << version;
        EXPECT_EQ(stg.IsOpen(), version == kStgVersion100);
    }
}

TEST(StgContainer, SearchRulesAndResultCodes) {
    TempDir dir;
    const std::string name = dir.File("s.stg");
    // beta and gamma share ID 6; Alpha.DLL alone has attributes 0x0001, the others the default
    // 0x0200.
    CreateContainer(name, {}, {Item("Alpha.DLL", 5, Pattern(10, 1), 0x0001), Item("beta", 6, Pattern(20, 2)),
                              Item("gamma", 6, Pattern(30, 3))});
    TStgHandle handle = nullptr;
    EXPECT_EQ(StgOpen(dir.File("missing.stg").c_str(), "", &handle), kStgFileNotFound);
    ASSERT_EQ(StgOpen(name.c_str(), "", &handle), kStgOk);

    TStgSearchRec record;
    TStgSearchPattern lower{"alpha.dll", 0x0001};
    // Name matching ignores case; the record gives the ID, the directory index and the stored
    // size.
    EXPECT_EQ(StgFindFirst(handle, &lower, &record), kStgOk);
    EXPECT_EQ(record.id, 5u);
    EXPECT_EQ(record.search->index, 0);
    EXPECT_EQ(record.storedSize, 10u);
    TStgSearchPattern noSharedBit{"alpha.dll", 0x0200};
    // The right name with a mask that shares no bit with 0x0001 finds nothing, and the search
    // index is -1.
    EXPECT_EQ(StgFindFirst(handle, &noSharedBit, &record), kStgNoMatch);
    ASSERT_NE(record.search, nullptr);  // set in every case
    EXPECT_EQ(record.search->index, -1);
    TStgSearchPattern anyName{"", 0x0200};
    // An empty name matches any name, so the first entry with bit 0x0200 is beta.
    EXPECT_EQ(StgFindFirst(handle, &anyName, &record), kStgOk);
    EXPECT_EQ(record.name, "beta");
    // A null pattern matches every entry, so the first one, Alpha.DLL, is found, and the search
    // holds no pattern.
    EXPECT_EQ(StgFindFirst(handle, nullptr, &record), kStgOk);
    EXPECT_EQ(record.name, "Alpha.DLL");
    EXPECT_EQ(record.search->pattern, nullptr);
    StgFindClose(handle, &record);

    // Two entries with one ID: the first in directory order is extracted.
    EXPECT_EQ(StgExtractFile(handle, 6, dir.File("o").c_str(), 0), kStgOk);
    // Pattern(20, 2) is beta's data, not gamma's.
    EXPECT_EQ(ReadAll(dir.File("o")), Pattern(20, 2));
    // An ID that no entry has gives kStgNoSuchId.
    EXPECT_EQ(StgExtractFile(handle, 99, dir.File("o").c_str(), 0), kStgNoSuchId);

    // An existing read-only target is replaced.
    ASSERT_TRUE(fs::SetAttributes(dir.File("o"), fs::kAttrReadOnly));
    EXPECT_EQ(StgExtractFile(handle, 5, dir.File("o").c_str(), 0), kStgOk);
    EXPECT_EQ(ReadAll(dir.File("o")), Pattern(10, 1));
    // A target that cannot be created.
    EXPECT_EQ(StgExtractFile(handle, 5, dir.File("no\\such\\dir\\o").c_str(), 0), kStgExtractFailed);

    // The handle points at the open container object, whose Open refuses a second opening.
    EXPECT_EQ(handle->Open(name, ""), kStgAlreadyOpen);
    EXPECT_EQ(StgClose(handle), kStgOk);
    // Closed handles and things that are no handles.
    EXPECT_EQ(StgClose(handle), kStgInvalidHandle);
    // After StgClose the handle is no longer valid, so a second close is refused, as are a null
    // handle and the address of a search record.
    EXPECT_EQ(StgFindFirst(nullptr, nullptr, &record), kStgInvalidHandle);
    EXPECT_EQ(StgExtractFile(reinterpret_cast<TStgHandle>(&record), 5, "x", 0), kStgInvalidHandle);
    EXPECT_EQ(StgFindClose(nullptr, &record), kStgInvalidHandle);

    // An empty directory opens; searches answer 14, extractions 15.
    CreateContainer(name, {}, {});
    ASSERT_EQ(StgOpen(name.c_str(), "", &handle), kStgOk);
    EXPECT_EQ(StgFindFirst(handle, nullptr, &record), kStgNoMatch);
    EXPECT_EQ(StgExtractFile(handle, 0, dir.File("o").c_str(), 0), kStgNoSuchId);
    StgClose(handle);
}

TEST(StgContainer, CompactionDropsDeletedRegionsOnOpen) {
    TempDir dir;
    const std::string name = dir.File("cmp.stg");
    TStgCreateOptions options;
    options.filters = kStgFlagZip | kStgFlagXOR;
    options.compactOnOpen = true;
    options.extension = {1, 2, 3};
    const std::vector<uint8_t> a = Pattern(5000, 1), b = Pattern(7000, 2), c = Pattern(9000, 3);
    CreateContainer(name, options, {Item("a", 1, a), Item("b", 2, b), Item("c", 3, c)});
    uint32_t dataBefore, regionB, positionC;
    {
        TovFileStg stg;
        ASSERT_EQ(stg.Open(name, ""), kStgOk);
        EXPECT_FALSE(stg.Compacted());  // nothing deleted: nothing rewritten
        dataBefore = stg.Header().DataSize();
        // Bytes that b's region takes in the data area: its stored size plus one region header.
        regionB = stg.Entry(1).StoredSize() + stg.Header().RegionHeaderSize();
        positionC = stg.Entry(2).Position();
        // Deleting by name ignores case: B removes b.
        EXPECT_EQ(stg.DeleteEntry("B"), kStgOk);
        // A name no entry has gives kStgNoMatch and deletes nothing.
        EXPECT_EQ(stg.DeleteEntry("nothing"), kStgNoMatch);
    }
    {
        TovFileStg stg;
        ASSERT_EQ(stg.Open(name, ""), kStgOk);
        // The deletion was written when the first object went out of scope; with the compact flag
        // set, this Open rewrites the file.
        EXPECT_TRUE(stg.Compacted());
        ASSERT_EQ(stg.EntryCount(), 2);
        EXPECT_EQ(stg.Entry(1).Name(), "c");
        // c moves back by exactly b's region, and the data size shrinks by the same amount.
        EXPECT_EQ(stg.Entry(1).Position(), positionC - regionB);
        EXPECT_EQ(stg.Header().DataSize(), dataBefore - regionB);
        EXPECT_EQ(stg.Header().extensionLength, 3);
        EXPECT_EQ(stg.ExtractEntry(3, dir.File("c")), kStgOk);
        // b's ID is gone with its region.
        EXPECT_EQ(stg.ExtractEntry(2, dir.File("b")), kStgNoSuchId);
    }
    EXPECT_EQ(ReadAll(dir.File("c")), c);
    const std::vector<uint8_t> compacted = ReadAll(name);
    EXPECT_EQ(U32(compacted, 192), dataBefore - regionB);
    EXPECT_EQ(U16(compacted, 170) & kStgFlagCompact, kStgFlagCompact);  // kept
    EXPECT_EQ(U32(compacted, 200), 3u);
    // 207 is the 204-byte header plus the 3 extension bytes; the 4-byte count and two 145-byte
    // entries follow the data.
    EXPECT_EQ(compacted.size(), 207 + (dataBefore - regionB) + 4 + 2 * 145);
    {
        TovFileStg stg;
        ASSERT_EQ(stg.Open(name, ""), kStgOk);
        // Nothing was deleted since, so this Open does not compact again.
        EXPECT_FALSE(stg.Compacted());
    }
    EXPECT_EQ(ReadAll(name), compacted);  // a second opening changes nothing
    // No temporary file is left beside the container.
    EXPECT_FALSE(fs::FileExists(dir.File("ov~00000.tmp")));
}

TEST(StgContainer, ExplicitCompactWithoutTheFlag) {
    TempDir dir;
    const std::string name = dir.File("cmp.stg");
    TStgCreateOptions options;
    options.version = kStgVersion100;
    options.filters = kStgFlagBlowFish;
    CreateContainer(name, options, {Item("a", 1, Pattern(100, 1)), Item("b", 2, Pattern(100, 2))});
    // A wrong region header size in the header must not cut regions short.
    std::vector<uint8_t> f = ReadAll(name);
    // Changes the region header size field at offset 196 so that its first byte is 3.
    f[196] = 3;
    WriteAll(name, f);
    TovFileStg stg;
    ASSERT_EQ(stg.Open(name, ""), kStgOk);
    ASSERT_EQ(stg.DeleteEntry("a"), kStgOk);
    // Compact works on request although the compact flag is not set.
    EXPECT_EQ(stg.Compact(), kStgOk);
    ASSERT_EQ(stg.EntryCount(), 1);
    // The remaining entry moves to the start of the data area, offset 200 in this version 0x100
    // container.
    EXPECT_EQ(stg.Entry(0).Position(), 200u);
    TMemoryStream out;
    EXPECT_EQ(stg.ExtractEntryTo(2, out), kStgOk);
    // b comes out whole, so compaction copied its full region despite the damaged size field.
    EXPECT_EQ(out.Bytes(), Pattern(100, 2));
}

TEST(StgContainer, DamagedAndTruncatedFilesGiveCodes) {
    TempDir dir;
    const std::string good = dir.File("good.stg");
    TStgCreateOptions options;
    options.filters = kStgFlagZip | kStgFlagBlowFish | kStgFlagXOR;
    CreateContainer(good, options, {Item("a", 1, Pattern(3000, 1)), Item("b", 2, Pattern(40, 2))});
    const std::vector<uint8_t> f = ReadAll(good);
    const std::string bad = dir.File("bad.stg");

    // Every truncation: the header or the directory no longer fits (7).
    for (size_t length = 0; length < f.size(); length += (length < 300 ? 1 : 97)) {
        // Each length from 0 to 299 is tried, then every 97th up to the full file; none opens, and
        // the handle stays null.
        WriteAll(bad, std::vector<uint8_t>(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(length)));
        TStgHandle handle = nullptr;
        EXPECT_EQ(StgOpen(bad.c_str(), "", &handle), kStgBadHeader) << length;
        EXPECT_EQ(handle, nullptr);
    }

    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
        uint16_t openCode;
        uint16_t extractCode;
    };
    const uint32_t dataSize = U32(f, 192);
    // With no extension the data starts at 204, so the directory's count starts at 204 + dataSize.
    const size_t dirAt = 204 + dataSize;
    const Damage cases[] = {
        {"count beyond the file", dirAt, 0x7FFFFFFF ^ 0x9C8D, kStgBadHeader, 0},
        {"negative extension length", 200, 0xFFFFFFF0, kStgBadHeader, 0},
        {"extension beyond the file", 200, 0x00100000, kStgBadHeader, 0},
        {"data size beyond the file", 192, 0x7FFFFFF0, kStgBadHeader, 0},
        {"source header claims less data", 204 + 6, 8, kStgOk, kStgExtractFailed},
        {"zip header claims more plain bytes", 204 + 26, 0xFFFFF, kStgOk, kStgExtractFailed},
        {"damaged compressed bytes", 204 + 40, 0xDEADBEEF, kStgOk, kStgExtractFailed},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> damaged = f;
        // Writes value little-endian over the four bytes starting at at.
        for (int i = 0; i < 4; ++i) damaged[d.at + static_cast<size_t>(i)] = static_cast<uint8_t>(d.value >> (8 * i));
        WriteAll(bad, damaged);
        TStgHandle handle = nullptr;
        SCOPED_TRACE(d.what);
        ASSERT_EQ(StgOpen(bad.c_str(), "", &handle), d.openCode);
        // Only when the container opened: the damage lies in the first region, so entry 1 must
        // fail to extract while entry 2 still comes out.
        if (handle) {
            EXPECT_EQ(StgExtractFile(handle, 1, dir.File("out").c_str(), 0), d.extractCode) << d.what;
            EXPECT_EQ(StgExtractFile(handle, 2, dir.File("out").c_str(), 0), kStgOk) << d.what;
            StgClose(handle);
        }
    }
}

TEST(StgContainer, EntryRegionOutsideTheFileFailsExtraction) {
    TempDir dir;
    const std::string name = dir.File("pos.stg");
    CreateContainer(name, {}, {Item("a", 1, Pattern(30, 1))});
    TovFileStg stg;
    // Rewrite the directory with a position far beyond the file.
    std::vector<uint8_t> f = ReadAll(name);
    // Skips the 4-byte count to reach the only entry.
    const size_t entryAt = 204 + U32(f, 192) + 4;
    TXORScrambler().Unscramble(f.data() + entryAt, 144);
    // Byte 3 of the little-endian position at entry offset 69 becomes 0x40, so the position is at
    // least 0x40000000, far beyond the file.
    f[entryAt + 69 + 3] = 0x40;
    // Scrambled again after the edit, so the directory still reads as valid.
    TXORScrambler().Scramble(f.data() + entryAt, 144);
    WriteAll(name, f);
    ASSERT_EQ(stg.Open(name, ""), kStgOk);
    TMemoryStream out;
    // Open accepts the position; only extraction finds that the region lies outside the file.
    EXPECT_EQ(stg.ExtractEntryTo(1, out), kStgExtractFailed);
}

TEST(StgContainer, RewritingTheDirectoryDatesTheFile) {
    TempDir dir;
    const std::string name = dir.File("date.stg");
    CreateContainer(name, {}, {Item("a", 1, Pattern(10, 1))});
    const auto path = std::filesystem::u8path(fs::NativePath(name));
    // A time 48 hours back, far enough that a fresh write time stands out.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    // The platform call that Close uses.
    std::filesystem::last_write_time(path, old);
    // SetFileModifiedNow moves the time close to now; for a missing file it returns false.
    ASSERT_TRUE(fs::SetFileModifiedNow(name));
    EXPECT_GT(std::filesystem::last_write_time(path), old + std::chrono::hours(47));
    EXPECT_FALSE(fs::SetFileModifiedNow(dir.File("missing")));

    std::filesystem::last_write_time(path, old);
    {
        TovFileStg stg;
        ASSERT_EQ(stg.Open(name, ""), kStgOk);
    }
    // An Open with no changes leaves the old time in place.
    EXPECT_LT(std::filesystem::last_write_time(path), old + std::chrono::minutes(1));  // only read
    {
        TovFileStg stg;
        ASSERT_EQ(stg.Open(name, ""), kStgOk);
        ASSERT_EQ(stg.DeleteEntry("a"), kStgOk);
    }
    // Deleting an entry makes closing rewrite the directory, which sets the write time to now.
    EXPECT_GT(std::filesystem::last_write_time(path), old + std::chrono::hours(47));
}
