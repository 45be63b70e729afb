// The common controls, loaded at run time.
//
// comctl32 is not one of the libraries that Windows always takes from the
// system folder, and the libraries it needs in turn are looked up like any
// other: linked as an import of the program, a planted copy of one of them
// beside the program (a Downloads folder) would be loaded before the program
// runs a single instruction. Loaded here, after the program has restricted
// the search path, it comes from the system only.
#pragma once

#include <windows.h>

namespace sx::win {

// Registers the window classes of the given ICC_* groups; false when the
// library or the function is not there.
bool InitCommonControlClasses(DWORD classes);

}  // namespace sx::win
