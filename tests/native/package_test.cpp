// The setup package format: header records written and read back, the
// password check block, the single-file decoder and the refusal of packages
// that would make the setup program read or write where it must not, and the
// checksum resource that travels beside the package.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>

#include "base/ByteOrder.h"
#include "base/Stream.h"
#include "common/sxLog.h"
#include "package/sxChecksum.h"
#include "package/sxDecode.h"
#include "package/sxPackage.h"
#include "storage/ovBlowFish.h"

using namespace sx;

namespace {

// One row of the round-trip table: a label for the trace and a function that sets fields on an
// empty header.
struct PackageCase {
    const char* label;
    std::function<void(TSXHeaderSL&)> fill;
};

// CipherSize and PackedSize both get packed. Enciphered cases overwrite CipherSize afterwards,
// since the reader allows it below PackedSize (13 of 16) but refuses it above.
void AddFile(TSXHeaderSL& h, const std::string& name, uint8_t compressed, int32_t size, int32_t packed,
             int32_t folder) {
    auto info = std::make_unique<TFileInfo>();
    info->Name = name;
    info->Compressed = compressed;
    info->Size = size;
    info->CipherSize = packed;
    info->PackedSize = packed;
    info->FolderIndex = folder;
    h.Files.push_back(std::move(info));
}

// Sets every header field to a non-default value, so the round trip fails for any field the writer
// or reader drops. The files use folder indices 0 and 1, SetupInfIndex 0 points at the first file,
// and TempFolderIndex 1 points at the second folder. The mask has its top bit set and FileTime has
// a fraction.
void FillEverything(TSXHeaderSL& h) {
    h.Flags1 = kFlag1RunAfterExtract | kFlag1DeleteTempFolder | kFlag1WaitForCommand;
    h.Flags2 = kFlag2WriteUninstall | kFlag2NoFinalMessage;
    h.TempFolderIndex = 1;
    h.SetupInfIndex = 0;
    h.DefaultFolder = "<ProgramFilesDir>\\Product";
    h.Command = "<ThisDir>\\run.exe";
    h.CommandParams = "/quiet \"x y\"";
    h.Folders.Add("<ProgramFilesDir>\\Product");
    h.Folders.Add("<TempDir>\\setup");
    h.RemoveProducts.Add("<ProductName> 1.0");
    h.RemoveProducts.Add("Old Product");
    h.UninstallFolderMask = 0x80000001u;
    h.UninstallFolder = "<ProgramFilesDir>\\Product";
    h.UninstallIcon = "icon.ico,0";
    h.AfterUninstall = "<WindowsDir>\\notepad.exe";
    h.AfterUninstallParamString = "bye.txt";
    h.Components.Add("Runtime");
    h.ComponentList.Add("[Runtime]");
    h.ComponentList.Add("Version=1.2");
    h.StampFileTimes = 1;
    h.FileTime = 45444.5;
    AddFile(h, "setup.inf", 1, 100, 40, 0);
    AddFile(h, "empty.dat", 0, 0, 0, 1);
}

const PackageCase kCases[] = {
    {"empty", [](TSXHeaderSL&) {}},
    {"everything", FillEverything},
    {"password",
     [](TSXHeaderSL& h) {
         h.Flags1 = kFlag1PasswordProtected;
         h.SetPassword("secret");
         // A packed size of 16 is two 8-byte cipher blocks. Setting CipherSize to 13 below gives a
         // 13-byte stored file padded up to those blocks.
         AddFile(h, "a.txt", 1, 10, 16, -1);
         h.Files[0]->CipherSize = 13;
     }},
    {"zero-byte file", [](TSXHeaderSL& h) { AddFile(h, "zero", 0, 0, 0, -1); }},
    {"cache off", [](TSXHeaderSL& h) { h.CacheSetup = 0; }},
    {"cache on",
     [](TSXHeaderSL& h) {
         h.CacheSetup = 1;
         h.CachePath = "<CommonFilesDir>\\Cache\\<ProductName>";
         h.CacheKey = "Software\\Vendor\\<ProductName>";
     }},
    {"silent", [](TSXHeaderSL& h) { h.Flags2 = kFlag2Silent; }},
    {"components",
     [](TSXHeaderSL& h) {
         for (int i = 0; i < 5; ++i) h.Components.Add("Component" + std::to_string(i));
         h.ComponentList.SetText("[Component0]\r\nURL=http://example.invalid/c0.ovs\r\n");
     }},
    {"high-bit text", [](TSXHeaderSL& h) { h.DefaultFolder = "C:\\Programme\\Gr\xFC\xDF" "e"; }},
};

// Writes only the head and texts, then appends dataBytes bytes of 0xAB so the data area has the
// length the file records promise. The reader checks that length, not the content.
std::vector<uint8_t> WritePackage(TSXHeaderSL& header, const TStringList& texts, size_t dataBytes) {
    TMemoryStream stream;
    WritePackageHead(stream, header, texts);
    std::vector<uint8_t> bytes = stream.Bytes();
    bytes.resize(bytes.size() + dataBytes, 0xAB);
    return bytes;
}

// The sum of PackedSize over all files, in 64 bits. This is the length the data area must have.
int64_t DataSize(const TSXHeaderSL& h) {
    int64_t total = 0;
    for (const auto& f : h.Files) total += f->PackedSize;
    return total;
}

// Besides the written fields, this also checks the counts the reader fills in (FileCount,
// FolderCount, ProductCount) against the lists they came from.
void ExpectSameHeader(const TSXHeaderSL& a, const TSXHeaderSL& b) {
    EXPECT_EQ(a.Flags1, b.Flags1);
    EXPECT_EQ(a.Flags2, b.Flags2);
    EXPECT_EQ(a.PasswordCheckLength, b.PasswordCheckLength);
    EXPECT_EQ(0, std::memcmp(a.PasswordCheck, b.PasswordCheck, sizeof a.PasswordCheck));
    ASSERT_EQ(a.Files.size(), b.Files.size());
    EXPECT_EQ(b.FileCount, static_cast<int16_t>(b.Files.size()));
    for (size_t i = 0; i < a.Files.size(); ++i) {
        EXPECT_EQ(a.Files[i]->Name, b.Files[i]->Name);
        EXPECT_EQ(a.Files[i]->Compressed, b.Files[i]->Compressed);
        EXPECT_EQ(a.Files[i]->Size, b.Files[i]->Size);
        EXPECT_EQ(a.Files[i]->CipherSize, b.Files[i]->CipherSize);
        EXPECT_EQ(a.Files[i]->PackedSize, b.Files[i]->PackedSize);
        EXPECT_EQ(a.Files[i]->FolderIndex, b.Files[i]->FolderIndex);
    }
    EXPECT_EQ(a.TempFolderIndex, b.TempFolderIndex);
    EXPECT_EQ(a.SetupInfIndex, b.SetupInfIndex);
    EXPECT_EQ(a.DefaultFolder, b.DefaultFolder);
    EXPECT_EQ(a.Command, b.Command);
    EXPECT_EQ(a.CommandParams, b.CommandParams);
    EXPECT_EQ(a.Folders.Text(), b.Folders.Text());
    EXPECT_EQ(b.FolderCount, b.Folders.Count());
    EXPECT_EQ(a.RemoveProducts.Text(), b.RemoveProducts.Text());
    EXPECT_EQ(b.ProductCount, b.RemoveProducts.Count());
    EXPECT_EQ(a.UninstallFolderMask, b.UninstallFolderMask);
    EXPECT_EQ(a.UninstallFolder, b.UninstallFolder);
    EXPECT_EQ(a.UninstallIcon, b.UninstallIcon);
    EXPECT_EQ(a.AfterUninstall, b.AfterUninstall);
    EXPECT_EQ(a.AfterUninstallParamString, b.AfterUninstallParamString);
    EXPECT_EQ(a.Components.Text(), b.Components.Text());
    EXPECT_EQ(a.ComponentList.Text(), b.ComponentList.Text());
    EXPECT_EQ(a.StampFileTimes, b.StampFileTimes);
    EXPECT_EQ(a.FileTime, b.FileTime);
    EXPECT_EQ(a.CacheSetup, b.CacheSetup);
    EXPECT_EQ(a.CachePath, b.CachePath);
    EXPECT_EQ(a.CacheKey, b.CacheKey);
}

// Reads bytes as a package; returns the error detail or "" on success.
std::string RefusalOf(const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TSXHeaderSL header;
    TStringList texts;
    try {
        ReadPackage(stream, header, texts);
        return "";
    } catch (const EPackageError& error) {
        // Every refusal shares this message, so the detail is what tells the cases apart.
        EXPECT_STREQ(error.what(), "Invalid file format.");
        // An empty detail is reported as "?" so a refusal can never look like success to callers
        // comparing with the empty string.
        return error.Detail().empty() ? "?" : error.Detail();
    }
}

class PackageFormat : public ::testing::Test {
protected:
    // Reading a package with the silent flag sets the global Silent, so each test ends by clearing
    // it for the next.
    void TearDown() override { Silent = false; }
};

}  // namespace

TEST_F(PackageFormat, EveryFieldRoundTripsForATableOfPackages) {
    for (const PackageCase& c : kCases) {
        SCOPED_TRACE(c.label);
        TSXHeaderSL written;
        c.fill(written);
        TStringList texts;
        texts.SetText("Setup\r\nProduct\r\nWelcome\r\nline with \\n break");
        const std::vector<uint8_t> bytes = WritePackage(written, texts, static_cast<size_t>(DataSize(written)));

        TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
        TSXHeaderSL read;
        TStringList readTexts;
        // ReadPackage returns the offset where the data area starts.
        const int64_t dataOffset = ReadPackage(stream, read, readTexts);
        ExpectSameHeader(written, read);
        EXPECT_EQ(readTexts.Text(), texts.Text());
        // The data area starts right after the texts and ends with the resource.
        EXPECT_EQ(dataOffset + DataSize(read), static_cast<int64_t>(bytes.size()));
        // Reading sets Silent exactly when the package carries kFlag2Silent.
        EXPECT_EQ(Silent, (written.Flags2 & kFlag2Silent) != 0);
        // Writing what was read gives the same bytes.
        EXPECT_EQ(WritePackage(read, readTexts, static_cast<size_t>(DataSize(read))), bytes);
        // Cleared inside the loop so the next case starts non-silent; TearDown runs only once per
        // test.
        Silent = false;
    }
}

TEST_F(PackageFormat, LayoutOfBaseHeaderAndCacheStrings) {
    TSXHeaderSL h;
    h.Flags1 = 0x22;
    h.Flags2 = 0x06;
    AddFile(h, "ab", 1, 0x01020304, 7, -1);
    TStringList texts;
    texts.Add("T");
    std::vector<uint8_t> bytes = WritePackage(h, texts, 7);
    // One file named ab is laid out as follows. Flags1 0x22, Flags2 0x06, a 2-byte check length of
    // 0 (so no check bytes), and a 2-byte file count of 1. Then comes the record: a 2-byte name
    // length and the name, Compressed 1, and Size 0x01020304 as 04 03 02 01. CipherSize 7 and
    // PackedSize 7 follow, then FolderIndex -1 as FF FF FF FF.
    const uint8_t expected[] = {0x22, 0x06, 0, 0,    1,    0, 2,    0,    'a',  'b',  1,    4,   3,   2,   1,
                                7,    0,    0, 0,    7,    0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_GE(bytes.size(), sizeof expected);
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected, sizeof expected));
    // Without the cache flag the texts block follows the CacheSetup byte.
    const size_t texts_at = bytes.size() - 7 - 5;
    EXPECT_EQ(bytes[texts_at - 1], 0);  // CacheSetup
    EXPECT_EQ(GetU16(&bytes[texts_at]), 3);
    EXPECT_EQ(0, std::memcmp(&bytes[texts_at + 2], "T\r\n", 3));

    h.CacheSetup = 1;
    h.CachePath = "P";
    h.CacheKey = "K";
    bytes = WritePackage(h, texts, 7);
    // With CacheSetup 1, CachePath and CacheKey follow it as length-prefixed strings of 3 bytes
    // each. That moves the texts block 6 bytes further from the start.
    const size_t cache_at = bytes.size() - 7 - 5 - 6;
    EXPECT_EQ(bytes[cache_at - 1], 1);
    EXPECT_EQ(0, std::memcmp(&bytes[cache_at], "\x01\x00P\x01\x00K", 6));
}

TEST_F(PackageFormat, FolderStringsPassThroughTheMacroSeam) {
    TSXHeaderSL h;
    h.Folders.Add("<TempDir>\\x");
    h.Folders.Add("<ProgramFilesDir>\\App");
    h.DefaultFolder = "<TempDir>\\kept";
    TStringList texts;
    texts.Add("T");
    const std::vector<uint8_t> bytes = WritePackage(h, texts, 0);
    TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TSXHeaderSL read;
    read.MacroValue = [](const std::string& macro) {
        return macro == "<TempDir>" ? std::string("C:\\TEMP\\") : std::string("C:\\Program Files");
    };
    TStringList readTexts;
    ReadPackage(stream, read, readTexts);
    EXPECT_EQ(read.Folders[0], "C:\\TEMP\\x");
    EXPECT_EQ(read.Folders[1], "C:\\Program Files\\App");
    EXPECT_EQ(read.DefaultFolder, "<TempDir>\\kept");  // expanded where it is used
}

// The check area is the password plus a terminator, rounded up to 8-byte blocks: 6+1 gives 8, 8+1
// gives 16, and 127+1 gives 128. So 127 characters is the longest password accepted, and an empty
// one is refused. CheckPassword matches case and length exactly.
TEST_F(PackageFormat, PasswordCheckBlockIsThePasswordEncipheredUnderItself) {
    TSXHeader h;
    h.SetPassword("secret");
    EXPECT_EQ(h.PasswordCheckLength, 8);  // 6 bytes + terminator, one block
    // The plain check block is the password zero-padded to the check length, which is then
    // enciphered with the password itself as key.
    uint8_t plain[8] = {'s', 'e', 'c', 'r', 'e', 't', 0, 0};
    EncryptBuffer(plain, 8, "secret");
    EXPECT_EQ(0, std::memcmp(plain, h.PasswordCheck, 8));
    EXPECT_TRUE(h.CheckPassword("secret"));
    EXPECT_FALSE(h.CheckPassword("Secret"));
    EXPECT_FALSE(h.CheckPassword("secre"));
    EXPECT_FALSE(h.CheckPassword(""));

    h.SetPassword("12345678");
    EXPECT_EQ(h.PasswordCheckLength, 16);
    const std::string longest(127, 'p');
    h.SetPassword(longest);
    EXPECT_EQ(h.PasswordCheckLength, 128);
    EXPECT_TRUE(h.CheckPassword(longest));
    EXPECT_THROW(h.SetPassword(std::string(128, 'p')), Exception);
    EXPECT_THROW(h.SetPassword(""), Exception);
}

TEST_F(PackageFormat, CheckPasswordStaysInsideAFullCheckArea) {
    // A check area with no zero byte after deciphering ends with the area (the
    // sanitizer build catches a read past it); a longer password does not match.
    TSXHeader h;
    // A full 128-byte area enciphered under the 128-character password, so deciphering it gives
    // 128 x bytes with no zero among them.
    h.PasswordCheckLength = 128;
    std::memset(h.PasswordCheck, 'x', sizeof h.PasswordCheck);
    EncryptBuffer(h.PasswordCheck, 128, std::string(128, 'x'));
    EXPECT_TRUE(h.CheckPassword(std::string(128, 'x')));
    EXPECT_FALSE(h.CheckPassword(std::string(129, 'x')));
}

TEST_F(PackageFormat, RefusesHeadersThatWouldReadOrWriteOutOfBounds) {
    TStringList texts;
    texts.Add("T");
    // Writes a package whose data area fits its records, plus extra bytes when a case wants the
    // area too long.
    auto build = [&](const std::function<void(TSXHeaderSL&)>& fill, size_t extra = 0) {
        TSXHeaderSL h;
        fill(h);
        return WritePackage(h, texts, static_cast<size_t>(DataSize(h)) + extra);
    };
    // Returns a copy with value written at byte offset at, leaving the original intact for the
    // other cases.
    auto patch = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> value) {
        std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(at));
        return bytes;
    };
    // One stored 3-byte file. Its record starts at offset 6, so Size sits at 6+2+1+1 = 10 and
    // PackedSize 8 bytes later at 18.
    const std::vector<uint8_t> oneFile = build([](TSXHeaderSL& h) { AddFile(h, "a", 0, 3, 3, -1); });
    const std::vector<uint8_t> noFiles = build([](TSXHeaderSL&) {});
    // Patched values are little-endian. FF FF in a 2-byte field is -1, and FF 7F claims 32767
    // files. 00 00 00 10 in the 4-byte folder count at offset 16 of noFiles claims 268435456
    // folders. Both counts are more than the remaining bytes could describe. The built cases break
    // an index or size rule: a folder index past the only folder, a setup INF or temp folder index
    // with nothing to point at, or CipherSize 9 above PackedSize 8.
    struct Refusal {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* detail;
    } cases[] = {
        {"check length 129", patch(noFiles, 2, {129, 0}), "password check length"},
        {"negative check length", patch(noFiles, 2, {0xFF, 0xFF}), "password check length"},
        {"negative file count", patch(noFiles, 4, {0xFF, 0xFF}), "negative file count"},
        {"file count beyond the resource", patch(noFiles, 4, {0xFF, 0x7F}), "larger than the package"},
        {"negative packed size", patch(oneFile, 6 + 1 + 2 + 1 + 8, {0xFF, 0xFF, 0xFF, 0xFF}), "negative size"},
        {"negative size", patch(oneFile, 6 + 1 + 2 + 1, {0xFF, 0xFF, 0xFF, 0xFF}), "negative size"},
        {"folder count beyond the resource",
         patch(noFiles, 6 + 2 + 2 + 2 + 2 + 2, {0x00, 0x00, 0x00, 0x10}), "larger than the package"},
        {"negative folder count", patch(noFiles, 6 + 2 + 2 + 2 + 2 + 2, {0xFF, 0xFF, 0xFF, 0xFF}),
         "negative folder count"},
        {"data area short", std::vector<uint8_t>(oneFile.begin(), oneFile.end() - 1), "data area"},
        {"data area long", build([](TSXHeaderSL& h) { AddFile(h, "a", 0, 3, 3, -1); }, 1), "data area"},
        {"no texts",
         [&] {
             TSXHeaderSL h;
             return WritePackage(h, TStringList(), 0);
         }(),
         "texts block is empty"},
        {"folder index outside the folders",
         build([](TSXHeaderSL& h) {
             h.Folders.Add("C:\\x");
             AddFile(h, "a", 0, 1, 1, 1);
         }),
         "folder index"},
        {"setup INF index outside the files", build([](TSXHeaderSL& h) { h.SetupInfIndex = 0; }), "setup INF index"},
        {"temp folder index outside the folders", build([](TSXHeaderSL& h) { h.TempFolderIndex = 0; }),
         "temporary folder index"},
        {"enciphered data shorter than its plain size",
         build([](TSXHeaderSL& h) {
             h.Flags1 = kFlag1PasswordProtected;
             h.SetPassword("pw");
             AddFile(h, "a", 0, 9, 8, -1);
             h.Files[0]->CipherSize = 9;
         }),
         "packed size"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        // The detail is printed on failure so a refusal for the wrong reason is visible.
        EXPECT_NE(RefusalOf(c.bytes).find(c.detail), std::string::npos) << RefusalOf(c.bytes);
    }
}

// Refused names: empty, parent references, drive-relative and absolute paths, forward slashes,
// empty or dot elements, and a trailing backslash. ReadPackage must refuse each of them again with
// the detail unsafe name. Dots inside a name and blanks are allowed.
TEST_F(PackageFormat, RefusesFileNamesThatLeaveTheirFolder) {
    const char* unsafe[] = {"",      "..\\evil.dll", "a\\..\\..\\b", "../b",    "C:evil", "C:\\Windows\\x",
                            "\\abs", "/abs",         "a\\\\b",       "a\\.\\b", "..",     "dir\\"};
    for (const char* name : unsafe) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsSafeFileName(name));
        TSXHeaderSL h;
        AddFile(h, name, 0, 0, 0, -1);
        TStringList texts;
        texts.Add("T");
        EXPECT_NE(RefusalOf(WritePackage(h, texts, 0)).find("unsafe name"), std::string::npos);
    }
    for (const char* name : {"a.txt", "sub\\a.txt", "..a", "a..b", "x y.z"}) EXPECT_TRUE(IsSafeFileName(name)) << name;
}

TEST_F(PackageFormat, SilentIsKnownBeforeAnyLaterRecordIsRefused) {
    // A silent package refused for a record after its flags still makes the
    // run silent, so the refusal goes to the log instead of a message box.
    const struct {
        const char* label;
        const char* name;
        int32_t size;
    } refused[] = {{"unsafe name", "..\\..\\evil.txt", 1}, {"negative size", "a.txt", -1}};
    TStringList texts;
    texts.Add("T");
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        TSXHeaderSL h;
        h.Flags2 = kFlag2Silent;
        // A size of -1 or an unsafe name in the single record makes ReadPackage refuse only after
        // it has read Flags2.
        AddFile(h, c.name, 0, c.size, 1, -1);
        EXPECT_NE(RefusalOf(WritePackage(h, texts, 1)), "");
        EXPECT_TRUE(Silent);
        Silent = false;
    }
    // A package without the flag leaves a silent run (a command-line switch) silent.
    TSXHeaderSL plain;
    const std::vector<uint8_t> bytes = WritePackage(plain, texts, 0);
    TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Set before reading, to check that Read does not reset Silent to the package's value.
    Silent = true;
    TSXHeaderSL read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_TRUE(Silent);
}

// The cache strings are switched on so the cut points cover them too. Every length from 0 up to
// one short of the whole is tried.
TEST_F(PackageFormat, EveryTruncationIsRefusedAndReadReturnsFalse) {
    TSXHeaderSL h;
    FillEverything(h);
    h.CacheSetup = 1;
    h.CachePath = "p";
    h.CacheKey = "k";
    TStringList texts;
    texts.SetText("A\r\nB");
    const std::vector<uint8_t> bytes = WritePackage(h, texts, static_cast<size_t>(DataSize(h)));
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        // Each shorter prefix must be refused, whether the cut falls in a field, a string or the
        // data area.
        EXPECT_NE(RefusalOf(cut), "") << "length " << length;
    }
    // The header reader alone (as the setup program uses it) answers false.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 20);
    TReadOnlyMemoryStream stream(cut.data(), static_cast<int64_t>(cut.size()));
    TSXHeaderSL read;
    // Read returns false instead of throwing on a stream that ends inside the header.
    EXPECT_FALSE(read.Read(stream));
}

// Each stored form is built the way the writer would build it: compress2 output for compressed
// files, and zero padding to a multiple of 8 before EncryptBuffer for enciphered ones. CipherSize
// keeps the length before padding and PackedSize the length after. DecodeFile must return and
// write exactly the plain text.
TEST_F(PackageFormat, DecodeFileUndoesEachStoredForm) {
    const std::string plain = std::string(5000, 'a') + "tail of the file";
    std::vector<uint8_t> zlib(compressBound(static_cast<uLong>(plain.size())));
    uLongf zlibSize = zlib.size();
    ASSERT_EQ(compress2(zlib.data(), &zlibSize, reinterpret_cast<const Bytef*>(plain.data()),
                        static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    zlib.resize(zlibSize);
    struct Form {
        const char* label;
        bool compressed;
        std::string password;
    } forms[] = {{"stored", false, ""}, {"zlib", true, ""}, {"stored, enciphered", false, "pw"},
                 {"zlib, enciphered", true, "pw"}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.label);
        std::vector<uint8_t> stored = form.compressed ? zlib : std::vector<uint8_t>(plain.begin(), plain.end());
        TFileInfo info;
        info.Compressed = form.compressed ? 1 : 0;
        info.Size = static_cast<int32_t>(plain.size());
        info.CipherSize = static_cast<int32_t>(stored.size());
        if (!form.password.empty()) {
            // Rounds up to whole 8-byte blocks: the 5016 plain bytes stay 5016, while a 61-byte
            // stream would become 64.
            stored.resize((stored.size() + 7) / 8 * 8, 0);
            EncryptBuffer(stored.data(), static_cast<int32_t>(stored.size()), form.password);
        }
        info.PackedSize = static_cast<int32_t>(stored.size());
        TReadOnlyMemoryStream source(stored.data(), static_cast<int64_t>(stored.size()));
        TMemoryStream out;
        EXPECT_EQ(DecodeFile(source, out, form.password, info), static_cast<int64_t>(plain.size()));
        EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), plain);
        if (form.compressed && !form.password.empty()) {
            // Under a wrong password the zlib stream does not decode.
            TReadOnlyMemoryStream again(stored.data(), static_cast<int64_t>(stored.size()));
            TMemoryStream wrong;
            // Deciphering under the wrong key yields bytes zlib rejects, so DecodeFile throws. The
            // test accepts any exception type.
            EXPECT_ANY_THROW(DecodeFile(again, wrong, "px", info));
        }
    }
}

// Strings carry a 2-byte little-endian length, so 65535 is the longest and 65536 throws. The size
// 2 + 5 + 2 + 65535 counts the empty string's length field, abc with its field, and the longest
// string. Reading past the last string throws EReadError.
TEST(PackageStrings, RoundTripAndLimits) {
    TMemoryStream stream;
    WriteString(stream, "");
    WriteString(stream, "abc");
    std::string longest(65535, 'z');
    WriteString(stream, longest);
    EXPECT_THROW(WriteString(stream, std::string(65536, 'z')), Exception);
    ASSERT_EQ(stream.Size(), 2 + 5 + 2 + 65535);
    EXPECT_EQ(stream.Memory()[2], 3);
    EXPECT_EQ(stream.Memory()[3], 0);
    stream.SetPosition(0);
    EXPECT_EQ(ReadString(stream), "");
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(ReadString(stream), "abc");
    EXPECT_EQ(ReadString(stream), longest);
    EXPECT_THROW(ReadString(stream), EReadError);
}

// A length of 10 with only 2 bytes behind it, and a length field cut to one byte, both throw
// EReadError rather than returning partial text.
TEST(PackageStrings, ShortStreamFailsCleanly) {
    const unsigned char truncated[] = {10, 0, 'a', 'b'};
    TReadOnlyMemoryStream stream(truncated, sizeof truncated);
    EXPECT_THROW(ReadString(stream), EReadError);
    const unsigned char halfLength[] = {10};
    TReadOnlyMemoryStream tiny(halfLength, 1);
    EXPECT_THROW(ReadString(tiny), EReadError);
}

// The checksum resource beside the package: its bytes, and what counts as a
// match.
TEST(PackageChecksum, LayoutAndMatches) {
    const std::string text = "123456789";
    const auto* package = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(Crc32(package, text.size()), 0xCBF43926u);  // the CRC-32 check value
    const std::vector<uint8_t> checksum = MakePackageChecksum(package, text.size());
    // The layout is 4 magic bytes, then the package length 9 as a little-endian 32-bit value, then
    // the CRC little-endian, so 0xCBF43926 is stored as 26 39 F4 CB.
    const std::vector<uint8_t> expected = {'S', 'X', 'C', '1', 9, 0, 0, 0, 0x26, 0x39, 0xF4, 0xCB};
    EXPECT_EQ(checksum, expected);

    // A match needs the whole checksum with the same magic, length and CRC. One changed byte, a
    // shorter or longer package, another magic, a cut checksum, or no checksum at all each fail.
    struct Case {
        const char* what;
        std::vector<uint8_t> checksum;
        std::string package;
        bool matches;
    } cases[] = {
        {"as made", checksum, text, true},
        {"one bit of the package", checksum, "123456788", false},
        {"package cut short", checksum, "12345678", false},
        {"package grown", checksum, "1234567890", false},
        {"other magic", {'S', 'X', 'C', '2', 9, 0, 0, 0, 0x26, 0x39, 0xF4, 0xCB}, text, false},
        {"checksum cut short", std::vector<uint8_t>(checksum.begin(), checksum.end() - 1), text, false},
        {"empty checksum", {}, text, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackageMatchesChecksum(c.checksum.data(), c.checksum.size(),
                                         reinterpret_cast<const uint8_t*>(c.package.data()), c.package.size()),
                  c.matches)
            << c.what;
}
