// The setup INF: its line forms and their portable parsers.
//
// A setup INF is an INI-syntax text file whose sections describe the install
// actions left after the files are in place (registry values, shell links,
// COM registration, file attributes, deletions). This header holds what can
// be checked without Windows: the registry line of the three registry
// sections, the value of a shell-link line and the conversions of binary and
// DWORD registry data. The processor that carries the actions out,
// `TSetupInfFile`, is Win32 and lives in ovINFFilesWin.h.
//
// Registry line (one entry "key=value" of a registry section, read as a whole):
//
//     [marker] Key [":" Name] "=" [type prefix] Value
//
//   marker       "-(dk)" delete the key, "-(dv)" delete the value,
//                "-(uk)" write and record the new keys, "-(uv)" write and
//                record the value; at most one, only at the very start,
//                matched exactly (five characters).
//   Key, Name    the first colon of the line separates Key from Name (even
//                a colon inside the value); without a colon Key ends at the
//                first "=" and the default value is meant. Both are trimmed.
//   type prefix  "HEX:" or "DWORD:", any case, right after the "=".
//   Value        trimmed; for HEX a list of hexadecimal bytes separated by
//                commas or blanks, for DWORD a decimal number or "$" + hex.
//
// Link value (the value of one entry of a "ShellLinks.*" section):
//
//     Target [";" IconFile], with "<<" Arguments ">>" anywhere in it
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sx {

// Flags of a parsed registry line.
constexpr uint32_t kRegFlagHex = 1;          // "HEX:" binary value (REG_BINARY)
constexpr uint32_t kRegFlagDword = 2;        // "DWORD:" 32-bit value (REG_DWORD)
constexpr uint32_t kRegFlagDeleteKey = 4;    // "-(dk)"
constexpr uint32_t kRegFlagDeleteValue = 8;  // "-(dv)"
constexpr uint32_t kRegFlagRecordKeys = 16;  // "-(uk)"
constexpr uint32_t kRegFlagRecordValue = 32; // "-(uv)"

// Every marker is exactly this long.
constexpr size_t kRegMarkerLength = 5;

// The largest binary value a registry line may carry, in bytes (items).
constexpr size_t kMaxBinaryValueSize = 2048;

// The longest icon file name a link line may give; longer ones are cut.
constexpr size_t kMaxIconFileLength = 1024;

struct TRegistryLine {
    std::string key;    // below the section's root key
    std::string name;   // empty: the default value
    std::string value;  // without the type prefix
    uint32_t flags = 0; // kRegFlag*
};

// Parses one registry line. False when the line is malformed: empty, without
// the "=" it needs, or a "HEX:" value of more than kMaxBinaryValueSize items
// (which would not fit the binary value buffer). The number conversions are
// not done here: see ParseHexItems and ParseDwordValue.
bool ParseRegistryLine(const std::string& line, TRegistryLine& out);

// Splits a "HEX:" value at commas and blanks (runs of them separate one
// item) and stores the low 8 bits of each item, read as a hexadecimal
// number, into buffer. Returns the number of bytes stored. Raises Exception
// for an item that is not a hexadecimal number of at most 32 bits, and for
// more items than capacity.
size_t ParseHexItems(const std::string& value, uint8_t* buffer, size_t capacity);

// Converts a "DWORD:" value: a decimal 32-bit signed integer with an
// optional sign, or "$" and up to eight hexadecimal digits (any 32-bit
// pattern). Raises Exception for anything else.
uint32_t ParseDwordValue(const std::string& value);

// The parts of a link value, before macro expansion.
struct TLinkValue {
    std::string target;
    std::string arguments;  // the text between "<<" and ">>", never expanded
    std::string iconFile;   // the text after the first ";" (outside "<<...>>")
};

// Parses a link value: the first "<<" and the following ">>" enclose the
// arguments and are removed with them; then the first ";" separates the icon
// file. False for a "<<" without a following ">>".
bool ParseLinkValue(const std::string& value, TLinkValue& out);

// The link's file name: linkName, with ".lnk" appended when its last element
// has no extension.
std::string LinkFileName(const std::string& linkName);

// Removes blanks and control characters (every character up to the space)
// from both ends.
std::string TrimText(const std::string& text);

}  // namespace sx
