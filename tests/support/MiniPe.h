// Small, valid PE32 images for tests of the resource writer, built byte by
// byte: a DOS header, the PE headers and one code section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sx::test {

// A PE32 image with one ".text" section of 512 bytes at RVA 0x1000.
std::vector<uint8_t> MakeMiniPe();

// Appends a section (name, raw bytes) after the last one of image, as a
// linker puts ".reloc" after ".rsrc".
void AppendSection(std::vector<uint8_t>& image, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace sx::test
