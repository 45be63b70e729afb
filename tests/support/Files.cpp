/*
 * Whole-file read and write helpers for tests. Files are opened in binary mode at their native
 * path, writes truncate any existing file, and the byte-vector forms convert through the string
 * forms.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <iterator>

#include "base/FileSystem.h"

namespace sx {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(fs::NativePath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(fs::NativePath(path), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

Bytes ReadAll(const std::string& path) {
    std::string text = ReadWholeFile(path);
    return Bytes(text.begin(), text.end());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace sx
