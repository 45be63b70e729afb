#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "base/FileSystem.h"

namespace sx {

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = fs::TempFolder() + "sxtest-" + std::to_string(random()) ;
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
