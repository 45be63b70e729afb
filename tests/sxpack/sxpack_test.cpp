// The builder: project files (and their errors), building setup programs
// onto a small PE, and listing, verifying and extracting them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "common/sxLog.h"
#include "package/sxDecode.h"
#include "tests/support/MiniPe.h"
#include "tests/support/TempDir.h"
#include "tools/sxpack/Inspect.h"
#include "tools/sxpack/Packer.h"
#include "tools/sxpack/Project.h"

using namespace sx;
using namespace sx::pack;
namespace stdfs = std::filesystem;

namespace {

void WriteFile(const stdfs::path& path, const std::string& bytes) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// A project folder with files of every kind and a stub.
class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = stdfs::path(fs::NativePath(dir_.Path()));
        const std::vector<uint8_t> stub = test::MakeMiniPe();
        WriteFile(root_ / "stub.exe", std::string(stub.begin(), stub.end()));
        WriteFile(root_ / "files/readme.txt", "Read me.\r\n");
        WriteFile(root_ / "files/empty.dat", "");
        WriteFile(root_ / "files/random.bin", RandomBytes(70000, 1));
        WriteFile(root_ / "files/text.txt", std::string(200000, 'x') + "end");
        WriteFile(root_ / "files/tree/a/one.txt", "one");
        WriteFile(root_ / "files/tree/a/b/two.txt", "two");
        WriteFile(root_ / "files/tree/three.txt", "three");
        WriteFile(root_ / "licence.txt", "Line 1\r\nLine 2\n");
    }
    void TearDown() override { Silent = false; }

    std::string Project(const std::string& extraSetup) {
        const std::string text =
            "[Setup]\nStub=stub.exe\n" + extraSetup +
            "\n[Texts]\nProductName=Test Product\nLicenseFile=licence.txt\n"
            "[Folders]\napp=<ProgramFilesDir>\\Test\ntemp=<TempDir>\\t\n"
            "[Files]\nfiles\\*.txt=app\nfiles/*.bin=Target\nfiles\\empty.dat=temp\nfiles\\tree\\**=app\n"
            "[Uninstall]\nFolders=app\nFolder=<ProgramFilesDir>\\Test\n";
        WriteFile(root_ / "test.sxp", text);
        return (root_ / "test.sxp").string();
    }

    std::string Build(const std::string& extraSetup, unsigned threads = 2, const std::string& name = "out.exe") {
        TProject project = ReadProject(Project(extraSetup));
        const std::string output = (root_ / name).string();
        BuildSetup(project, project.stub, output, threads, nullptr);
        return output;
    }

    TempDir dir_;
    stdfs::path root_;
};

std::string ProjectError(const std::string& path) {
    try {
        ReadProject(path);
    } catch (const EProjectError& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST_F(Builder, ProjectErrorsNameFileLineAndKey) {
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {"[Setup]\nColour=red\n", "test.sxp:2: Colour: unknown key in [setup]"},
        {"[Texts]\nProductName=P\n[Stuff]\n", "test.sxp:3: unknown section [Stuff]"},
        {"[Texts]\nProductName=P\n[Files]\nmissing.txt=Target\n", "test.sxp:4: missing.txt: file not found"},
        {"[Texts]\nProductName=P\n[Files]\nfiles\\*.none=Target\n", "test.sxp:4: files\\*.none: the pattern matches no file"},
        {"[Texts]\nProductName=P\n[Files]\nfiles\\readme.txt=nowhere\n", "test.sxp:4: files\\readme.txt: unknown folder"},
        {"[Texts]\nProductName=P\n[Options]\nAskFolder=perhaps\n", "test.sxp:4: AskFolder: expected yes or no"},
        {"[Texts]\nProductName=P\n[Options]\nPasswordProtected=yes\n", "test.sxp:4: PasswordProtected: follows from"},
        {"[Texts]\nProductName=P\n[Options]\nRunAfterExtract=yes\n", "test.sxp:4: RunAfterExtract: needs Command="},
        {"[Setup]\nFileTime=2024-02-30\n[Texts]\nProductName=P\n", "test.sxp:2: FileTime: expected a date"},
        {"[Setup]\nPassword=" + std::string(128, 'p') + "\n[Texts]\nProductName=P\n", "test.sxp:2: Password:"},
        {"[Texts]\nWelcomeText=Hi\n", "test.sxp:1: ProductName: is required"},
        {"[Texts]\nProductName=P\nProductName=Q\n", "test.sxp:3: ProductName: given twice (first on line 2)"},
        {"[Texts]\nProductName=P\n[Folders]\na=C:\\x\n[Files]\nfiles\\readme.txt=a\nfiles/readme.txt=a\n",
         "test.sxp:7: files/readme.txt: \"readme.txt\" goes to the same place as a file of line 6"},
        {"[Texts]\nProductName=P\n[Files]\nfiles\\tree\\**=Target\n", "need a folder of [Folders]"},
        {"[Texts]\nProductName=P\n[Version]\nVersion=1.x\n", "test.sxp:4: Version: expected one to four numbers"},
        {"[Texts]\nProductName=P\n[Cache]\nPath=x\n", "test.sxp:3: [Cache] needs both Path and Key"},
        {"[Texts]\nProductName=P\n[Setup]\nSetupInf=setup.inf\n", "test.sxp:4: SetupInf: no packed file"},
        {"ProductName=P\n", "test.sxp:1: a line outside any section"},
        {"[Setup]\nLevel=0\n[Texts]\nProductName=P\n", "test.sxp:2: Level: expected a number from 1"},
        {"[Setup]\nLevel=13\n[Texts]\nProductName=P\n", "test.sxp:2: Level: expected a number from 1"},
        {"[Setup]\nLevel=best\n[Texts]\nProductName=P\n", "test.sxp:2: Level: expected a number from 1"},
        {"[Setup]\nLevel=-6\n[Texts]\nProductName=P\n", "test.sxp:2: Level: expected a number from 1"},
        {"[Setup]\nLevel=\n[Texts]\nProductName=P\n", "test.sxp:2: Level: expected a number from 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(root_ / "test.sxp", c.text);
        const std::string message = ProjectError((root_ / "test.sxp").string());
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST_F(Builder, BuiltSetupListsVerifiesAndExtractsWhatWentIn) {
    for (const std::string password : {"", "s3cret"}) {
        SCOPED_TRACE("password '" + password + "'");
        const std::string setup = Build(password.empty() ? "" : "Password=" + password);
        auto view = OpenSetup(setup);
        const TSXHeaderSL& h = view->header;
        ASSERT_EQ(h.Files.size(), 7u);
        EXPECT_EQ(h.HasFlag(0, kFlag1PasswordProtected), !password.empty());
        // Subfolders of a tree become folders of their own after the named
        // ones, in the order the sorted walk meets their files.
        EXPECT_EQ(h.Folders.Text(),
                  "<ProgramFilesDir>\\Test\r\n<TempDir>\\t\r\n<ProgramFilesDir>\\Test\\a\\b\r\n"
                  "<ProgramFilesDir>\\Test\\a\r\n");
        EXPECT_EQ(h.UninstallFolderMask, 0x0Du);  // app and its two subfolders
        EXPECT_EQ(view->texts[0], "Test Product Setup");
        EXPECT_EQ(view->texts[20], "Line 1\\nLine 2");
        int64_t packed = 0;
        for (const auto& f : h.Files) packed += f->PackedSize;
        EXPECT_EQ(view->dataOffset + packed, static_cast<int64_t>(view->storage->data.size()));
        // Incompressible data is stored, text is compressed.
        for (const auto& f : h.Files) {
            if (f->Name == "random.bin") {
                EXPECT_EQ(f->Compressed, 0);
            }
            if (f->Name == "text.txt") {
                EXPECT_EQ(f->Compressed, 1);
            }
            if (!password.empty()) {
                EXPECT_EQ(f->PackedSize, (f->CipherSize + 7) / 8 * 8);
            }
        }

        std::ostringstream out;
        VerifySetup(*view, password, out);
        EXPECT_NE(out.str().find("OK, 7 files"), std::string::npos);
        const stdfs::path target = root_ / ("extracted" + password);
        ExtractSetup(*view, target.string(), password, out);
        EXPECT_EQ(ReadFile(target / "ProgramFilesDir/Test/text.txt"), ReadFile(root_ / "files/text.txt"));
        EXPECT_EQ(ReadFile(target / "random.bin"), ReadFile(root_ / "files/random.bin"));
        EXPECT_EQ(ReadFile(target / "TempDir/t/empty.dat"), "");
        EXPECT_TRUE(stdfs::is_regular_file(target / "TempDir/t/empty.dat"));
        EXPECT_EQ(ReadFile(target / "ProgramFilesDir/Test/a/b/two.txt"), "two");

        std::ostringstream json;
        ListSetup(*view, true, json);
        EXPECT_NE(json.str().find("\"name\": \"two.txt\", \"folderIndex\": 2"), std::string::npos);
    }
}

TEST_F(Builder, WrongOrMissingPasswordFailsClearly) {
    auto view = OpenSetup(Build("Password=right"));
    std::ostringstream out;
    for (const std::string wrong : {"wrong", "Right", "right "}) {
        try {
            VerifySetup(*view, wrong, out);
            FAIL() << "verified with " << wrong;
        } catch (const Exception& error) {
            EXPECT_NE(std::string(error.what()).find("wrong password"), std::string::npos) << error.what();
        }
        EXPECT_THROW(ExtractSetup(*view, (root_ / "x").string(), wrong, out), Exception);
    }
    try {
        VerifySetup(*view, "", out);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("password protected; give --password"), std::string::npos);
    }
    EXPECT_FALSE(stdfs::exists(root_ / "x" / "random.bin"));
}

TEST_F(Builder, OutputIsReproducibleWhateverTheThreadCount) {
    const std::string one = ReadFile(Build("Password=pw\nFileTime=2024-01-02 03:04:05", 1, "one.exe"));
    const std::string two = ReadFile(Build("Password=pw\nFileTime=2024-01-02 03:04:05", 2, "two.exe"));
    const std::string many = ReadFile(Build("Password=pw\nFileTime=2024-01-02 03:04:05", 7, "many.exe"));
    EXPECT_EQ(one, two);
    EXPECT_EQ(one, many);
}

TEST_F(Builder, EveryLevelVerifiesAndExtractsTheSameFiles) {
    const char* const sources[] = {"files/text.txt", "files/random.bin", "files/readme.txt", "files/empty.dat"};
    const char* const extracted[] = {"ProgramFilesDir/Test/text.txt", "random.bin", "ProgramFilesDir/Test/readme.txt",
                                     "TempDir/t/empty.dat"};
    std::map<int, int32_t> textPacked;
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        const std::string password = level % 2 ? "" : "pw" + std::to_string(level);
        SCOPED_TRACE("level " + std::to_string(level) + ", password '" + password + "'");
        const std::string setup = "Level=" + std::to_string(level) + (password.empty() ? "" : "\nPassword=" + password);
        auto view = OpenSetup(Build(setup, 2, "level.exe"));
        std::ostringstream out;
        VerifySetup(*view, password, out);
        EXPECT_NE(out.str().find("OK, 7 files"), std::string::npos);
        const stdfs::path target = root_ / ("level" + std::to_string(level));
        ExtractSetup(*view, target.string(), password, out);
        for (size_t i = 0; i < std::size(sources); ++i)
            EXPECT_EQ(ReadFile(target / extracted[i]), ReadFile(root_ / sources[i])) << extracted[i];
        for (const auto& f : view->header.Files)
            if (f->Name == "text.txt") textPacked[level] = f->CipherSize;
    }
    // The level is the compressor's: the highest packs the text smaller than
    // the lowest.
    EXPECT_LT(textPacked[kMaxLevel], textPacked[kMinLevel]);
    // Reproducible at any level whatever the thread count.
    EXPECT_EQ(ReadFile(Build("Level=12", 1, "one.exe")), ReadFile(Build("Level=12", 5, "five.exe")));
}

TEST_F(Builder, DamagedSetupsGiveAClearError) {
    const std::string setup = Build("");
    const std::string good = ReadFile(setup);
    auto view = OpenSetup(setup);
    // A byte of the compressed text file changed: verify names the file.
    const TSXHeaderSL& h = view->header;
    size_t index = 0;
    while (h.Files[index]->Name != "text.txt") ++index;
    const int64_t inPackage = view->fileOffsets[index] + h.Files[index]->PackedSize / 2;
    const size_t at = good.find(std::string(reinterpret_cast<const char*>(view->storage->data.data()), 64));
    ASSERT_NE(at, std::string::npos);
    std::string damaged = good;
    damaged[at + static_cast<size_t>(inPackage)] ^= 0x55;
    WriteFile(root_ / "damaged.exe", damaged);
    try {
        std::ostringstream out;
        VerifySetup(*OpenSetup((root_ / "damaged.exe").string()), "", out);
        FAIL() << "damage not found";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("\"text.txt\": damaged data"), std::string::npos) << error.what();
    }
    // Cut setups never open.
    for (size_t length : {size_t{0}, size_t{100}, good.size() / 2, good.size() - 1}) {
        WriteFile(root_ / "cut.exe", good.substr(0, length));
        EXPECT_THROW(OpenSetup((root_ / "cut.exe").string()), Exception) << length;
    }
    // A PE without a package.
    EXPECT_THROW(OpenSetup((root_ / "stub.exe").string()), Exception);
}

TEST_F(Builder, FailedBuildWritesNothing) {
    WriteFile(root_ / "stub.exe", "not a program");
    EXPECT_THROW(Build(""), Exception);
    EXPECT_FALSE(stdfs::exists(root_ / "out.exe"));
    EXPECT_FALSE(stdfs::exists(root_ / "out.exe.tmp"));
}

TEST_F(Builder, ExampleProjectBuildsAndVerifies) {
    TProject project = ReadProject(std::string(SX_EXAMPLES_DIR) + "/hello/hello.sxp");
    const std::string output = (root_ / "hello.exe").string();
    BuildSetup(project, (root_ / "stub.exe").string(), output, 2, nullptr);
    auto view = OpenSetup(output);
    std::ostringstream out;
    VerifySetup(*view, "", out);
    EXPECT_EQ(view->header.Folders[2], "<TempDir>\\hello-setup");
    EXPECT_TRUE(view->header.StampFileTimes);
    EXPECT_EQ(FormatDateTime(view->header.FileTime), "2024-06-01 12:00:00");
    const TResource* version = view->pe->Find(TResId::Id(kRtVersion), TResId::Id(1));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(view->pe->Find(TResId::Id(kRtGroupIcon), TResId::Id(1)), nullptr);
}

TEST_F(Builder, LibrariesBecomePlainZlibResources) {
    WriteFile(root_ / "dialogs.dll", "MZ dialogs library " + RandomBytes(3000, 2));
    WriteFile(root_ / "client.dll", "MZ client library");
    const std::string setup = Build("DialogsLibrary=dialogs.dll\nClientLibrary=client.dll");
    auto view = OpenSetup(setup);
    EXPECT_TRUE(view->header.HasFlag(0, kFlag1DialogsLibrary));
    EXPECT_TRUE(view->header.HasFlag(1, kFlag2ClientLibrary));
    for (const char* name : {"DIALOGS", "CLIENT_DLL"}) {
        const TResource* resource = view->pe->Find(TResId::Id(kRtRcData), TResId::Name(name));
        ASSERT_NE(resource, nullptr) << name;
        TReadOnlyMemoryStream source(resource->data.data(), static_cast<int64_t>(resource->data.size()));
        TMemoryStream library;
        TFileInfo record;
        record.Compressed = 1;
        DecodeFile(source, library, "", record);
        const std::string expected = ReadFile(root_ / (std::string(name) == "DIALOGS" ? "dialogs.dll" : "client.dll"));
        EXPECT_EQ(std::string(library.Bytes().begin(), library.Bytes().end()), expected) << name;
    }
    // Building again without them onto the result removes them.
    TProject project = ReadProject(Project(""));
    BuildSetup(project, setup, (root_ / "again.exe").string(), 2, nullptr);
    auto again = OpenSetup((root_ / "again.exe").string());
    EXPECT_EQ(again->pe->Find(TResId::Id(kRtRcData), TResId::Name("DIALOGS")), nullptr);
    EXPECT_FALSE(again->header.HasFlag(0, kFlag1DialogsLibrary));
}

TEST(FolderPaths, MacrosAndDrivesBecomePlainNames) {
    EXPECT_EQ(FolderToRelativePath("<ProgramFilesDir>\\App"), "ProgramFilesDir/App");
    EXPECT_EQ(FolderToRelativePath("C:\\Temp\\x"), "C/Temp/x");
    EXPECT_EQ(FolderToRelativePath("\\\\server\\share\\.\\d"), "server/share/d");
    EXPECT_THROW(FolderToRelativePath("<TempDir>\\..\\..\\etc"), Exception);
    double t;
    ASSERT_TRUE(ParseDateTime("1899-12-30", t));
    EXPECT_EQ(t, 0.0);
    ASSERT_TRUE(ParseDateTime("2000-01-01 12:00", t));
    EXPECT_EQ(t, 36526.5);
    EXPECT_EQ(FormatDateTime(36526.5), "2000-01-01 12:00:00");
}

TEST_F(Builder, NamesAreFilledInTextsTheSetupShowsAsTheyStand) {
    const std::string text =
        "[Setup]\nStub=stub.exe\n[Texts]\nProductName=Test Product\n"
        "WelcomeCaption=Welcome to <ProductName>\nWelcomeText=<SetupName> installs <ProductName>\n"
        "BrowseCaption=<SetupName>: choose\n";
    WriteFile(root_ / "names.sxp", text);
    TProject project = ReadProject((root_ / "names.sxp").string());
    // The setup program replaces the names in the welcome texts itself.
    EXPECT_EQ(project.texts[2], "Welcome to <ProductName>");
    EXPECT_EQ(project.texts[3], "<SetupName> installs <ProductName>");
    EXPECT_EQ(project.texts[5], "Test Product Setup: choose");
    EXPECT_EQ(project.texts[6], "Choose the folder to install Test Product into:");
    EXPECT_EQ(project.texts[8], "Do you want to cancel the setup of Test Product?");
}
