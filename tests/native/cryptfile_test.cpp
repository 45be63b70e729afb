// The encrypted file: byte layout, round trips, the open/create/select/read/
// write/close rules, attributes and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "crypt/ovCrypIO.h"
#include "storage/ovBlowFish.h"
#include "tests/support/TempDir.h"

namespace sx {
namespace {

using Bytes = std::vector<uint8_t>;

// A missing file gives an empty vector, because the failed stream makes both iterators equal.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(fs::NativePath(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so an empty vector leaves a zero-length file.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(fs::NativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t LE32(const Bytes& bytes, size_t at) {
    // The last byte is cast before the shift by 24 so that bit 31 is set in unsigned arithmetic
    // rather than in a promoted int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void PutLE32(Bytes& bytes, uint32_t value) {
    // Appends the low byte first (little-endian), the inverse of LE32.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Pattern(size_t length) {
    Bytes bytes(length);
    // Byte i is i × 7 + 3 modulo 256, so the data starts 3, 10, 17.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// Builds a file by hand: H = 0, then the given plain data section enciphered
// as one CBC chain from a zero chaining value.
Bytes BuildFile(Bytes plainSection, const std::string& password) {
    // Enciphers the section as one CBC chain on a freshly keyed object, the same chain that
    // DecryptBuffer undoes in the layout test.
    TBlowfish cipher;
    cipher.SetKey(password);
    cipher.Encrypt(plainSection.data(), static_cast<int32_t>(plainSection.size()));
    Bytes file(4 + plainSection.size(), 0);  // H = 0, then the section
    std::copy(plainSection.begin(), plainSection.end(), file.begin() + 4);
    return file;
}

// The plain data section of a well-formed file: data, padding, password
// block and a length field that may lie.
Bytes PlainSection(const Bytes& data, const std::string& password, uint32_t storedLength) {
    Bytes section = data;
    // Pads so that data, padding and the 20 trailing bytes (16-byte password block plus 4-byte
    // length) fill whole blocks. L = 0 gives (8 - 4) % 8 = 4, L = 4 gives 0, and L = 5 gives 7.
    section.resize(section.size() + (8 - (data.size() + 20) % 8) % 8, 0);
    uint8_t block[16];
    PasswordToKeyBlock(password, block);
    section.insert(section.end(), block, block + 16);
    // Damaged files are built by storing a length that differs from data.size().
    PutLE32(section, storedLength);
    return section;
}

std::string Message(const std::string& path, const char* what) { return "Encrypted file: " + path + ". " + what; }

// Runs action and returns the message of the ECryptedFileError subclass E it
// must raise.
template <class E>
std::string Raised(const std::function<void()>& action) {
    // A wrong exception type or no exception becomes a returned string, so EXPECT_EQ reports what
    // happened instead of the test aborting. E is caught before std::exception, so the more
    // specific handler wins.
    try {
        action();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("wrong exception: ") + error.what();
    }
    return "nothing raised";
}

constexpr char kPassword[] = "secret";

class CryptedFileTest : public ::testing::Test {
protected:
    // Runs the full writing order: Create, SelectDataSection, Write, Close.
    void WriteData(const Bytes& data, const std::string& password = kPassword) {
        TCryptedFile file(path, password);
        file.Create();
        file.SelectDataSection();
        file.Write(data.data(), static_cast<int32_t>(data.size()));
        file.Close();
    }

    TempDir dir;
    std::string path = dir.File("data.bin");
};

TEST_F(CryptedFileTest, LayoutOfTheWrittenFileForDataLengthsAroundTheBlockSize) {
    struct Case {
        size_t length;
        size_t padding;
    };
    // L = 0 gives the 28-byte file, L = 4 needs no padding.
    const Case cases[] = {{0, 4}, {1, 3}, {4, 0}, {5, 7}, {11, 1}, {12, 0}, {4093, 7}, {5000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes data = Pattern(c.length);
        WriteData(data);
        Bytes file = ReadAll(path);
        ASSERT_EQ(file.size(), 4 + c.length + c.padding + 20);
        EXPECT_EQ(LE32(file, 0), 0u);  // empty header section

        // Everything after the 4-byte header length is one chain that DecryptBuffer can undo with
        // the password alone.
        Bytes section(file.begin() + 4, file.end());
        DecryptBuffer(section.data(), static_cast<int32_t>(section.size()), kPassword);
        EXPECT_EQ(Bytes(section.begin(), section.begin() + c.length), data);
        EXPECT_EQ(Bytes(section.begin() + c.length, section.begin() + c.length + c.padding), Bytes(c.padding, 0));
        // The 16 bytes before the length field hold "secret" followed by ten zeros.
        EXPECT_EQ(Bytes(section.end() - 20, section.end() - 4), Bytes({'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(LE32(section, section.size() - 4), c.length);
    }
    EXPECT_EQ(TCryptedFile::PaddingFor(0), 4);
    EXPECT_EQ(TCryptedFile::PaddingFor(4), 0);
}

TEST_F(CryptedFileTest, PasswordBlockHoldsTheFirstSixteenBytesOfALongPassword) {
    const std::string password = "0123456789abcdefXYZ";
    WriteData(Bytes(), password);
    Bytes file = ReadAll(path);
    // The size is 4 + 0 data + 4 padding + 20.
    ASSERT_EQ(file.size(), 28u);
    Bytes section(file.begin() + 4, file.end());
    DecryptBuffer(section.data(), 24, password);
    // The password block starts after the 4 padding bytes and holds only the first 16 characters.
    EXPECT_EQ(std::string(section.begin() + 4, section.begin() + 20), "0123456789abcdef");
}

TEST_F(CryptedFileTest, TypedValuesRoundTripAndReadingPastTheEndFails) {
    const std::string longText(70000, 'x');
    {
        TCryptedFile file(path, kPassword);
        file.Create();
        file.SelectDataSection();
        file.WriteByte(0xA5);
        file.WriteInteger(-2);
        file.WriteSizedString("C:\\apps\\tool.exe");
        file.WriteSizedString("");
        file.WriteSizedString(longText);
        file.Write("raw", 3);
        // A sized string is a 4-byte length followed by its characters, so "C:\apps\tool.exe"
        // takes 4 + 16 bytes. The 70000-character text shows the length is not limited to 16 bits.
        EXPECT_EQ(file.Position(), 1 + 4 + 4 + 16 + 4 + 4 + 70000 + 3);
    }  // the destructor writes the file

    TCryptedFile file(path, kPassword);
    file.Open();
    file.SelectDataSection();
    EXPECT_EQ(file.DataLength(), 1 + 4 + 4 + 16 + 4 + 4 + 70000 + 3);
    EXPECT_EQ(file.ReadByte(), 0xA5);
    EXPECT_EQ(file.ReadInteger(), -2);
    EXPECT_EQ(file.ReadSizedString(), "C:\\apps\\tool.exe");
    EXPECT_EQ(file.ReadSizedString(), "");
    EXPECT_EQ(file.ReadSizedString(), longText);
    char raw[3];
    file.Read(raw, 2);
    // Asking for 2 bytes when 1 remains fails, and the failure leaves the file closed.
    EXPECT_EQ(Raised<ECryptedFileReadError>([&] { file.Read(raw, 2); }), Message(path, "Read error"));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(CryptedFileTest, ASizedStringLongerThanTheRestIsRefusedBeforeAllocating) {
    Bytes data;
    // The length prefix claims about two billion bytes, but only 1 byte follows.
    PutLE32(data, 0x7FFFFFF0u);
    data.push_back('a');
    WriteData(data);
    TCryptedFile file(path, kPassword);
    file.Open();
    file.SelectDataSection();
    EXPECT_EQ(Raised<ECryptedFileReadError>([&] { file.ReadSizedString(); }), Message(path, "Read error"));
}

TEST_F(CryptedFileTest, HeaderSectionIsStoredPlainBeforeTheDataSection) {
    {
        TCryptedFile file(path, kPassword);
        file.Create();
        file.SelectHeaderSection();
        file.Write("HDR", 3);
        file.SelectDataSection();
        file.WriteInteger(42);
        file.Close();
    }
    Bytes bytes = ReadAll(path);
    // 4 bytes of header length, the 3 header bytes, and a 24-byte data section (4 + 0 padding +
    // 20).
    ASSERT_EQ(bytes.size(), 4 + 3 + 24u);
    EXPECT_EQ(LE32(bytes, 0), 3u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 7), "HDR");

    TCryptedFile file(path, kPassword);
    file.Open();
    file.SelectHeaderSection();
    char header[4] = {};
    file.Read(header, 3);
    EXPECT_STREQ(header, "HDR");
    file.SelectDataSection();
    EXPECT_EQ(file.ReadInteger(), 42);
    file.SelectHeaderSection();
    // Selecting the header again after its 3 bytes were read, then reading a byte, gives a read
    // error.
    EXPECT_EQ(Raised<ECryptedFileReadError>([&] { file.ReadByte(); }), Message(path, "Read error"));
}

TEST_F(CryptedFileTest, WrongPasswordFailsAtSelectNotAtOpen) {
    WriteData(Pattern(100));
    // "Secret" differs from the stored password only in case, and that is enough to fail.
    TCryptedFile file(path, "Secret");
    // Open does not check the password. The check happens when the data section is selected.
    ASSERT_NO_THROW(file.Open());
    EXPECT_EQ(Raised<ECryptedFilePasswordInvalid>([&] { file.SelectDataSection(); }),
              Message(path, "Password invalid"));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(CryptedFileTest, EachOpenDeciphersAndChecksItsOwnFile) {
    WriteData(Pattern(40));
    TCryptedFile file(path, kPassword);
    for (int round = 0; round < 2; ++round) {
        file.Open();
        file.SelectDataSection();
        file.SelectDataSection();  // a second select does not decipher again
        Bytes data(40);
        file.Read(data.data(), 40);
        EXPECT_EQ(data, Pattern(40));
    }
    // Another password's file opened by the same object is checked too.
    WriteData(Pattern(8), "other");
    // The same object reopens the rewritten file. Its own password no longer matches the file's,
    // and the mismatch is caught again.
    file.Open();
    EXPECT_THROW(file.SelectDataSection(), ECryptedFilePasswordInvalid);
}

TEST_F(CryptedFileTest, OperationsInTheWrongStateGiveTheirMessages) {
    WriteData(Pattern(8));
    {
        TCryptedFile file(path, kPassword);
        // Before Open, selecting a section is a section error, but reading is a read error.
        EXPECT_EQ(Raised<ECryptedFileSectionIOError>([&] { file.SelectDataSection(); }),
                  Message(path, "Section I/O error"));
        EXPECT_EQ(Raised<ECryptedFileReadError>([&] { file.ReadByte(); }), Message(path, "Read error"));
        file.Open();
        EXPECT_EQ(Raised<ECryptedFileSectionIOError>([&] { file.ReadByte(); }), Message(path, "Section I/O error"));
        EXPECT_FALSE(file.IsOpen());
        file.Open();
        file.SelectDataSection();
        // A file opened with Open refuses writes. The error closes it, and a second Close is
        // harmless.
        EXPECT_EQ(Raised<ECryptedFileWriteError>([&] { file.WriteByte(1); }), Message(path, "Write error"));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_NO_THROW(file.Close());  // closing a closed file does nothing
    }
    TCryptedFile file(path, kPassword);
    file.Create();
    file.SelectDataSection();
    file.WriteInteger(7);
    // Reading from a file opened with Create fails. That failure closed the file, which wrote out
    // the integer that was pending, as the check below reads back.
    EXPECT_EQ(Raised<ECryptedFileReadError>([&] { file.ReadByte(); }), Message(path, "Read error"));
    // The failing read closed the file, which flushed what it held.
    TCryptedFile check(path, kPassword);
    check.Open();
    check.SelectDataSection();
    EXPECT_EQ(check.ReadInteger(), 7);
}

TEST_F(CryptedFileTest, WriteWithoutASelectedSectionFlushesAValidEmptyFile) {
    TCryptedFile file(path, kPassword);
    file.Create();
    EXPECT_EQ(Raised<ECryptedFileSectionIOError>([&] { file.WriteByte(1); }), Message(path, "Section I/O error"));
    // The 28 bytes are a header length of 0, 4 padding bytes and the 20-byte trailer with stored
    // length 0.
    EXPECT_EQ(ReadAll(path).size(), 28u);
    file.Open();
    file.SelectDataSection();
    EXPECT_EQ(file.DataLength(), 0);
}

TEST_F(CryptedFileTest, MissingAndEmptyFilesGiveOpenError) {
    TCryptedFile missing(path, kPassword);
    EXPECT_EQ(Raised<ECryptedFileOpenError>([&] { missing.Open(); }), Message(path, "Open error"));
    WriteAll(path, Bytes());
    TCryptedFile empty(path, kPassword);
    // A zero-length file, with not even the header length, is an open error like a missing file.
    EXPECT_EQ(Raised<ECryptedFileOpenError>([&] { empty.Open(); }), Message(path, "Open error"));
    EXPECT_FALSE(empty.IsOpen());
}

TEST_F(CryptedFileTest, ReadOnlyFileIsRewrittenByCreateAndStaysReadOnly) {
    WriteData(Pattern(8));
    ASSERT_TRUE(fs::SetAttributes(path, fs::kAttrReadOnly));
    {
        TCryptedFile file(path, kPassword);
        // Open on a read-only file reports access denied.
        EXPECT_EQ(Raised<ECryptedFileAccessDenied>([&] { file.Open(); }), Message(path, "Access is denied"));
    }
    {
        TCryptedFile file(path, kPassword);
        file.Create();
        file.SelectDataSection();
        file.WriteInteger(99);
        file.Close();
    }
    EXPECT_NE(fs::GetAttributes(path) & fs::kAttrReadOnly, 0u);
    // The attribute is cleared again so the file can be opened and the temporary folder removed.
    ASSERT_TRUE(fs::SetAttributes(path, fs::kAttrNormal));
    TCryptedFile file(path, kPassword);
    file.Open();
    file.SelectDataSection();
    EXPECT_EQ(file.ReadInteger(), 99);
}

TEST_F(CryptedFileTest, CreateInAMissingFolderFailsWithWriteError) {
    std::string nowhere = dir.File("missing\\data.bin");
    TCryptedFile file(nowhere, kPassword);
    // A missing folder makes Create fail with a write error, not an open error.
    EXPECT_EQ(Raised<ECryptedFileWriteError>([&] { file.Create(); }), Message(nowhere, "Write error"));
    EXPECT_FALSE(file.IsOpen());
}

// Damaged files: each is rejected by the named step with a read error, never
// by reading outside a buffer.
TEST_F(CryptedFileTest, DamagedFilesAreRejected) {
    WriteData(Pattern(30));
    // 30 bytes need (8 - 50 % 8) % 8 = 6 padding bytes. The section is 30 + 6 + 20 = 56 bytes, and
    // the file is 60 bytes.
    const Bytes good = ReadAll(path);  // 4 + 56 bytes
    Bytes headerTooLong = good;
    // A header length of 57 is larger than the 56 bytes that follow it.
    headerTooLong[0] = 57;
    Bytes headerNegative = good;
    // Setting the top byte's high bit makes the header length negative as a signed 32-bit value.
    headerNegative[3] = 0x80;
    // A 16-byte section cannot hold the 20-byte password block and length.
    Bytes sixteenBytes(good.begin(), good.begin() + 4 + 16);
    Bytes oddSection = good;
    oddSection.pop_back();
    // The section holds 4 data bytes but stores 5, so the stored length exceeds the room before
    // the trailer.
    Bytes lengthTooLarge = BuildFile(PlainSection(Pattern(4), kPassword, 5), kPassword);
    // 0xFFFFFFFF is -1 as a signed length.
    Bytes lengthNegative = BuildFile(PlainSection(Pattern(4), kPassword, 0xFFFFFFFFu), kPassword);

    struct Case {
        const char* name;
        Bytes bytes;
        bool failsAtOpen;
    };
    const Case cases[] = {
        {"shorter than the header length field", Bytes(good.begin(), good.begin() + 3), true},
        {"header longer than the file", headerTooLong, true},
        {"negative header length", headerNegative, true},
        {"no data section", Bytes(good.begin(), good.begin() + 4), false},
        {"data section of 16 bytes", sixteenBytes, false},
        {"data section not whole blocks", oddSection, false},
        {"stored length beyond the section", lengthTooLarge, false},
        {"negative stored length", lengthNegative, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.bytes);
        TCryptedFile file(path, kPassword);
        // The header length is checked by Open. The data section is deciphered and checked only
        // when it is selected.
        if (c.failsAtOpen) {
            EXPECT_EQ(Raised<ECryptedFileReadError>([&] { file.Open(); }), Message(path, "Read error"));
        } else {
            ASSERT_NO_THROW(file.Open());
            EXPECT_EQ(Raised<ECryptedFileReadError>([&] { file.SelectDataSection(); }), Message(path, "Read error"));
        }
        // Every failure leaves the file closed, whichever step raised it.
        EXPECT_FALSE(file.IsOpen());
    }
    // The hand-built file with a truthful length reads back.
    WriteAll(path, BuildFile(PlainSection(Pattern(4), kPassword, 4), kPassword));
    TCryptedFile file(path, kPassword);
    file.Open();
    file.SelectDataSection();
    Bytes data(4);
    file.Read(data.data(), 4);
    EXPECT_EQ(data, Pattern(4));
}

}  // namespace
}  // namespace sx
