// The encrypted file and the signature list where Windows differs: the
// system folder through the path macros, and files that another process
// holds without sharing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/Stream.h"
#include "crypt/ovCrypIO.h"
#include "crypt/ovSignFile.h"
#include "install/ovUtils.h"
#include "install/ovUtilsWin.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

void Touch(const std::string& path, const std::string& text) {
    TFileStream file(path, fs::OpenMode::Create);
    file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// Opens the file without sharing it with anybody.
HANDLE LockExclusively(const std::string& path) {
    return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(SignatureListWin32, DefaultFolderIsTheSystemFolder) {
    TSignatureList list(ExpandPathMacros);
    list.Load("");
    EXPECT_EQ(list.DatabasePath(), JoinPath(GetSystemDir(), "ovdigsgn.dat"));
}

TEST(SignatureListWin32, LockedFileIsRecordedWithTheZeroHeadDigest) {
    TempDir dir;
    std::string locked = dir.File("Locked.DLL");
    std::string zeros = dir.File("zeros.bin");
    Touch(locked, "some program bytes");
    Touch(zeros, std::string(5, '\0'));
    TSignatureList list;
    ASSERT_TRUE(list.AddFile(zeros));

    HANDLE handle = LockExclusively(locked);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(list.AddFile(locked));  // it exists, so it gets a record
    ::CloseHandle(handle);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], LowerCase(locked));
    EXPECT_EQ(list.Record(1)->size, 0);  // a new record keeps size 0
    EXPECT_EQ(list.Record(1)->digest, list.Record(0)->digest);
}

TEST(SignatureListWin32, DatabaseHeldByAnotherOpenerIsLeftAlone) {
    TempDir dir;
    std::string program = dir.File("a.exe");
    Touch(program, "MZ");
    {
        TSignatureList list;
        list.Load(dir.Path());
        list.AddFile(program);
        list.Save("");
    }
    std::string database = dir.File("ovdigsgn.dat");
    ASSERT_TRUE(fs::SetAttributes(database, fs::kAttrReadOnly));
    HANDLE handle = ::CreateFileA(database.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    TSignatureList list;
    EXPECT_FALSE(list.Load(dir.Path()));
    EXPECT_NE(fs::GetAttributes(database) & fs::kAttrReadOnly, 0u);  // put back after the failed read
    // Its records were not read, and it can be neither kept aside nor
    // rewritten while it is held.
    EXPECT_THROW(list.Save(""), ECryptedFileError);
    ::CloseHandle(handle);
    EXPECT_FALSE(fs::FileExists(database + ".bak"));
    TSignatureList check;
    EXPECT_TRUE(check.Load(dir.Path()));
    EXPECT_EQ(check.Count(), 1);
    fs::SetAttributes(database, fs::kAttrNormal);
}

TEST(CryptedFileWin32, FileHeldWithoutSharingIsAccessDenied) {
    TempDir dir;
    std::string path = dir.File("held.dat");
    {
        TCryptedFile file(path, "pw");
        file.Create();
        file.SelectDataSection();
        file.WriteInteger(1);
    }
    HANDLE handle = LockExclusively(path);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    TCryptedFile file(path, "pw");
    EXPECT_THROW(file.Open(), ECryptedFileAccessDenied);
    EXPECT_THROW(file.Create(), ECryptedFileAccessDenied);
    ::CloseHandle(handle);

    // A reader that shares the file does not stand in the way.
    HANDLE shared = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    file.Open();
    file.SelectDataSection();
    EXPECT_EQ(file.ReadInteger(), 1);
    ::CloseHandle(shared);
}
