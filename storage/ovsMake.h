// The producer side of the storage container (ovsMain.h): writes a new
// container with a header, an optional password verifier, the chosen
// filters, one pipeline region per entry and the scrambled directory. The
// builder and the tests share it; marking entries deleted and compacting are
// methods of TovFileStg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/ovsMain.h"

namespace sx {

struct TStgNewEntry {
    std::string name;          // up to 64 characters
    uint32_t id = 0;
    uint16_t attributes = kStgAttrComponent;
    std::string sourceFile;    // the data: this file when given ...
    std::vector<uint8_t> data; // ... else these bytes
};

struct TStgCreateOptions {
    uint16_t version = kStgVersion101;
    // Any of kStgFlagBlowFish, kStgFlagZip, kStgFlagXOR.
    uint16_t filters = 0;
    // With passwordProtected the header carries the verifier of password
    // and openers must give it. The Blowfish filter is keyed with password
    // in every case (the empty password keys it with the empty key).
    bool passwordProtected = false;
    std::string password;
    bool compactOnOpen = false;
    std::vector<uint8_t> extension;  // version 0x101 only
};

// Writes the container (replacing the file). Raises sx::Exception on a name
// longer than 64 characters, an unreadable source, a container beyond 4 GiB
// or a failing write; a half-written file is removed.
void CreateContainer(const std::string& fileName, const TStgCreateOptions& options,
                     const std::vector<TStgNewEntry>& entries);

}  // namespace sx
