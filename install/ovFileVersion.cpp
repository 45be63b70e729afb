/*
 * Compares and prints the four numbers of a file version, the first differing number deciding the
 * order.
 */
#include "install/ovFileVersion.h"

namespace sx {

int CompareVersions(const TFileVersion& a, const TFileVersion& b) {
    const uint16_t left[4] = {a.major, a.minor, a.release, a.build};
    const uint16_t right[4] = {b.major, b.minor, b.release, b.build};
    for (int i = 0; i < 4; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::string FormatVersion(const TFileVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.release) + "." + std::to_string(version.build);
}

}  // namespace sx
