#include "base/win32/ResourceStream.h"

namespace sx::win {

TResourceStream::TResourceStream(HMODULE module, const std::string& name, LPCSTR type) {
    HRSRC info = ::FindResourceA(module, name.c_str(), type);
    HGLOBAL loaded = info ? ::LoadResource(module, info) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) throw Exception("Resource " + name + " not found");
    SetView(data, ::SizeofResource(module, info));
}

bool HasResource(HMODULE module, const std::string& name, LPCSTR type) {
    return ::FindResourceA(module, name.c_str(), type) != nullptr;
}

}  // namespace sx::win
