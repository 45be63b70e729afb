// The shared uninstaller on the target machine: the setup program puts the
// copy that its package carries (resource "UNINSTALLER", a zlib stream) at
// the path that every product registers, unless the same or a newer version
// is there already.
#pragma once

#include <windows.h>

#include <string>

namespace sx {

enum class TUninstallerPlacement {
    NoResource,    // the package carries no uninstaller (an older builder)
    Placed,        // written, new or over an older version
    KeptExisting,  // the same or a newer version is there
    AtRestart,     // an older version is in use: replaced at the next restart
};

// Decodes the uninstaller of module to a temporary name in the folder of
// target (never the user's temporary folder, which other programs of the
// user may write to while the setup runs elevated) and moves it into place
// when target is missing or older by its version record. Raises Exception
// when the folder or the file cannot be written or the data is damaged.
TUninstallerPlacement PlaceUninstaller(HMODULE module, const std::string& target);

}  // namespace sx
