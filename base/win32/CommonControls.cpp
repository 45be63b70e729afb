#include "base/win32/CommonControls.h"

#include <commctrl.h>

namespace sx::win {

bool InitCommonControlClasses(DWORD classes) {
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // Stays loaded for the life of the process, as linked libraries do.
    static HMODULE library = ::LoadLibraryA("comctl32.dll");
    if (!library) return false;
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(::GetProcAddress(library, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX controls = {sizeof controls, classes};
    return init && init(&controls);
}

}  // namespace sx::win
