// The library search of a program that is started from a folder full of
// other files (a Downloads folder): restricted before anything is loaded.
#pragma once

namespace sx::win {

// From now on a library named without a folder is taken from the system
// folder only (where the system offers that), and never from the current
// folder. Libraries loaded by full path are unaffected.
void RestrictLibrarySearch();

}  // namespace sx::win
