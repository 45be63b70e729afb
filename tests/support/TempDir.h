// A private folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace sx {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder with a trailing backslash, in the core's path form (Windows
    // form, which the POSIX back end maps to a POSIX path).
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

}  // namespace sx
