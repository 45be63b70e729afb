// The private folder of an elevated run: a fresh folder (a planted one is
// never taken) that only SYSTEM and the Administrators may change, held so
// that nobody renames or removes it, and gone with its files afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <string>

#include "base/win32/PrivateFolder.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The DACL of path as SDDL text, as the system reports it.
std::string DaclOf(const std::string& path) {
    char buffer[4096];
    DWORD needed = 0;
    char* text = nullptr;
    if (!::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, buffer, sizeof buffer, &needed) ||
        !::ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr))
        return "?";
    std::string dacl = text;
    ::LocalFree(text);
    return dacl;
}

}  // namespace

TEST(PrivateFolder, DescriptorLetsOnlySystemAndAdministratorsChangeIt) {
    // The descriptor handed to the system when the folder is created: read
    // back through the system's own parser, not as text.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(win::TPrivateFolder::SecurityText().c_str(),
                                                                       SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited from the user's folder";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof system;
    ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
    size = sizeof administrators;
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    // The tests run as an administrator, as the setup program does.
    ASSERT_EQ(dacl->AceCount, 2);
    PSID expected[] = {system, administrators};
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_TRUE(::EqualSid(&ace->SidStart, expected[i])) << i;
    }
    ::LocalFree(descriptor);
}

TEST(PrivateFolder, FreshHeldAndRemovedWithItsFiles) {
    TempDir parent;
    // Someone planted the first name: it is left alone and another is made.
    const std::string planted = parent.Path() + "sx~" + [] {
        char pid[16];
        std::snprintf(pid, sizeof pid, "%lx", ::GetCurrentProcessId());
        return std::string(pid);
    }() + "~0";
    ASSERT_TRUE(::CreateDirectoryA(planted.c_str(), nullptr));
    std::string path;
    {
        win::TPrivateFolder folder(parent.Path());
        path = folder.Path();
        EXPECT_NE(path, planted + "\\");
        EXPECT_EQ(path.rfind(parent.Path(), 0), 0u);
        ASSERT_TRUE(Exists(path));
        // Others are not let in: what Wine shows of the descriptor (it keeps
        // no ACLs and answers from the Unix mode that the descriptor set)
        // has no entry for everyone, which an ordinary folder has.
        EXPECT_EQ(DaclOf(path).find(";;;WD)"), std::string::npos) << DaclOf(path);
        EXPECT_NE(DaclOf(planted).find(";;;WD)"), std::string::npos) << DaclOf(planted);

        // Held: it can be neither renamed nor removed while in use.
        const std::string moved = parent.Path() + "moved";
        EXPECT_FALSE(::MoveFileA(path.c_str(), moved.c_str()));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        HANDLE remover = ::CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        EXPECT_EQ(remover, INVALID_HANDLE_VALUE);
        if (remover != INVALID_HANDLE_VALUE) ::CloseHandle(remover);

        HANDLE file = ::CreateFileA((path + "left.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ::CloseHandle(file);
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(planted));
}
