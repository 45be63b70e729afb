// The starter project of `sxpack init`: it builds as it is, never overwrites
// a file, and takes only product names that can name a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "tests/support/MiniPe.h"
#include "tests/support/TempDir.h"
#include "tools/sxpack/Inspect.h"
#include "tools/sxpack/Packer.h"
#include "tools/sxpack/Project.h"
#include "tools/sxpack/StarterProject.h"

using namespace sx;
using namespace sx::pack;
namespace stdfs = std::filesystem;

namespace {

// Reads the whole file in binary, so the tests can compare it before and after a refused init.
std::string Read(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class StarterProject : public ::testing::Test {
protected:
    // The test folder in native form, so std::filesystem paths can be built on it.
    void SetUp() override {
        root_ = stdfs::path(fs::NativePath(dir_.Path()));
        // The starter writes uninstall information, so the build looks for
        // the uninstaller beside the stub, as in a build tree.
        const std::vector<uint8_t> stub = test::MakeMiniPe();
        // One mini PE serves both as the stub and as ovUninst.exe.
        for (const char* name : {"stub.exe", "ovUninst.exe"})
            std::ofstream(root_ / name, std::ios::binary).write(reinterpret_cast<const char*>(stub.data()),
                                                                static_cast<std::streamsize>(stub.size()));
    }
    TempDir dir_;
    stdfs::path root_;
};

}  // namespace

TEST_F(StarterProject, BuildsAsItIsWithTheProductName) {
    const stdfs::path folder = root_ / "new" / "widget";
    // Neither folder level exists yet. WriteStarterProject creates them and returns the three
    // files it wrote.
    const std::vector<std::string> written = WriteStarterProject(folder.string(), "Widget Pro 2");
    ASSERT_EQ(written.size(), 3u);
    for (const std::string& path : written) EXPECT_TRUE(stdfs::is_regular_file(path)) << path;

    TProject project = ReadProject((folder / kStarterProjectFile).string());
    const std::string output = (root_ / "widget.exe").string();
    // Builds onto the fixture's stub from the project exactly as init wrote it.
    BuildSetup(project, (root_ / "stub.exe").string(), output, 2, nullptr);
    auto view = OpenSetup(output);
    std::ostringstream out;
    VerifySetup(*view, "", out);
    const TSXHeaderSL& h = view->header;
    EXPECT_EQ(view->texts[1], "Widget Pro 2");
    // texts[1] holds the product name and texts[20] the licence. The default folder and the
    // command to run both follow from the product name.
    EXPECT_EQ(h.DefaultFolder, "<ProgramFilesDir>\\Widget Pro 2");
    EXPECT_EQ(h.CommandParams, "\"<ProgramFilesDir>\\Widget Pro 2\\readme.txt\"");
    EXPECT_TRUE(h.HasFlag(0, kFlag1RunAfterExtract));
    EXPECT_FALSE(h.HasFlag(1, kFlag2Silent));
    ASSERT_EQ(h.Files.size(), 1u);
    EXPECT_EQ(h.Files[0]->Name, "readme.txt");
    EXPECT_NE(view->texts[20].find("Licence of Widget Pro 2"), std::string::npos);
    ASSERT_NE(view->uninstaller, nullptr);
    // The uninstaller is taken from ovUninst.exe beside the stub and must report no fault.
    EXPECT_TRUE(view->uninstaller->fault.empty()) << view->uninstaller->fault;
}

TEST_F(StarterProject, RefusesToOverwriteAndWritesNothingThen) {
    const stdfs::path folder = root_ / "project";
    stdfs::create_directories(folder);
    std::ofstream(folder / "licence.txt") << "my own licence";
    // licence.txt already exists, so init must throw and name that file.
    try {
        WriteStarterProject(folder.string(), "Widget");
        FAIL() << "overwrote licence.txt";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("licence.txt"), std::string::npos) << error.what();
    }
    EXPECT_EQ(Read(folder / "licence.txt"), "my own licence");
    // The refusal comes before any writing: neither the project file nor the files folder appears.
    EXPECT_FALSE(stdfs::exists(folder / kStarterProjectFile));
    EXPECT_FALSE(stdfs::exists(folder / "files"));

    // A second init over a complete starter project changes nothing either.
    const stdfs::path again = root_ / "again";
    // The first init into a new folder succeeds. The second, with another name, throws and leaves
    // the project file byte for byte as it was.
    WriteStarterProject(again.string(), "Widget");
    const std::string before = Read(again / kStarterProjectFile);
    EXPECT_THROW(WriteStarterProject(again.string(), "Other"), Exception);
    EXPECT_EQ(Read(again / kStarterProjectFile), before);
}

TEST_F(StarterProject, ProductNamesMustNameAFolder) {
    // A two-byte UTF-8 letter and a name of 100 characters are still accepted; 101 characters are
    // not.
    const std::vector<std::string> good = {"Widget", "Widget Pro 2", "\xC3\x9Cmlaut 1.0", std::string(100, 'n')};
    for (const std::string& name : good) EXPECT_EQ(ProductNameProblem(name), "") << name;
    // Rejected are: empty, path separators, a drive colon, characters Windows forbids in file
    // names, control characters, leading or trailing space, a trailing dot and the '<Dir>' form.
    const std::vector<std::string> bad = {"",      "a\\b",  "a/b",          "C:",    "why?",   "star*",
                                          "\"q\"", "<Dir>", "line\nbreak", "tab\t", " lead", "trail ",
                                          "dot.",  "pipe|", std::string(101, 'n')};
    for (const std::string& name : bad) EXPECT_NE(ProductNameProblem(name), "") << name;
    // A bad name throws before the target folder is made.
    EXPECT_THROW(WriteStarterProject((root_ / "bad").string(), "a\\b"), Exception);
    EXPECT_FALSE(stdfs::exists(root_ / "bad"));

    // The default name is the folder's last part, ignoring a trailing slash and resolving
    // "sub/..".
    EXPECT_EQ(DefaultProductName((root_ / "Widget").string()), "Widget");
    EXPECT_EQ(DefaultProductName((root_ / "Widget").string() + "/"), "Widget");
    EXPECT_EQ(DefaultProductName((root_ / "Widget" / "sub" / "..").string()), "Widget");
}
