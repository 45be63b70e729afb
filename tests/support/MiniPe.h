// Small, valid PE32 images for tests of the resource writer, built byte by
// byte: a DOS header, the PE headers and one code section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sx::test {

// A PE32 image with one ".text" section of 512 bytes at RVA 0x1000.
std::vector<uint8_t> MakeMiniPe();

// MakeMiniPe with a version resource of that file version (a program of a
// known version, as the uninstaller is).
std::vector<uint8_t> MakeVersionedPe(uint16_t major, uint16_t minor = 0, uint16_t release = 0, uint16_t build = 0);

// Appends a section (name, raw bytes) after the last one of image, as a
// linker puts ".reloc" after ".rsrc".
void AppendSection(std::vector<uint8_t>& image, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace sx::test
