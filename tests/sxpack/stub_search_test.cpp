// Where the builder finds the setup program to build on: the order of the
// places, the ones that must exist, and the message when there is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "tests/support/TempDir.h"
#include "tools/sxpack/StubSearch.h"

using namespace sx;
using namespace sx::pack;
namespace stdfs = std::filesystem;

namespace {

// An installed layout: ROOT/bin/sxpack, ROOT/share/sxsetup/sxsetup.exe, a
// copy beside the program in ROOT/beside/, and stubs named elsewhere.
class StubSearch : public ::testing::Test {
protected:
    // Each file holds its own relative path as content; only the fact that it exists matters to
    // the search.
    void SetUp() override {
        root_ = stdfs::path(fs::NativePath(dir_.Path()));
        for (const char* file : {"bin/sxpack", "share/sxsetup/sxsetup.exe", "beside/sxpack", "beside/sxsetup.exe",
                                 "option.exe", "project.exe", "environment.exe", "configured.exe"}) {
            stdfs::create_directories((root_ / file).parent_path());
            std::ofstream(root_ / file) << file;
        }
    }
    // Normalized, so the expected paths compare equal to what FindStub returns.
    std::string Path(const std::string& relative) const { return (root_ / relative).lexically_normal().string(); }

    TempDir dir_;
    stdfs::path root_;
};

// Turns both outcomes into one string: "found " plus the path, or the exception message.
std::string Error(const TStubPlaces& places) {
    try {
        return "found " + FindStub(places);
    } catch (const Exception& error) {
        return error.what();
    }
}

}  // namespace

TEST_F(StubSearch, TakesTheFirstPlaceThatNamesOne) {
    // The places, in order, are the --stub option, Stub= of the project, SXPACK_STUB, the path of
    // the running sxpack, and the path set by the build.
    const std::string option = Path("option.exe"), project = Path("project.exe"), env = Path("environment.exe"),
                      configured = Path("configured.exe"), installed = Path("bin/sxpack"),
                      beside = Path("beside/sxpack"), nowhere = Path("empty/bin/sxpack");
    // From the program path, the search tries sxsetup.exe beside it, then
    // ../share/sxsetup/sxsetup.exe. beside/ has the first, bin/ only the second, and empty/bin/
    // neither, so the configured path is taken.
    struct Case {
        TStubPlaces places;
        std::string expected;
    } cases[] = {
        {{option, project, env, installed, configured}, option},
        {{"", project, env, installed, configured}, project},
        {{"", "", env, installed, configured}, env},
        {{"", "", "", beside, configured}, Path("beside/sxsetup.exe")},
        {{"", "", "", installed, configured}, Path("share/sxsetup/sxsetup.exe")},
        {{"", "", "", nowhere, configured}, configured},
        {{"", "", "", "", configured}, configured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FindStub(c.places), c.expected);
    }
}

TEST_F(StubSearch, NamedStubsMustBeFilesAndNoneListsThePlacesLookedAt) {
    const std::string missing = Path("missing.exe");
    // A named place that fails does not fall through: a missing --stub file throws, and so does an
    // SXPACK_STUB that names a folder.
    EXPECT_EQ(Error({missing, "", "", Path("bin/sxpack"), ""}),
              "the setup program of --stub is not a file: " + missing);
    EXPECT_EQ(Error({"", "", Path("share"), Path("bin/sxpack"), ""}),
              "the setup program of SXPACK_STUB is not a file: " + Path("share"));

    // When nothing is found, the message lists each place with the reason it gave nothing,
    // including both installed paths.
    const std::string message = Error({"", "", "", Path("empty/bin/sxpack"), missing});
    for (const std::string& part : {std::string("no setup program to build on"), std::string("--stub: not given"),
                                    std::string("Stub= in [Setup]: not given"), std::string("SXPACK_STUB: not set"),
                                    Path("empty/bin/sxsetup.exe") + ": not there",
                                    Path("empty/share/sxsetup/sxsetup.exe") + ": not there",
                                    missing + " (set by the build): not there"})
        EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
}
