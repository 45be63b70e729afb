// A folder of the program's own for the files that it writes and later loads
// or runs (a client library, downloaded packages). An elevated setup must not
// put them where any program of the same user can replace them between their
// writing and their use, as it could in the user's temporary folder.
#pragma once

#include <string>

#include "base/win32/Handle.h"

namespace sx::win {

class TPrivateFolder {
public:
    // Creates a new folder with a fresh name inside parent (a folder that is
    // already there, planted or not, is never taken). Its security
    // descriptor is given at creation, never changed afterwards: a protected
    // DACL that grants full access to SYSTEM and the Administrators only,
    // inherited by every file created inside. A process that is not an
    // administrator (an unelevated run) also grants its own user, since it
    // could not use the folder otherwise and has nothing to protect from that
    // user. The folder stays open without delete sharing, so nobody can
    // rename or remove it while it is in use. Raises Exception.
    explicit TPrivateFolder(const std::string& parent);
    // Deletes the files left inside and the folder.
    ~TPrivateFolder();
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // The folder, with a trailing backslash.
    const std::string& Path() const { return path_; }

    // The security descriptor given to the folder, as SDDL text.
    static std::string SecurityText();

private:
    std::string path_;
    TScopedHandle handle_;
};

}  // namespace sx::win
