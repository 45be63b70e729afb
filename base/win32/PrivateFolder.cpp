/*
 * Creates a freshly named, access-restricted folder and removes it, with its files, when the
 * object is destroyed. The constructor turns SecurityText into a descriptor, picking between the
 * administrators-only DACL and one that also grants the process's own user. It then tries names
 * until one is newly created and keeps that folder open through handle_. The destructor closes
 * that handle before emptying and removing the folder.
 */
#include "base/win32/PrivateFolder.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>

#include "base/Exceptions.h"

namespace sx::win {

namespace {

// Protected (no inherited entries); SYSTEM and Administrators: full access,
// passed on to subfolders (CI) and files (OI).
constexpr const char* kAdministratorsOnly = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// Bounds the name search; once this many names already exist, the constructor gives up with
// Exception.
constexpr int kNameAttempts = 1000;

bool IsAdministrator() {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    BOOL member = FALSE;
    // Any failure to build or check the SID counts as not an administrator, which leads
    // SecurityText to add the own user's entry.
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) return false;
    // A null token checks the caller's own token. A deny-only Administrators group, as in an
    // unelevated run, does not count as membership.
    return ::CheckTokenMembership(nullptr, administrators, &member) && member;
}

// The SDDL form of the process's own user, empty if it cannot be read.
std::string OwnUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
    TScopedHandle owner(token);
    BYTE buffer[256];
    DWORD size = 0;
    // The 256-byte buffer holds a TOKEN_USER with its SID. If the call needs more, it fails and
    // the empty string is returned.
    if (!::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return std::string();
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return std::string();
    std::string sid = text;
    ::LocalFree(text);
    return sid;
}

}  // namespace

std::string TPrivateFolder::SecurityText() {
    if (IsAdministrator()) return kAdministratorsOnly;
    const std::string user = OwnUserSid();
    if (user.empty()) throw Exception("Cannot read the user of this program");
    // For example, a user SID S gives the administrators DACL followed by "(A;OICI;FA;;;S)".
    return std::string(kAdministratorsOnly) + "(A;OICI;FA;;;" + user + ")";
}

TPrivateFolder::TPrivateFolder(const std::string& parent) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(SecurityText().c_str(), SDDL_REVISION_1,
                                                                &attributes.lpSecurityDescriptor, nullptr))
        throw Exception("Cannot build the security descriptor of a private folder");
    std::string base = parent;
    if (!base.empty() && base.back() != '\\') base += '\\';
    for (int attempt = 0; attempt < kNameAttempts && path_.empty(); ++attempt) {
        char name[64];
        // Names follow sx~<process id in hex>~<attempt>; process 0x1a2c tries sx~1a2c~0, then
        // sx~1a2c~1, and so on.
        std::snprintf(name, sizeof name, "sx~%lx~%d", ::GetCurrentProcessId(), attempt);
        // Creating, never opening: a folder of that name that is already
        // there belongs to someone else.
        if (::CreateDirectoryA((base + name).c_str(), &attributes)) path_ = base + name + "\\";
        else if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    ::LocalFree(attributes.lpSecurityDescriptor);
    if (path_.empty()) throw Exception("Cannot create a private folder in " + parent);
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a directory.
    handle_.Reset(::CreateFileA(path_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // The folder was just created, so it is removed again before raising.
    if (!handle_.Valid()) {
        ::RemoveDirectoryA(path_.c_str());
        throw Exception("Cannot hold the private folder " + path_);
    }
}

TPrivateFolder::~TPrivateFolder() {
    // The handle is closed first because, without delete sharing, it would make RemoveDirectoryA
    // fail.
    handle_.Reset();
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((path_ + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Subfolders and the . and .. entries are skipped. RemoveDirectoryA succeeds only once
            // the folder is empty.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileA((path_ + found.cFileName).c_str());
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(path_.c_str());
}

}  // namespace sx::win
