// The registry object: a root key, one current key opened by path, and the
// value operations on it.
//
// Paths: a key path that begins with a backslash is taken from the root key
// (the backslash dropped); any other path is relative to the current key if
// one is open, else to the root. CurrentPath() follows the same rule.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/StringList.h"

namespace sx::win {

class TRegistry {
public:
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER, REGSAM access = KEY_ALL_ACCESS);
    virtual ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return root_; }
    void SetRootKey(HKEY root);  // closes the current key
    HKEY CurrentKey() const { return current_; }
    const std::string& CurrentPath() const { return currentPath_; }

    // Opens (and with canCreate creates) the key; true on success.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();

    bool KeyExists(const std::string& key);
    bool ValueExists(const std::string& name);
    // Deletes a key with all its subkeys; true on success.
    bool DeleteKey(const std::string& key);
    bool DeleteValue(const std::string& name);
    void GetKeyNames(TStringList& names);
    void GetValueNames(TStringList& names);

    // Reading a missing value gives the empty string (ReadString) or raises
    // Exception (ReadInteger). Writes raise Exception when they fail.
    std::string ReadString(const std::string& name);
    int32_t ReadInteger(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBinaryData(const std::string& name, const void* data, size_t size);
    // The type (REG_SZ, REG_DWORD, REG_BINARY, ...) of a value of the current
    // key, or REG_NONE when it is missing.
    DWORD GetDataType(const std::string& name);
    // The bytes of a value of any type; raises Exception when it is missing.
    std::vector<uint8_t> ReadBinaryData(const std::string& name);
    // A REG_MULTI_SZ value as its strings (empty when it is missing or of
    // another type), and the writing of one (an empty list writes the empty
    // multi-string).
    std::vector<std::string> ReadMultiString(const std::string& name);
    void WriteMultiString(const std::string& name, const std::vector<std::string>& strings);

protected:
    // Opens key under the rule above with the access given; updates the
    // current key and path on success.
    bool OpenWithAccess(const std::string& key, bool canCreate, REGSAM access);

private:
    HKEY BaseFor(const std::string& key, std::string& relative) const;
    void WriteValue(const std::string& name, DWORD type, const void* data, size_t size);

    HKEY root_;
    HKEY current_ = nullptr;
    std::string currentPath_;
    REGSAM access_;
};

// Adds the read-only opening used for the system's folder settings.
class TRegistryEx : public TRegistry {
public:
    using TRegistry::TRegistry;
    // Opens the key with KEY_READ access under the path rule above.
    bool OpenKeyReadOnly(const std::string& key);
};

}  // namespace sx::win
