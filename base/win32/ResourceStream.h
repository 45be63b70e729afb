// A read-only stream over a resource of a loaded module. The bytes are the
// module's mapped image: nothing is copied.
#pragma once

#include <windows.h>

#include <string>

#include "base/Stream.h"

namespace sx::win {

class TResourceStream : public TReadOnlyMemoryStream {
public:
    // Raises Exception("Resource NAME not found") when the module has no
    // such resource.
    TResourceStream(HMODULE module, const std::string& name, LPCSTR type);
};

// True when the module carries the named resource of that type.
bool HasResource(HMODULE module, const std::string& name, LPCSTR type);

}  // namespace sx::win
