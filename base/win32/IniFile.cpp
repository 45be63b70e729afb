/*
 * Wraps the platform's private-profile functions for the one file named at construction. Typed
 * reads and writes go through ReadString and WriteString. The list readers share one
 * buffer-growing loop, ReadProfileBuffer, and one splitter, AddMultiString. Write and erase
 * failures raise Exception, while DeleteKey and UpdateFile ignore the result.
 */
#include "base/win32/IniFile.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "base/Exceptions.h"

namespace sx::win {

namespace {

// Splits a profile buffer of zero-terminated strings ending in an empty one.
void AddMultiString(const char* buffer, DWORD length, TStringList& out) {
    // Stops at the first empty string or at the end of the buffer, whichever comes first. For
    // example, "a\0bc\0\0" yields "a" and then "bc".
    const char* p = buffer;
    const char* end = buffer + length;
    while (p < end && *p) {
        std::string item(p);
        out.Add(item);
        p += item.size() + 1;
    }
}

// Calls a profile reader with a growing buffer until the result fits.
template <typename Reader>
std::string ReadProfileBuffer(Reader reader, DWORD slack) {
    // Starts at 4096 bytes and grows fourfold. When data is cut, the profile functions return size
    // minus slack: size-1 for a single string and size-2 for lists. So length + slack < size means
    // the result fit.
    std::vector<char> buffer(4096);
    for (;;) {
        DWORD length = reader(buffer.data(), static_cast<DWORD>(buffer.size()));
        // Caps the growth at 16 MiB: 4096, 16384 and so on up to 16777216 after six resizes. At
        // that size a possibly cut result is returned as it is.
        if (length + slack < buffer.size() || buffer.size() >= (1u << 24))
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 4);
    }
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    return ReadProfileBuffer(
        [&](char* buffer, DWORD size) {
            return ::GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer, size,
                                              fileName_.c_str());
        },
        1);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const {
    // Reads with an empty fallback, so a missing key and an empty value both end in fallback.
    std::string text = ReadString(section, key, "");
    if (text.empty()) return fallback;
    char* end = nullptr;
    // A 0x or 0X prefix selects base 16 for the rest, so "0x1F" gives 31. Any leftover character,
    // as in "12a" or a bare "0x", fails the end check and gives fallback.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    long value = std::strtol(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    return (end && *end == '\0') ? static_cast<int32_t>(value) : fallback;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
    // The fallback goes in as 1 or 0, so a missing or unparseable key returns fallback unchanged.
    // Any nonzero number reads as true.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (!::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), fileName_.c_str()))
        throw Exception("Unable to write to " + fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
    keys.Clear();
    std::string buffer = ReadProfileBuffer(
        [&](char* out, DWORD size) {
            // A null key name makes the function list every key name of the section, which is why
            // slack is 2 here.
            return ::GetPrivateProfileStringA(section.c_str(), nullptr, "", out, size, fileName_.c_str());
        },
        2);
    AddMultiString(buffer.data(), static_cast<DWORD>(buffer.size()), keys);
}

void TIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    std::string buffer = ReadProfileBuffer(
        [&](char* out, DWORD size) { return ::GetPrivateProfileSectionNamesA(out, size, fileName_.c_str()); }, 2);
    AddMultiString(buffer.data(), static_cast<DWORD>(buffer.size()), sections);
}

void TIniFile::ReadSectionValues(const std::string& section, TStringList& lines) const {
    lines.Clear();
    std::string buffer = ReadProfileBuffer(
        [&](char* out, DWORD size) {
            return ::GetPrivateProfileSectionA(section.c_str(), out, size, fileName_.c_str());
        },
        2);
    AddMultiString(buffer.data(), static_cast<DWORD>(buffer.size()), lines);
}

// True only when the section has at least one key, so a header with no keys counts as missing.
bool TIniFile::SectionExists(const std::string& section) const {
    TStringList keys;
    ReadSection(section, keys);
    return keys.Count() > 0;
}

void TIniFile::EraseSection(const std::string& section) {
    // A null key and a null value remove the whole section.
    if (!::WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, fileName_.c_str()))
        throw Exception("Unable to write to " + fileName_);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    ::WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, fileName_.c_str());
}

// All-null arguments make the system flush its cached profile data for this file.
void TIniFile::UpdateFile() { ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName_.c_str()); }

}  // namespace sx::win
