// The version record of a file, read through version.dll, which is loaded
// at run time on first use so that the programs do not import it.
#pragma once

#include <string>

#include "install/ovFileVersion.h"

namespace sx {

// The fixed file version of a file's version record; 0.0.0.0 when the file
// has none or the library is missing.
TFileVersion ReadFileVersion(const std::string& path);

// A string of the record's first translation ("CompanyName",
// "ProductVersion", ...); empty when the file, the record or the string is
// missing.
std::string ReadVersionString(const std::string& path, const std::string& name);

}  // namespace sx
