/*
 * Chooses the setup program that a build starts from, in a fixed order: --stub, Stub= in [Setup],
 * SXPACK_STUB, the places beside the running program, then the path set by the build. A place that
 * was given explicitly raises when it is not a regular file. The Stub= value is returned without a
 * check. The searched places are skipped when absent, and each one is recorded in the final error
 * message.
 */
#include "tools/sxpack/StubSearch.h"

#include <filesystem>
#include <vector>

#include "base/Exceptions.h"

namespace sx::pack {

namespace stdfs = std::filesystem;

const char* const kStubFileName = "sxsetup.exe";

namespace {

// An empty path, or an error from is_regular_file, counts as not a file.
bool IsFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && stdfs::is_regular_file(path, error);
}

// The stub beside the program and the one of its package layout
// (bin/sxpack and share/sxsetup/sxsetup.exe).
std::vector<std::string> PlacesBesideProgram(const std::string& program) {
    // With no program path there is nowhere to look beside it. For example, "/usr/bin/sxpack"
    // gives "/usr/bin/sxsetup.exe" and "/usr/share/sxsetup/sxsetup.exe".
    if (program.empty()) return {};
    const stdfs::path folder = stdfs::path(program).parent_path();
    return {(folder / kStubFileName).lexically_normal().string(),
            (folder / ".." / "share" / "sxsetup" / kStubFileName).lexically_normal().string()};
}

}  // namespace

std::string FindStub(const TStubPlaces& places) {
    if (!places.option.empty()) {
        if (!IsFile(places.option)) throw Exception("the setup program of --stub is not a file: " + places.option);
        return places.option;
    }
    // Unlike --stub and SXPACK_STUB, the Stub= value is returned without IsFile.
    if (!places.project.empty()) return places.project;
    if (!places.environment.empty()) {
        if (!IsFile(places.environment))
            throw Exception("the setup program of SXPACK_STUB is not a file: " + places.environment);
        return places.environment;
    }
    // From here the message lists each place tried, so the error shows the whole search.
    std::string looked = "no setup program to build on; looked at:\n  --stub: not given\n"
                         "  Stub= in [Setup]: not given\n  SXPACK_STUB: not set\n";
    for (const std::string& path : PlacesBesideProgram(places.program)) {
        if (IsFile(path)) return path;
        looked += "  " + path + ": not there\n";
    }
    if (!places.configured.empty()) {
        if (IsFile(places.configured)) return places.configured;
        looked += "  " + places.configured + " (set by the build): not there\n";
    }
    throw Exception(looked + "give --stub or Stub= in [Setup], or set SXPACK_STUB");
}

}  // namespace sx::pack
