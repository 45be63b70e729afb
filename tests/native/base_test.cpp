// Streams and string lists of the base layer.
#include <gtest/gtest.h>

#include <cstring>

#include "base/Stream.h"
#include "base/StringList.h"
#include "tests/support/TempDir.h"

using namespace sx;

// Read returns fewer bytes or 0 at the end without throwing, while negative counts, negative
// positions and an unknown origin throw.
TEST(MemoryStream, WriteSeekReadAndBounds) {
    TMemoryStream stream;
    EXPECT_EQ(stream.Write("hello world", 11), 11);
    EXPECT_EQ(stream.Size(), 11);
    // Five before the end of 11 bytes gives the returned position 6.
    EXPECT_EQ(stream.Seek(-5, kFromEnd), 6);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, 16), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_THROW(stream.Seek(-1, kFromBeginning), Exception);
    EXPECT_THROW(stream.Seek(0, 3), Exception);
    EXPECT_THROW(stream.Read(buffer, -1), Exception);
    EXPECT_THROW(stream.Write(buffer, -1), Exception);
    stream.SetPosition(0);
    // ReadBuffer demands the full count: 12 from an 11-byte stream throws EReadError where Read
    // would return 11.
    EXPECT_THROW(stream.ReadBuffer(buffer, 12), EReadError);
}

// Writing at position 4 of an empty stream fills bytes 0 to 3 with zeros and makes the size 5.
TEST(MemoryStream, WritePastEndFillsWithZeros) {
    TMemoryStream stream;
    stream.Seek(4, kFromBeginning);
    stream.WriteBuffer("x", 1);
    ASSERT_EQ(stream.Size(), 5);
    EXPECT_EQ(std::memcmp(stream.Memory(), "\0\0\0\0x", 5), 0);
}

TEST(ReadOnlyMemoryStream, ReadsViewAndRefusesWrites) {
    const char data[] = "abcdef";
    TReadOnlyMemoryStream stream(data, 6);
    char buffer[4] = {};
    stream.Seek(2, kFromBeginning);
    stream.ReadBuffer(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    EXPECT_THROW(stream.Write("x", 1), EWriteError);
    // Only 6 bytes of "abcdef" are viewed, without its terminator; a null pointer with a nonzero
    // size throws.
    EXPECT_THROW(TReadOnlyMemoryStream(nullptr, 5), Exception);
}

TEST(FileStream, CreateWriteReopenRead) {
    TempDir dir;
    std::string path = dir.File("data.bin");
    {
        TFileStream out(path, fs::OpenMode::Create);
        out.WriteBuffer("0123456789", 10);
    }
    TFileStream in(path, fs::OpenMode::Read);
    EXPECT_EQ(in.Size(), 10);
    in.Seek(7, kFromBeginning);
    char buffer[8] = {};
    // From position 7 of 10 bytes only 3 remain, so Read returns 3 and not 8.
    EXPECT_EQ(in.Read(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_THROW(TFileStream(dir.File("missing.bin"), fs::OpenMode::Read), EFileError);
}

TEST(FileStream, CopyFromWholeSource) {
    TMemoryStream source;
    std::string big(200000, 'q');
    source.WriteBuffer(big.data(), static_cast<int32_t>(big.size()));
    TMemoryStream copy;
    // The source position is at its end after the write, yet count 0 copies all 200000 bytes, so
    // the copy starts from the beginning.
    EXPECT_EQ(copy.CopyFrom(source, 0), 200000);
    EXPECT_EQ(copy.Bytes(), source.Bytes());
}

TEST(StringList, TextSplitsAtEveryLineBreakKind) {
    TStringList list;
    // Splits at CR LF, LF and CR alike; the trailing break adds no empty item, so four items, and
    // Text ends every item with CR LF.
    list.SetText("a\r\nb\nc\rd\r\n");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[3], "d");
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
    list.SetText("\r\n\r\nx");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "");
}

TEST(StringList, IndexOfAndNamesIgnoreCase) {
    TStringList list;
    list.Add("Path=C:\\A=B");
    list.Add("[Section]");
    list.Add("plain");
    EXPECT_EQ(list.IndexOf("[SECTION]"), 1);
    EXPECT_EQ(list.IndexOf("missing"), -1);
    // Splits at the first '=', so the value keeps the later "=B".
    EXPECT_EQ(list.Values("PATH"), "C:\\A=B");
    EXPECT_EQ(list.Names(2), "");
    list.SetValue("path", "D:\\");
    EXPECT_EQ(list[0], "path=D:\\");
    // Setting a missing name appends a line; setting an empty value removes it, bringing the count
    // back to 3.
    list.SetValue("New", "1");
    EXPECT_EQ(list.Count(), 4);
    list.SetValue("new", "");
    EXPECT_EQ(list.Count(), 3);
}

TEST(StringList, ObjectsAndBounds) {
    struct Tagged : TObject {
        explicit Tagged(int v) : value(v) {}
        int value;
    };
    TStringList list;
    list.AddObject("one", std::make_shared<Tagged>(1));
    list.Insert(0, "zero");
    EXPECT_EQ(list.Objects(0), nullptr);
    ASSERT_NE(list.Objects(1), nullptr);
    EXPECT_EQ(static_cast<Tagged*>(list.Objects(1))->value, 1);
    // Index 2 equals the count of 2 and throws; Insert at 5 is beyond the end.
    EXPECT_THROW(list[2], Exception);
    EXPECT_THROW(list.Insert(5, "x"), Exception);
    EXPECT_THROW(list.Delete(-1), Exception);
}

TEST(StringList, SaveAndLoadFile) {
    TempDir dir;
    TStringList list;
    list.Add("first");
    list.Add("second");
    list.SaveToFile(dir.File("list.txt"));
    TStringList loaded;
    loaded.LoadFromFile(dir.File("list.txt"));
    EXPECT_EQ(loaded.Text(), list.Text());
}

TEST(FileStream, CreateNewRefusesAnExistingFile) {
    TempDir dir;
    std::string path = dir.File("new.bin");
    // TryOpen returns null instead of throwing; CreateNew fails when the file already exists, and
    // Create fails in a missing folder.
    auto created = TFileStream::TryOpen(path, fs::OpenMode::CreateNew);
    ASSERT_NE(created, nullptr);
    created->WriteBuffer("abc", 3);
    created.reset();
    EXPECT_EQ(TFileStream::TryOpen(path, fs::OpenMode::CreateNew), nullptr);
    auto reopened = TFileStream::TryOpen(path, fs::OpenMode::Read);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->Size(), 3);
    EXPECT_EQ(TFileStream::TryOpen(dir.File("missing\\x.bin"), fs::OpenMode::Create), nullptr);
}

TEST(Platform, ProgramPathNamesTheRunningProgram) {
    const std::string path = fs::ProgramPath();
    EXPECT_TRUE(fs::FileExists(path)) << path;
    EXPECT_NE(LowerCase(path).find("sxcore_tests"), std::string::npos) << path;
}
