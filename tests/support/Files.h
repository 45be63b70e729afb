// Whole-file reads and writes for the tests, in the core's path form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sx {

// The file's bytes; an empty string when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Creates or replaces the file with text.
void WriteWholeFile(const std::string& path, const std::string& text);

using Bytes = std::vector<uint8_t>;
Bytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const Bytes& bytes);

}  // namespace sx
