// Files that are replaced in one step: what a disk that fills up at any byte
// of the new file leaves behind (the old file, whole, and no temporary file),
// and what a completed replacement carries over.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/FileSystem.h"
#include "base/ReplacementFile.h"
#include "crypt/ovCrypIO.h"
#include "crypt/ovSignFile.h"
#include "install/ovUtils.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace sx {
namespace {

// Ends a simulated full disk however the test leaves its scope.
struct FullDiskAfter {
    // The constructor lets the given number of bytes reach the disk before writes fail, as the
    // room loop below uses it; the destructor passes -1, which also runs when an assertion returns
    // early.
    explicit FullDiskAfter(int64_t bytes) { fs::SimulateFullDisk(bytes); }
    ~FullDiskAfter() { fs::SimulateFullDisk(-1); }
};

// The temporary name the tests expect beside target: the target name, ".~", the process ID and
// ".tmp", so with ID 1234 setup.log gets setup.log.~1234.tmp.
std::string TempNameOf(const std::string& target) {
    return target + ".~" + std::to_string(fs::ProcessId()) + ".tmp";
}

// Byte i is i * 7 + seed modulo 256, so seed 1 gives 1, 8, 15, and seed 2 differs from seed 1 at
// every byte.
Bytes Pattern(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// One kind of file that the setup rewrites.
struct Rewrite {
    const char* what;
    // Writes the old file at path (with the disk not full).
    std::function<void(const std::string& folder, const std::string& path)> writeOld;
    // Writes the new file at path; raises when the disk is full.
    std::function<void(const std::string& folder, const std::string& path)> writeNew;
    // Checks a completed new file.
    std::function<void(const std::string& folder, const std::string& path)> checkNew;
};

// Loads whatever database folder holds and ignores whether that worked, adds each named program
// under folder, and saves to the default path; so an unreadable old database is still saved over.
void SaveDatabase(const std::string& folder, const std::vector<std::string>& programs) {
    TSignatureList list;
    list.Load(folder);
    for (const std::string& program : programs) list.AddFile(folder + program);
    list.Save("");
}

// Each entry gives an old file, a new one written over it and a check; the first two both rewrite
// the signature database and differ only in whether the old one can be read.
const Rewrite kRewrites[] = {
    {"signature database",
     [](const std::string& folder, const std::string&) {
         WriteAll(folder + "one.exe", Pattern(100, 1));
         WriteAll(folder + "two.dll", Pattern(40000, 2));
         WriteAll(folder + "three.exe", Pattern(5, 3));
         // The old database holds two records; writeNew loads them and adds three.exe, so a
         // completed rewrite has three records with three.exe last.
         SaveDatabase(folder, {"one.exe", "two.dll"});
     },
     [](const std::string& folder, const std::string&) { SaveDatabase(folder, {"three.exe"}); },
     [](const std::string& folder, const std::string&) {
         TSignatureList list;
         ASSERT_TRUE(list.Load(folder));
         ASSERT_EQ(list.Count(), 3);
         EXPECT_EQ(list[2], LowerCase(folder + "three.exe"));
     }},
    {"database that could not be read",
     [](const std::string& folder, const std::string& path) {
         WriteAll(folder + "one.exe", Pattern(100, 1));
         WriteAll(path, Pattern(333, 9));  // damaged: Save moves it aside first
     },
     [](const std::string& folder, const std::string&) { SaveDatabase(folder, {"one.exe"}); },
     [](const std::string& folder, const std::string& path) {
         EXPECT_EQ(ReadAll(path + ".bak"), Pattern(333, 9));
         TSignatureList list;
         ASSERT_TRUE(list.Load(folder));
         // The damaged database yields no records, so only one.exe is listed.
         EXPECT_EQ(list.Count(), 1);
     }},
    {"log",
     [](const std::string&, const std::string& path) { WriteTextFile(std::string(700, 'o'), path); },
     [](const std::string&, const std::string& path) { WriteTextFile(std::string(300, 'n'), path); },
     [](const std::string&, const std::string& path) { EXPECT_EQ(ReadWholeFile(path), std::string(300, 'n')); }},
};

std::string TargetOf(const TempDir& dir, const Rewrite& rewrite) {
    // The log case writes setup.log; both database cases write the list's database file, chosen by
    // comparing the what text.
    return std::string(rewrite.what) == "log" ? dir.File("setup.log") : dir.File(TSignatureList::kDatabaseName);
}

// The size of the new file: written once on a disk with room.
int64_t NewFileSize(const Rewrite& rewrite) {
    TempDir dir;
    const std::string path = TargetOf(dir, rewrite);
    // The old file is written first because the new database carries the old records, so its size
    // depends on them.
    rewrite.writeOld(dir.Path(), path);
    rewrite.writeNew(dir.Path(), path);
    return static_cast<int64_t>(ReadAll(path).size());
}

TEST(FullDisk, OldFileStaysWholeWhenTheDiskFillsAtAnyByteOfTheNewOne) {
    for (const Rewrite& rewrite : kRewrites) {
        SCOPED_TRACE(rewrite.what);
        TempDir dir;
        const std::string path = TargetOf(dir, rewrite);
        rewrite.writeOld(dir.Path(), path);
        const Bytes old = ReadAll(path);
        // Measured in a folder of its own, so dir still holds only the old file when the room loop
        // starts.
        const int64_t size = NewFileSize(rewrite);
        ASSERT_GT(size, 0);
        // room runs 0, 1, …, size - 1, so each byte of the new file is, in one attempt, the first
        // byte that cannot be written.
        for (int64_t room = 0; room < size; ++room) {
            {
                // The inner scope ends the full disk before the checks, so reading the old file
                // back never meets the limit.
                FullDiskAfter full(room);
                EXPECT_ANY_THROW(rewrite.writeNew(dir.Path(), path)) << "room for " << room << " bytes";
            }
            ASSERT_EQ(ReadAll(path), old) << "room for " << room << " bytes";
            // Checked after every attempt: a failed write must remove its temporary file, not only
            // leave the target alone.
            ASSERT_FALSE(fs::FileExists(TempNameOf(path))) << "room for " << room << " bytes";
            // No backup either, even for the unreadable database, whose completed save does leave
            // path plus .bak.
            ASSERT_FALSE(fs::FileExists(path + ".bak")) << "room for " << room << " bytes";
        }
        {
            // The first room outside the loop must succeed, so the failure bound found by the loop
            // is exact.
            FullDiskAfter full(size);  // exactly enough
            rewrite.writeNew(dir.Path(), path);
        }
        rewrite.checkNew(dir.Path(), path);
        EXPECT_FALSE(fs::FileExists(TempNameOf(path)));
    }
}

TEST(ReplacementFile, TargetChangesOnlyAtCommit) {
    TempDir dir;
    const std::string target = dir.File("file.txt");
    WriteWholeFile(target, "old");
    {
        TReplacementFile file(target);
        file.WriteBuffer("new", 3);
        EXPECT_EQ(ReadWholeFile(target), "old");
        EXPECT_EQ(ReadWholeFile(file.TempPath()), "new");
    }  // not committed: dropped
    EXPECT_EQ(ReadWholeFile(target), "old");
    // Destroying an uncommitted replacement deletes its temporary file as well as leaving the
    // target alone.
    EXPECT_FALSE(fs::FileExists(TempNameOf(target)));

    TReplacementFile file(target);
    file.WriteBuffer("newer", 5);
    file.Commit();
    EXPECT_EQ(ReadWholeFile(target), "newer");
    EXPECT_FALSE(fs::FileExists(file.TempPath()));
    EXPECT_THROW(file.Commit(), EWriteError);  // once only
}

TEST(ReplacementFile, FileFilledByNameAfterTheStreamIsClosedIsCommitted) {
    TempDir dir;
    const std::string target = dir.File("by-name.ini");
    TReplacementFile file(target);
    // After CloseStream the object writes nothing itself but still owns the temporary path, which
    // other code can fill by name before Commit.
    file.CloseStream();
    EXPECT_THROW(file.WriteBuffer("x", 1), EWriteError);
    WriteWholeFile(file.TempPath(), "[General]\r\n");
    file.Commit();
    EXPECT_EQ(ReadWholeFile(target), "[General]\r\n");
}

TEST(ReplacementFile, ReadOnlyTargetIsReplacedAndStaysReadOnly) {
    TempDir dir;
    const std::string target = dir.File("readonly.log");
    WriteWholeFile(target, "old text, longer than the new one");
    ASSERT_TRUE(fs::SetAttributes(target, fs::kAttrReadOnly));
    // The new text is shorter than the old, so reading back exactly "new" shows that no tail of
    // the old text survived the replacement.
    WriteTextFile("new", target);
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_NE(fs::GetAttributes(target) & fs::kAttrReadOnly, 0u);
    fs::SetAttributes(target, fs::kAttrNormal);
}

TEST(ReplacementFile, FolderThatDoesNotExistFailsBeforeAnythingIsWritten) {
    TempDir dir;
    // The subfolder missing does not exist, so nothing can be created beside the target.
    const std::string target = dir.File("missing\\file.txt");
    EXPECT_THROW(TReplacementFile file(target), EFileError);
    fs::OpenFailure why = fs::OpenFailure::None;
    // TryCreate reports the same failure without throwing: a null result, with the reason written
    // to why, here Other.
    EXPECT_EQ(TReplacementFile::TryCreate(target, &why), nullptr);
    EXPECT_EQ(why, fs::OpenFailure::Other);
}

}  // namespace
}  // namespace sx
