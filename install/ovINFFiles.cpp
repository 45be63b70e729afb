/*
 * Parses the portable line forms of a setup INF without calling Windows. ParseRegistryLine strips
 * at most one marker, splits key, name and value, and detects the type prefix. It leaves the HEX
 * and DWORD text to ParseHexItems and ParseDwordValue, which raise Exception through
 * InvalidInteger on bad input. CountHexItems splits the text exactly as ParseHexItems does, so the
 * size check made while parsing matches the bytes stored later.
 */
#include "install/ovINFFiles.h"

#include "base/Exceptions.h"
#include "base/StringList.h"

namespace sx {

namespace {

struct TMarker {
    const char* text;
    uint32_t flag;
};

// Only the first matching marker is applied, because the loop stops after it, so a second marker
// stays part of the key.
constexpr TMarker kMarkers[] = {
    {"-(dk)", kRegFlagDeleteKey},
    {"-(dv)", kRegFlagDeleteValue},
    {"-(uk)", kRegFlagRecordKeys},
    {"-(uv)", kRegFlagRecordValue},
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsHexItemSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void InvalidInteger(const std::string& text) {
    throw Exception("'" + text + "' is not a valid integer value");
}

// Reads text[begin, end) as a hexadecimal number of at most 32 bits.
uint32_t ReadHex(const std::string& text, size_t begin, size_t end) {
    if (begin >= end) InvalidInteger(text);
    uint32_t result = 0;
    for (size_t i = begin; i < end; ++i) {
        int digit = HexDigit(text[i]);
        // Checking before the shift refuses a ninth significant digit: 0x0FFFFFFF shifted by four
        // still fits, but anything larger would lose its top bits. Leading zeros pass.
        if (digit < 0 || result > 0x0FFFFFFFu) InvalidInteger(text);
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    return result;
}

// Counts the items of a HEX value as ParseHexItems splits them.
size_t CountHexItems(const std::string& value) {
    size_t count = 0;
    bool inItem = false;
    for (char c : value) {
        bool separator = IsHexItemSeparator(c);
        // An item starts at each non-separator that follows a separator or the start, so " 1,,2 3"
        // counts three.
        if (!separator && !inItem) ++count;
        inItem = !separator;
    }
    return count;
}

}  // namespace

std::string TrimText(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

bool ParseRegistryLine(const std::string& line, TRegistryLine& out) {
    // out is reset first, so that a false return never leaves fields of an earlier line.
    out = TRegistryLine();
    if (line.empty()) return false;

    std::string rest = line;
    for (const TMarker& marker : kMarkers) {
        if (StartsWith(rest, marker.text)) {
            out.flags |= marker.flag;
            rest.erase(0, kRegMarkerLength);
            break;
        }
    }

    // The first colon wins even when it lies in the value: "A:B=C:D" gives key A, name B and value
    // C:D.
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        out.key = TrimText(rest.substr(0, colon));
        rest.erase(0, colon + 1);
        size_t equals = rest.find('=');
        if (equals == std::string::npos) return false;
        out.name = TrimText(rest.substr(0, equals));
        rest.erase(0, equals + 1);
    } else {
        size_t equals = rest.find('=');
        if (equals == std::string::npos) return false;
        out.key = TrimText(rest.substr(0, equals));
        rest.erase(0, equals + 1);
    }

    // Upper-casing six characters covers the longer prefix "DWORD:". The erase then removes the
    // prefix in its original case.
    std::string upper = UpperCase(rest.substr(0, 6));
    if (StartsWith(upper, "HEX:")) {
        out.flags |= kRegFlagHex;
        rest.erase(0, 4);
    } else if (StartsWith(upper, "DWORD:")) {
        out.flags |= kRegFlagDword;
        rest.erase(0, 6);
    }
    out.value = TrimText(rest);

    // A binary value longer than the buffer is refused here, before anything
    // is written, rather than cut or written past the buffer.
    if ((out.flags & kRegFlagHex) && CountHexItems(out.value) > kMaxBinaryValueSize) return false;
    return true;
}

size_t ParseHexItems(const std::string& value, uint8_t* buffer, size_t capacity) {
    size_t count = 0;
    size_t i = 0;
    while (i < value.size()) {
        if (IsHexItemSeparator(value[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < value.size() && !IsHexItemSeparator(value[end])) ++end;
        // Capacity is checked before the item is read, so nothing is written past the buffer.
        if (count >= capacity)
            throw Exception("Binary value has more than " + std::to_string(capacity) + " bytes");
        uint32_t item = ReadHex(value, i, end);
        // Only the low byte is kept, so item "1FF" stores 0xFF.
        buffer[count++] = static_cast<uint8_t>(item & 0xFF);
        i = end;
    }
    return count;
}

uint32_t ParseDwordValue(const std::string& value) {
    if (!value.empty() && value[0] == '$') {
        // "$" takes at most eight digits, up to 0xFFFFFFFF. "$" alone is refused by ReadHex as an
        // empty range.
        if (value.size() > 9) InvalidInteger(value);
        return ReadHex(value, 1, value.size());
    }
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    if (i >= value.size()) InvalidInteger(value);
    uint64_t magnitude = 0;
    for (; i < value.size(); ++i) {
        char c = value[i];
        if (c < '0' || c > '9') InvalidInteger(value);
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        // The limit 0x80000000 admits -2147483648. Checking inside the loop keeps a long digit
        // string from overflowing the 64-bit magnitude.
        if (magnitude > 0x80000000ull) InvalidInteger(value);
    }
    if (!negative && magnitude > 0x7FFFFFFFull) InvalidInteger(value);
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Unsigned negation gives the two's-complement pattern, so -1 becomes 0xFFFFFFFF.
    return negative ? 0u - bits : bits;
}

bool ParseLinkValue(const std::string& value, TLinkValue& out) {
    out = TLinkValue();
    std::string rest = value;
    size_t open = rest.find("<<");
    if (open != std::string::npos) {
        // Example: "app.exe <<-x>>;icon.ico" gives arguments "-x", icon file "icon.ico" and target
        // "app.exe ", whose space is not trimmed.
        size_t close = rest.find(">>", open + 2);
        if (close == std::string::npos) return false;
        out.arguments = rest.substr(open + 2, close - open - 2);
        rest.erase(open, close + 2 - open);
    }
    size_t semicolon = rest.find(';');
    if (semicolon != std::string::npos) {
        out.iconFile = rest.substr(semicolon + 1);
        rest.erase(semicolon);
    }
    out.target = rest;
    return true;
}

std::string LinkFileName(const std::string& linkName) {
    // The last '.', '\\' or ':' decides: "Tools\\Run.me" is kept as it is, while "My.Dir\\Run"
    // becomes "My.Dir\\Run.lnk".
    size_t dot = linkName.find_last_of(".\\:");
    if (dot != std::string::npos && linkName[dot] == '.') return linkName;
    return linkName + ".lnk";
}

}  // namespace sx
