/*
 * Implements the registry object over the Win32 Reg* functions. BaseFor decides, for each key
 * path, whether it resolves against root_ or the open current_. OpenWithAccess is the only place
 * that replaces current_ and tracks its path; OpenKey and TRegistryEx::OpenKeyReadOnly differ only
 * in the access mask. Value operations act on current_, and with no key open they return false,
 * empty or REG_NONE, or they raise. Typed writes all go through WriteValue.
 */
#include "base/win32/Registry.h"

#include "base/Exceptions.h"

namespace sx::win {

TRegistry::TRegistry(HKEY root, REGSAM access) : root_(root), access_(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
    // Closing first keeps current_ from naming a key under the old root.
    CloseKey();
    root_ = root;
}

void TRegistry::CloseKey() {
    if (current_) ::RegCloseKey(current_);
    current_ = nullptr;
    // Clearing the path keeps CurrentPath() empty whenever no key is open.
    currentPath_.clear();
}

HKEY TRegistry::BaseFor(const std::string& key, std::string& relative) const {
    // For example, "\Software\X" gives relative "Software\X" taken from root_. "Sub", with a key
    // open, gives "Sub" taken from current_.
    bool absolute = !key.empty() && key[0] == '\\';
    relative = absolute ? key.substr(1) : key;
    return (absolute || !current_) ? root_ : current_;
}

bool TRegistry::OpenWithAccess(const std::string& key, bool canCreate, REGSAM access) {
    std::string relative;
    HKEY base = BaseFor(key, relative);
    // Recorded before CloseKey nulls current_, so the new path can be joined to the old one.
    bool fromCurrent = base == current_ && current_ != nullptr;
    HKEY opened = nullptr;
    LONG result;
    if (canCreate) {
        result = ::RegCreateKeyExA(base, relative.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                   nullptr, &opened, nullptr);
    } else {
        result = ::RegOpenKeyExA(base, relative.c_str(), 0, access, &opened);
    }
    if (result != ERROR_SUCCESS) return false;
    // For example, current path Software\X and key "Sub" give Software\X\Sub. A path resolved from
    // the root keeps just its relative part.
    std::string path = fromCurrent ? currentPath_ + "\\" + relative : relative;
    // The old key is closed only after the new one opened, so a failed open leaves the current key
    // and path as they were.
    CloseKey();
    current_ = opened;
    currentPath_ = path;
    return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    return OpenWithAccess(key, canCreate, access_);
}

bool TRegistryEx::OpenKeyReadOnly(const std::string& key) { return OpenWithAccess(key, false, KEY_READ); }

bool TRegistry::KeyExists(const std::string& key) {
    std::string relative;
    HKEY base = BaseFor(key, relative);
    HKEY probe = nullptr;
    // Probes with KEY_READ rather than the object's access and closes at once, so the current key
    // is untouched.
    if (::RegOpenKeyExA(base, relative.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) return false;
    ::RegCloseKey(probe);
    return true;
}

bool TRegistry::ValueExists(const std::string& name) {
    return current_ && ::RegQueryValueExA(current_, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                           ERROR_SUCCESS;
}

// Deletes every subkey of parent\name, deepest first, then the key itself.
static bool DeleteTree(HKEY parent, const std::string& name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // 256 characters hold the longest key name the registry allows.
        char child[256];
        for (;;) {
            DWORD length = sizeof child;
            // Always enumerates index 0, since each deleted child moves the rest down. The loop
            // ends when no child is left or one cannot be deleted.
            if (::RegEnumKeyExA(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            if (!DeleteTree(key, std::string(child, length))) break;
        }
        ::RegCloseKey(key);
    }
    // Runs even when the key could not be opened; RegDeleteKeyA fails on a key that still has
    // subkeys.
    return ::RegDeleteKeyA(parent, name.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string relative;
    HKEY base = BaseFor(key, relative);
    // An empty relative path would name the base key itself, so that deletion is refused.
    if (relative.empty()) return false;
    return DeleteTree(base, relative);
}

bool TRegistry::DeleteValue(const std::string& name) {
    return current_ && ::RegDeleteValueA(current_, name.c_str()) == ERROR_SUCCESS;
}

void TRegistry::GetKeyNames(TStringList& names) {
    names.Clear();
    if (!current_) return;
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (::RegEnumKeyExA(current_, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.Add(std::string(name, length));
    }
}

void TRegistry::GetValueNames(TStringList& names) {
    names.Clear();
    if (!current_) return;
    // 16384 characters hold the longest value name the registry allows.
    std::vector<char> name(16384);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (::RegEnumValueA(current_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.Add(std::string(name.data(), length));
    }
}

std::string TRegistry::ReadString(const std::string& name) {
    if (!current_) return std::string();
    DWORD type = 0;
    DWORD size = 0;
    // The first query fetches only the type and byte size. A missing value gives the empty string
    // rather than an exception.
    if (::RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::string();
    // Any other type raises, so a REG_DWORD value is never read as text.
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw Exception("Invalid data type for '" + name + "'");
    std::string value(size, '\0');
    if (size > 0 && ::RegQueryValueExA(current_, name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS)
        return std::string();
    // The second query sets size to the bytes copied. Stored strings usually include their
    // terminator, so the trailing NULs are stripped next.
    value.resize(size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

int32_t TRegistry::ReadInteger(const std::string& name) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // A missing key, a missing value and a non-DWORD type all raise the same exception.
    if (!current_ ||
        ::RegQueryValueExA(current_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        throw Exception("Invalid data type for '" + name + "'");
    return static_cast<int32_t>(data);
}

void TRegistry::WriteValue(const std::string& name, DWORD type, const void* data, size_t size) {
    if (!current_ || ::RegSetValueExA(current_, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                      static_cast<DWORD>(size)) != ERROR_SUCCESS)
        throw Exception("Failed to set data for '" + name + "'");
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // size + 1 stores the terminating NUL as part of the data.
    WriteValue(name, REG_SZ, value.c_str(), value.size() + 1);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
    WriteValue(name, REG_EXPAND_SZ, value.c_str(), value.size() + 1);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    // The value is reinterpreted as unsigned, so -1 is stored as 0xFFFFFFFF, and ReadInteger
    // returns -1 again.
    DWORD data = static_cast<DWORD>(value);
    WriteValue(name, REG_DWORD, &data, sizeof data);
}

void TRegistry::WriteBinaryData(const std::string& name, const void* data, size_t size) {
    WriteValue(name, REG_BINARY, data, size);
}

DWORD TRegistry::GetDataType(const std::string& name) {
    DWORD type = REG_NONE;
    if (!current_ || ::RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
        return REG_NONE;
    return type;
}

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& name) {
    DWORD size = 0;
    // Accepts a value of any type; only its presence is checked.
    if (!current_ || ::RegQueryValueExA(current_, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        throw Exception("Failed to get data for '" + name + "'");
    std::vector<uint8_t> data(size);
    if (size > 0 &&
        ::RegQueryValueExA(current_, name.c_str(), nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
        throw Exception("Failed to get data for '" + name + "'");
    data.resize(size);
    return data;
}

std::vector<std::string> TRegistry::ReadMultiString(const std::string& name) {
    std::vector<std::string> strings;
    // The type is checked first, so a missing value or another type gives an empty list instead of
    // the exception ReadBinaryData would raise.
    if (GetDataType(name) != REG_MULTI_SZ) return strings;
    std::vector<uint8_t> data = ReadBinaryData(name);
    // Each string ends with a NUL and one more NUL ends the list. Empty
    // strings inside the list count (a pending deletion has an empty target).
    std::string current;
    for (uint8_t byte : data) {
        if (byte != 0) {
            current += static_cast<char>(byte);
            continue;
        }
        strings.push_back(current);
        current.clear();
    }
    // Keeps a last string whose closing NUL is absent from the data.
    if (!current.empty()) strings.push_back(current);
    // For example, the bytes a\0\0b\0\0 collect "a", "", "b" and "". The final empty string, which
    // comes from the list terminator, is dropped, leaving "a", "", "b".
    if (!strings.empty() && strings.back().empty()) strings.pop_back();
    return strings;
}

void TRegistry::WriteMultiString(const std::string& name, const std::vector<std::string>& strings) {
    std::string data;
    for (const std::string& text : strings) data += text + '\0';
    // For example, strings a and b give a\0b\0\0, five bytes.
    data += '\0';
    WriteValue(name, REG_MULTI_SZ, data.data(), data.size());
}

}  // namespace sx::win
