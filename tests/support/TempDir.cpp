#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "base/FileSystem.h"

namespace sx {

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Ten digits always, so that paths (and the files that hold them)
        // have the same length in every folder of a test.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(random()));
        std::string candidate = fs::TempFolder() + "sxtest-" + digits;
        if (fs::CreateDir(candidate)) {
            // Windows form on every platform; the platform layer maps it back.
            path_ = candidate + '\\';
            std::replace(path_.begin(), path_.end(), '/', '\\');
            return;
        }
    }
    throw std::runtime_error("cannot create a test folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(fs::NativePath(path_)), ignored);
}

}  // namespace sx
