// File versions: the four 16-bit numbers of a version record, compared
// number by number.
#pragma once

#include <cstdint>
#include <string>

namespace sx {

// A file version: four unsigned 16-bit numbers; 0.0.0.0 means "none".
struct TFileVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t release = 0;
    uint16_t build = 0;
    bool operator==(const TFileVersion& other) const {
        return major == other.major && minor == other.minor && release == other.release && build == other.build;
    }
};

// Negative, zero or positive as a is older than, the same as or newer than
// b, comparing major first, then minor, release and build.
int CompareVersions(const TFileVersion& a, const TFileVersion& b);

// "major.minor.release.build".
std::string FormatVersion(const TFileVersion& version);

}  // namespace sx
