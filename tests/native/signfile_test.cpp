// The signature list: digests of file heads, keys, the database layout, and
// Load/Save with missing, damaged and read-only databases.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "crypt/ovCrypIO.h"
#include "crypt/ovSignFile.h"
#include "tests/support/TempDir.h"

namespace sx {
namespace {

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 16>;

// Reads the file whole; a file that cannot be opened gives an empty vector.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(fs::NativePath(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content, since the stream truncates.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(fs::NativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Byte i is i * 13 + seed modulo 256; seed defaults to 1, so Pattern(10) starts 1, 14, 27.
Bytes Pattern(size_t length, uint8_t seed = 1) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    return bytes;
}

// Forty equal bytes, the size of the header block and of each record's extra field as they are
// compared below.
std::array<uint8_t, 40> Filled(uint8_t value) {
    std::array<uint8_t, 40> bytes;
    bytes.fill(value);
    return bytes;
}

class SignatureListTest : public ::testing::Test {
protected:
    // Digest and size that the list records for a file with these bytes.
    std::pair<Digest, int32_t> SignatureOf(const Bytes& bytes, const std::string& name = "probe.bin") {
        // Each call writes the probe file again, so calls with the default name never see each
        // other's bytes; size starts at -1 so a size left unset would show.
        WriteAll(dir.File(name), bytes);
        TSignatureList list;
        Digest digest{};
        int32_t size = -1;
        list.ComputeSignature(dir.File(name), digest.data(), size);
        return {digest, size};
    }

    std::string database() const { return dir.File(TSignatureList::kDatabaseName); }

    TempDir dir;
};

TEST(SignatureList, SignableFilesAreExeAndDllInAnyCase) {
    struct Case {
        const char* path;
        bool signable;
    };
    // The extension of the last path component must be exe or dll in any case: a trailing .bak, a
    // folder named Apps.exe or a bare exe with no dot do not count.
    const Case cases[] = {
        {"C:\\Apps\\Tool.EXE", true},  {"c:\\apps\\lib.DLL", true},  {"setup.Exe", true},
        {"C:\\Apps\\Tool.exe.bak", false}, {"C:\\Apps\\ctl.ocx", false}, {"C:\\Apps.exe\\readme", false},
        {"C:\\Apps\\exe", false},        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TSignatureList::IsSignableFile(c.path), c.signable) << c.path;
}

TEST_F(SignatureListTest, DigestCoversOnlyTheZeroFilledHead) {
    const Bytes ten = Pattern(10);
    Bytes tenPadded = ten;
    // kHeadSize is 32768, as the padded size below shows; ten bytes padded with zeros up to it
    // hash like the ten bytes alone, while each recorded size stays the file's real length.
    tenPadded.resize(TSignatureList::kHeadSize, 0);
    auto [tenDigest, tenSize] = SignatureOf(ten);
    auto [paddedDigest, paddedSize] = SignatureOf(tenPadded);
    EXPECT_EQ(tenDigest, paddedDigest);
    EXPECT_EQ(tenSize, 10);
    EXPECT_EQ(paddedSize, 32768);

    // Files that differ only after the head share the digest.
    Bytes big = Pattern(40000);
    Bytes bigChangedTail = big;
    // Byte 32768 is the first byte past the head, and the pushed byte lengthens the file, so only
    // the size differs.
    bigChangedTail[32768] ^= 0xFF;
    bigChangedTail.push_back(0);
    auto [bigDigest, bigSize] = SignatureOf(big);
    auto [tailDigest, tailSize] = SignatureOf(bigChangedTail);
    EXPECT_EQ(bigDigest, tailDigest);
    EXPECT_EQ(bigSize, 40000);
    EXPECT_EQ(tailSize, 40001);

    // A change in the first byte of the head reaches the digest.
    Bytes firstChanged = big;
    firstChanged[0] ^= 1;
    EXPECT_NE(SignatureOf(firstChanged).first, bigDigest);
    // Pattern(10) and Pattern(40000) agree on their first ten bytes, so the heads differ only from
    // byte 10 on, where the short file's head is zero-filled (0 against 131).
    EXPECT_NE(tenDigest, bigDigest);
}

TEST_F(SignatureListTest, UnreadableFileGetsTheZeroHeadDigestAndKeepsItsSize) {
    TSignatureList list;
    Digest zeroHead{};
    int32_t size = 1234;
    // A missing file makes ReadFileHead fail and leave size as it was.
    EXPECT_FALSE(list.ReadFileHead(dir.File("missing.exe"), size));
    EXPECT_EQ(size, 1234);
    list.ComputeSignature(dir.File("missing.exe"), zeroHead.data(), size);
    EXPECT_EQ(size, 1234);
    // The digest of an unreadable file equals that of a file of 100 zero bytes, which,
    // zero-filled, is an all-zero head.
    EXPECT_EQ(zeroHead, SignatureOf(Bytes(100, 0)).first);
    // The work buffer holds one head of 32768 bytes.
    EXPECT_EQ(list.WorkBuffer().size(), 32768u);
}

TEST_F(SignatureListTest, AddingTheSameFileInAnotherCaseRefreshesOneLowerCaseRecord) {
    std::string file = dir.File("Tool.EXE");
    WriteAll(file, Pattern(100));
    TSignatureList list;
    // The key is stored in lower case; flags and the last extra byte are set by hand to see
    // whether a refresh keeps them.
    ASSERT_TRUE(list.AddFile(file));
    list.Record(0)->flags = 7;
    list.Record(0)->extra[39] = 0x55;

    WriteAll(file, Pattern(50000, 9));
    std::string upper = UpperCase(file);
    // Same file with the key given in upper case: the lowered key matches the existing record, so
    // size and digest are refreshed from the 50000-byte file while flags and extra survive.
    ASSERT_TRUE(list.AddOrUpdate(file, upper));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], LowerCase(file));
    const TSignedFile* record = list.Record(0);
    EXPECT_EQ(record->size, 50000);
    EXPECT_EQ(record->digest, SignatureOf(Pattern(50000, 9)).first);
    EXPECT_EQ(record->flags, 7);
    EXPECT_EQ(record->extra[39], 0x55);

    EXPECT_FALSE(list.AddFile(dir.File("gone.dll")));
    // AddFile returns false and adds nothing for a path that is missing or names a folder.
    EXPECT_FALSE(list.AddFile(dir.Path()));  // a folder is not a file
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(SignatureListTest, DatabaseLayoutIsExact) {
    WriteAll(dir.File("a.exe"), Pattern(10));
    TSignatureList list;
    // No database yet: Load returns false but still sets DatabasePath to the folder's database
    // file.
    EXPECT_FALSE(list.Load(dir.Path()));
    EXPECT_EQ(list.DatabasePath(), database());
    // The bytes come from a.exe, but the key stored is the second argument, lowered.
    ASSERT_TRUE(list.AddOrUpdate(dir.File("a.exe"), "C:\\Apps\\A.exe"));
    list.Record(0)->flags = 0x81;
    for (int i = 0; i < 40; ++i) list.Record(0)->extra[i] = static_cast<uint8_t>(100 + i);
    for (int i = 0; i < 40; ++i) list.HeaderBlock()[i] = static_cast<uint8_t>(200 + i);
    list.Save("");

    // Read it back field by field as the layout says.
    Bytes file = ReadAll(database());
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes(4, 0));  // empty header section
    TCryptedFile crypted(database(), "Hq7Lz2RwX9bM4tVc");
    crypted.Open();
    crypted.SelectDataSection();
    const std::string key = "c:\\apps\\a.exe";
    // For the 13-character key c:\apps\a.exe: 40 header block + 4 count + 4 length + 13 key + 4
    // size + 16 digest + 1 flags + 40 extra = 122 bytes.
    EXPECT_EQ(crypted.DataLength(), 40 + 4 + (4 + static_cast<int32_t>(key.size())) + 4 + 16 + 1 + 40);
    Bytes header(40);
    crypted.Read(header.data(), 40);
    EXPECT_EQ(header[0], 200);
    EXPECT_EQ(header[39], 239);
    // One record; its key follows as a length-prefixed string.
    EXPECT_EQ(crypted.ReadInteger(), 1);
    EXPECT_EQ(crypted.ReadSizedString(), key);
    // The recorded size is a.exe's 10 bytes, followed by the 16-byte digest of its head.
    EXPECT_EQ(crypted.ReadInteger(), 10);
    Digest digest;
    crypted.Read(digest.data(), 16);
    EXPECT_EQ(digest, SignatureOf(Pattern(10)).first);
    EXPECT_EQ(crypted.ReadByte(), 0x81);
    Bytes extra(40);
    crypted.Read(extra.data(), 40);
    EXPECT_EQ(extra[0], 100);
    EXPECT_EQ(extra[39], 139);
}

TEST_F(SignatureListTest, LoadedRecordsAndHeaderBlockAreCarriedThroughASave) {
    WriteAll(dir.File("a.exe"), Pattern(10));
    WriteAll(dir.File("b.dll"), Pattern(70000));
    {
        // First run: both files added, the second record and the header block marked by hand.
        TSignatureList list;
        list.Load(dir.Path());
        list.AddFile(dir.File("a.exe"));
        list.AddFile(dir.File("b.dll"));
        list.Record(1)->flags = 3;
        list.Record(1)->extra.fill(0xEE);
        list.HeaderBlock().fill(0x11);
        list.Save("");
    }
    // b.dll shrinks from 70000 to 20 bytes between the runs, so its record must change at the
    // second save.
    WriteAll(dir.File("b.dll"), Pattern(20));
    {
        TSignatureList list;
        ASSERT_TRUE(list.Load(dir.Path()));
        ASSERT_EQ(list.Count(), 2);
        list.AddFile(dir.File("b.dll"));  // refreshes the record in place
        list.Save("");
    }
    TSignatureList list;
    ASSERT_TRUE(list.Load(dir.Path()));
    ASSERT_EQ(list.Count(), 2);
    // Loaded records keep their order and are written back; a.exe was not added in the second run
    // yet is still there.
    EXPECT_EQ(list[0], LowerCase(dir.File("a.exe")));
    EXPECT_EQ(list[1], LowerCase(dir.File("b.dll")));
    EXPECT_EQ(list.Record(0)->size, 10);
    EXPECT_EQ(list.Record(1)->size, 20);
    EXPECT_EQ(list.Record(1)->digest, SignatureOf(Pattern(20)).first);
    // The refresh kept flags and extra, and the header block survived both saves.
    EXPECT_EQ(list.Record(1)->flags, 3);
    EXPECT_EQ(list.Record(1)->extra, Filled(0xEE));
    EXPECT_EQ(list.HeaderBlock()[0], 0x11);
    EXPECT_EQ(list.HeaderBlock()[39], 0x11);
    // The database could be read, so nothing was moved aside.
    EXPECT_TRUE(list.BackupPath().empty());
}

TEST_F(SignatureListTest, NoDatabaseGivesFalseAndSaveWritesOnlyTheNewRecords) {
    WriteAll(dir.File("new.exe"), Pattern(5));
    TSignatureList list;
    list.HeaderBlock().fill(9);  // Load starts from a zero header block
    EXPECT_FALSE(list.Load(dir.Path()));
    list.AddFile(dir.File("new.exe"));
    list.Save("");
    TSignatureList check;
    ASSERT_TRUE(check.Load(dir.Path()));
    ASSERT_EQ(check.Count(), 1);
    // The header block and a new record's flags and extra are zero when nothing sets them.
    EXPECT_EQ(check.HeaderBlock(), Filled(0));
    EXPECT_EQ(check.Record(0)->flags, 0);
    EXPECT_EQ(check.Record(0)->extra, Filled(0));
}

TEST_F(SignatureListTest, PathExpanderGivesTheDefaultFolder) {
    std::vector<std::string> asked;
    // The expander receives the placeholder text and returns the folder to use.
    TSignatureList list([&](const std::string& text) {
        asked.push_back(text);
        return dir.Path();
    });
    // An empty folder makes Load ask the expander exactly once, for <SystemDir>.
    EXPECT_FALSE(list.Load(""));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "<SystemDir>");
    EXPECT_EQ(list.DatabasePath(), database());
    // Save with an empty path writes to the DatabasePath that the expanded folder gave.
    list.Save("");
    EXPECT_TRUE(fs::FileExists(database()));
}

// A database that could not be read is kept beside the new one, byte for
// byte, so its records are not lost.
TEST_F(SignatureListTest, SaveAfterAFailedLoadKeepsTheUnreadDatabase) {
    WriteAll(dir.File("x.exe"), Pattern(10));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // Three ways Load can fail: a database sealed with another password, bytes that are no
    // encrypted file, and an empty file.
    const Case cases[] = {
        {"wrong password",
         [](const std::string& path) {
             // A well-formed encrypted file, but under another password, with 44 zero bytes of
             // data.
             TCryptedFile file(path, "another password");
             file.Create();
             file.SelectDataSection();
             file.Write(Bytes(44, 0).data(), 44);
             file.Close();
         }},
        {"damaged", [](const std::string& path) { WriteAll(path, Pattern(61)); }},
        {"empty", [](const std::string& path) { WriteAll(path, Bytes()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        std::string path = folder.File(TSignatureList::kDatabaseName);
        c.make(path);
        const Bytes old = ReadAll(path);
        TSignatureList list;
        // Each case fails to load, yet the list can still be saved.
        EXPECT_FALSE(list.Load(folder.Path()));
        list.AddFile(dir.File("x.exe"));
        list.Save("");
        // The unread file is moved aside to path plus .bak, and the new database holds only x.exe.
        EXPECT_EQ(list.BackupPath(), path + ".bak");
        EXPECT_EQ(ReadAll(path + ".bak"), old);
        TSignatureList check;
        ASSERT_TRUE(check.Load(folder.Path()));
        EXPECT_EQ(check.Count(), 1);

        // A second failure does not overwrite the first backup.
        c.make(path);
        EXPECT_FALSE(list.Load(folder.Path()));
        list.Save("");
        // With .bak taken, the next backup name is .bak2.
        EXPECT_EQ(list.BackupPath(), path + ".bak2");
        EXPECT_EQ(ReadAll(path + ".bak"), old);
    }
}

TEST_F(SignatureListTest, RecordsReadBeforeDamageStayInTheList) {
    WriteAll(dir.File("a.exe"), Pattern(10));
    WriteAll(dir.File("b.exe"), Pattern(11));
    {
        TSignatureList list;
        list.Load(dir.Path());
        list.AddFile(dir.File("a.exe"));
        list.AddFile(dir.File("b.exe"));
        list.Save("");
    }
    // Rewrite the database with the record count raised to 3.
    Bytes plain;
    {
        // Decrypts the whole data section with the list's own password so it can be patched.
        TCryptedFile file(database(), TSignatureList::kPassword);
        file.Open();
        file.SelectDataSection();
        plain.resize(static_cast<size_t>(file.DataLength()));
        file.Read(plain.data(), file.DataLength());
    }
    // The record count sits at offset 40, right after the 40-byte header block; raising it from 2
    // to 3 makes Load run out of data on a third record.
    plain[40] = 3;
    {
        TCryptedFile file(database(), TSignatureList::kPassword);
        file.Create();
        file.SelectDataSection();
        file.Write(plain.data(), static_cast<int32_t>(plain.size()));
    }
    TSignatureList list;
    // Load reports the failure but keeps the two records it read before the data ran out.
    EXPECT_FALSE(list.Load(dir.Path()));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Record(1)->size, 11);
}

TEST_F(SignatureListTest, ReadOnlyDatabaseIsLoadedAndStaysReadOnly) {
    WriteAll(dir.File("a.exe"), Pattern(10));
    {
        TSignatureList list;
        list.Load(dir.Path());
        list.AddFile(dir.File("a.exe"));
        list.Save("");
    }
    // Load must read a read-only database without changing its attribute.
    ASSERT_TRUE(fs::SetAttributes(database(), fs::kAttrReadOnly));
    TSignatureList list;
    EXPECT_TRUE(list.Load(dir.Path()));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_NE(fs::GetAttributes(database()) & fs::kAttrReadOnly, 0u);
    WriteAll(dir.File("b.exe"), Pattern(10));
    list.AddFile(dir.File("b.exe"));
    // Saving over the read-only database succeeds, keeps the attribute and needs no backup.
    list.Save("");
    EXPECT_NE(fs::GetAttributes(database()) & fs::kAttrReadOnly, 0u);
    EXPECT_TRUE(list.BackupPath().empty());
    TSignatureList check;
    EXPECT_TRUE(check.Load(dir.Path()));
    EXPECT_EQ(check.Count(), 2);
    fs::SetAttributes(database(), fs::kAttrNormal);
}

}  // namespace
}  // namespace sx
