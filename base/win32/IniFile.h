// An INI file read and written through the platform's profile functions.
// Booleans are integers: 0 is false, anything else true.
#pragma once

#include <cstdint>
#include <string>

#include "base/StringList.h"

namespace sx::win {

class TIniFile {
public:
    explicit TIniFile(const std::string& fileName) : fileName_(fileName) {}
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const;
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
    // Write failures raise Exception.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    void ReadSection(const std::string& section, TStringList& keys) const;  // the keys of one section
    void ReadSections(TStringList& sections) const;
    // The lines "key=value" of one section.
    void ReadSectionValues(const std::string& section, TStringList& lines) const;
    bool SectionExists(const std::string& section) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);
    // Asks Windows to write its cached profile data for this file.
    void UpdateFile();

private:
    std::string fileName_;
};

}  // namespace sx::win
