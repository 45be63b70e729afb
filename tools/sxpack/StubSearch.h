// Which setup program ("stub") the builder builds on when none is named on
// the command line: the places it looks at, in order.
#pragma once

#include <string>

namespace sx::pack {

// The file name of the setup program beside the builder and in its package.
extern const char* const kStubFileName;

// What may name a stub; an empty string is "not given".
struct TStubPlaces {
    std::string option;       // --stub
    std::string project;      // Stub= of the project (already checked)
    std::string environment;  // the environment variable SXPACK_STUB
    std::string program;      // the running builder's own file
    std::string configured;   // the stub that the build of the builder set
};

// The first of: option, project, environment, kStubFileName beside the
// program, kStubFileName in ../share/sxsetup/ relative to the program, the
// configured stub. A stub named by the option or the environment must be a
// file; the places beside the program and the configured one count only
// when the file is there. Raises Exception listing every place it looked at
// when none gives a stub.
std::string FindStub(const TStubPlaces& places);

}  // namespace sx::pack
