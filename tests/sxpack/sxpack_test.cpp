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
#include "base/TextEncoding.h"
#include "common/sxLog.h"
#include "package/sxDecode.h"
#include "pe/Manifest.h"
#include "tests/support/MiniPe.h"
#include "tests/support/TempDir.h"
#include "tools/sxpack/Inspect.h"
#include "tools/sxpack/Packer.h"
#include "tools/sxpack/Project.h"

using namespace sx;
using namespace sx::pack;
namespace stdfs = std::filesystem;

namespace {

// Creates any missing parent folders first, so fixtures can name nested files such as
// files/tree/a/b/two.txt directly.
void WriteFile(const stdfs::path& path, const std::string& bytes) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the whole file in binary mode, so line ends come back unchanged.
std::string ReadFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The output is fixed for a seed. Each byte is the low byte of one mt19937 draw, so the data does
// not compress.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// A project folder with files of every kind and a stub.
class Builder : public ::testing::Test {
protected:
    // The packable files are readme.txt, text.txt (200003 bytes, nearly all 'x', which
    // compresses), empty.dat, random.bin (70000 random bytes, which do not) and three files in a
    // tree. The licence mixes CRLF and LF line ends.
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
    // Resets the global Silent flag after each test, so its value does not carry over to the next
    // one.
    void TearDown() override { Silent = false; }

    // extraSetup goes inside [Setup]. With the fixture files this maps seven files: readme.txt,
    // text.txt and the three tree files to app, random.bin to Target, and empty.dat to temp. The
    // patterns use both slash forms.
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

    // Builds onto the stub the project names and returns the output path for OpenSetup.
    std::string Build(const std::string& extraSetup, unsigned threads = 2, const std::string& name = "out.exe") {
        TProject project = ReadProject(Project(extraSetup));
        const std::string output = (root_ / name).string();
        BuildSetup(project, project.stub, output, threads, nullptr);
        return output;
    }

    TempDir dir_;
    stdfs::path root_;
};

// A small Windows program with a version record, standing in for the
// uninstaller.
std::string VersionedProgram(uint16_t major) {
    const std::vector<uint8_t> bytes = test::MakeVersionedPe(major, 2);
    return std::string(bytes.begin(), bytes.end());
}

// Returns the EProjectError message, or an empty string when the project reads; exceptions of
// other types propagate and fail the test.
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
        // test.sxp is rewritten for each case, so every case is read on its own.
        SCOPED_TRACE(c.text);
        WriteFile(root_ / "test.sxp", c.text);
        const std::string message = ProjectError((root_ / "test.sxp").string());
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST_F(Builder, DownloadedComponentsWithoutDigestAreWarnedAbout) {
    const std::string digest(64, 'a');
    // Keys of the component list match regardless of case and of spaces around '='. A digest on a
    // ';' comment line does not count, so in "two of three" [C] is warned about and [B] is not. In
    // "digest not hex", 63 zeros and a 'g' pass the length check and fail the hex check.
    struct Case {
        const char* label;
        std::string list;
        std::vector<std::string> warnings;  // the component names warned about
        const char* error;                  // nullptr: the project reads
    } cases[] = {
        {"web without digest", "[Runtime]\r\nWebAddress=https://example.invalid/r.stg\r\nWebSize=10\r\n", {"Runtime"},
         nullptr},
        {"web with digest",
         "[Runtime]\r\nwebaddress = https://example.invalid/r.stg\r\nWEBSHA256=" + digest + "\r\n", {}, nullptr},
        {"local only", "[Local]\r\nLocalAddress=<ThisDir>\\l.stg\r\n", {}, nullptr},
        {"empty web address", "[Empty]\r\nWebAddress=\r\n", {}, nullptr},
        {"two of three", "[A]\nWebAddress=http://a\n[B]\nWebSHA256=" + digest + "\nWebAddress=http://b\n[C]\n"
                         "; WebSHA256=" + digest + "\nWebAddress=http://c\n",
         {"A", "C"}, nullptr},
        {"digest too short", "[Runtime]\r\nWebAddress=http://r\r\nWebSHA256=abc\r\n", {},
         "components.ini:3: WebSHA256: expected the 64 hex digits of a SHA-256"},
        {"digest not hex", "[R]\nWebSHA256=" + std::string(63, '0') + "g\n", {}, "components.ini:2: WebSHA256:"},
    };
    // The component list is read through ComponentList= of a minimal project. Error cases check
    // only the project error; the others compare the warnings in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(root_ / "components.ini", c.list);
        WriteFile(root_ / "test.sxp", "[Setup]\nComponentList=components.ini\n[Texts]\nProductName=P\n");
        if (c.error) {
            EXPECT_NE(ProjectError((root_ / "test.sxp").string()).find(c.error), std::string::npos);
            continue;
        }
        // The project reads, so warnings are collected rather than thrown.
        const TProject project = ReadProject((root_ / "test.sxp").string());
        ASSERT_EQ(project.warnings.size(), c.warnings.size());
        for (size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_NE(project.warnings[i].find("components.ini:"), std::string::npos) << project.warnings[i];
            EXPECT_NE(project.warnings[i].find("[" + c.warnings[i] + "] has a WebAddress but no WebSHA256"),
                      std::string::npos)
                << project.warnings[i];
        }
    }
}

TEST_F(Builder, BuiltSetupListsVerifiesAndExtractsWhatWentIn) {
    // Compression=none without a password reads the files straight into the
    // package; with one they are enciphered as they are.
    const std::pair<std::string, bool> variants[] = {{"", true}, {"s3cret", true}, {"", false}, {"s3cret", false}};
    // Four builds: compressed and stored, each with and without a password.
    for (const auto& [password, compress] : variants) {
        SCOPED_TRACE("password '" + password + "'" + (compress ? "" : ", no compression"));
        const std::string setup =
            Build((password.empty() ? "" : "Password=" + password) + (compress ? "" : "\nCompression=none"));
        auto view = OpenSetup(setup);
        const TSXHeaderSL& h = view->header;
        // Seven files, as mapped by Project().
        ASSERT_EQ(h.Files.size(), 7u);
        EXPECT_EQ(h.HasFlag(0, kFlag1PasswordProtected), !password.empty());
        // Subfolders of a tree become folders of their own after the named
        // ones, in the order the sorted walk meets their files.
        EXPECT_EQ(h.Folders.Text(),
                  "<ProgramFilesDir>\\Test\r\n<TempDir>\\t\r\n<ProgramFilesDir>\\Test\\a\\b\r\n"
                  "<ProgramFilesDir>\\Test\\a\r\n");
        // The folder indices are 0 app, 1 temp, 2 a\b and 3 a. The walk meets a\b\two.txt first
        // because "b" sorts before "one.txt". Bits 0, 2 and 3 give 1 + 4 + 8 = 0x0D.
        EXPECT_EQ(h.UninstallFolderMask, 0x0Du);  // app and its two subfolders
        // The setup name is the product name followed by " Setup".
        EXPECT_EQ(view->texts[0], "Test Product Setup");
        // Both CRLF and LF become a literal backslash-n, and the final line end is dropped.
        EXPECT_EQ(view->texts[20], "Line 1\\nLine 2");
        int64_t packed = 0;
        for (const auto& f : h.Files) packed += f->PackedSize;
        // Files are packed back to back from dataOffset to the very end of the package.
        EXPECT_EQ(view->dataOffset + packed, static_cast<int64_t>(view->storage->data.size()));
        // Incompressible data is stored, text is compressed.
        for (const auto& f : h.Files) {
            if (f->Name == "random.bin") {
                EXPECT_EQ(f->Compressed, 0);
            }
            if (f->Name == "text.txt") {
                EXPECT_EQ(f->Compressed, compress ? 1 : 0);
            }
            if (!password.empty()) {
                // Enciphered data is padded to 8-byte blocks: a CipherSize of 3 gives 8, 9 gives
                // 16, and an empty file stays 0.
                EXPECT_EQ(f->PackedSize, (f->CipherSize + 7) / 8 * 8);
            }
        }

        std::ostringstream out;
        VerifySetup(*view, password, out);
        // Verify reports the number of files it checked.
        EXPECT_NE(out.str().find("OK, 7 files"), std::string::npos);
        const stdfs::path target = root_ / ("extracted" + password + (compress ? "" : "-stored"));
        // Files extract under the output folder by their folder path made relative, such as
        // ProgramFilesDir/Test/…. random.bin, mapped to Target, lands at the top.
        ExtractSetup(*view, target.string(), password, out);
        EXPECT_EQ(ReadFile(target / "ProgramFilesDir/Test/text.txt"), ReadFile(root_ / "files/text.txt"));
        EXPECT_EQ(ReadFile(target / "random.bin"), ReadFile(root_ / "files/random.bin"));
        EXPECT_EQ(ReadFile(target / "TempDir/t/empty.dat"), "");
        EXPECT_TRUE(stdfs::is_regular_file(target / "TempDir/t/empty.dat"));
        EXPECT_EQ(ReadFile(target / "ProgramFilesDir/Test/a/b/two.txt"), "two");

        std::ostringstream json;
        ListSetup(*view, true, json);
        // folderIndex 2 is the a\b folder from the order above.
        EXPECT_NE(json.str().find("\"name\": \"two.txt\", \"folderIndex\": 2"), std::string::npos);
    }
}

TEST_F(Builder, WrongOrMissingPasswordFailsClearly) {
    // One setup serves every wrong-password attempt below.
    auto view = OpenSetup(Build("Password=right"));
    std::ostringstream out;
    // A change of case and a trailing space also count as wrong passwords.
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
        // An empty password on a protected setup gives its own message, not "wrong password".
        EXPECT_NE(std::string(error.what()).find("password protected; give --password"), std::string::npos);
    }
    // random.bin would land at the top of x, so its absence shows that the failed extracts wrote
    // nothing.
    EXPECT_FALSE(stdfs::exists(root_ / "x" / "random.bin"));
}

TEST_F(Builder, OutputIsReproducibleWhateverTheThreadCount) {
    // All three builds use the same project text, password and fixed FileTime, so only the thread
    // count differs.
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
    // The CipherSize of text.txt for each level, compared after the loop.
    std::map<int, int32_t> textPacked;
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        // Odd levels build without a password and even ones with "pw" plus the level, so both
        // paths are covered across the range.
        const std::string password = level % 2 ? "" : "pw" + std::to_string(level);
        SCOPED_TRACE("level " + std::to_string(level) + ", password '" + password + "'");
        const std::string setup = "Level=" + std::to_string(level) + (password.empty() ? "" : "\nPassword=" + password);
        // Every level builds to the same level.exe, replacing the previous one.
        auto view = OpenSetup(Build(setup, 2, "level.exe"));
        std::ostringstream out;
        VerifySetup(*view, password, out);
        EXPECT_NE(out.str().find("OK, 7 files"), std::string::npos);
        const stdfs::path target = root_ / ("level" + std::to_string(level));
        ExtractSetup(*view, target.string(), password, out);
        for (size_t i = 0; i < std::size(sources); ++i)
            EXPECT_EQ(ReadFile(target / extracted[i]), ReadFile(root_ / sources[i])) << extracted[i];
        // Records the size of text.txt after compression at this level.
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
    // A plain build, which also carries a checksum.
    const std::string setup = Build("");
    const std::string good = ReadFile(setup);
    auto view = OpenSetup(setup);
    // A byte of the compressed text file changed: verify names the file.
    const TSXHeaderSL& h = view->header;
    // The index of text.txt in the header, used with fileOffsets to find its packed bytes.
    size_t index = 0;
    while (h.Files[index]->Name != "text.txt") ++index;
    // A byte in the middle of text.txt's packed data, as an offset within the package.
    const int64_t inPackage = view->fileOffsets[index] + h.Files[index]->PackedSize / 2;
    // The package's position in the setup file is found by searching for its first 64 bytes.
    const size_t at = good.find(std::string(reinterpret_cast<const char*>(view->storage->data.data()), 64));
    ASSERT_NE(at, std::string::npos);
    std::string damaged = good;
    // XOR with 0x55 changes four bits of that byte.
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
        // A file of 0 bytes, 100 bytes, half the setup or all but its last byte must each fail to
        // open.
        WriteFile(root_ / "cut.exe", good.substr(0, length));
        EXPECT_THROW(OpenSetup((root_ / "cut.exe").string()), Exception) << length;
    }
    // A PE without a package.
    EXPECT_THROW(OpenSetup((root_ / "stub.exe").string()), Exception);
}

TEST_F(Builder, FailedBuildWritesNothing) {
    // A stub that is not a program makes BuildSetup throw. Neither the output nor its .tmp file
    // may remain afterwards.
    WriteFile(root_ / "stub.exe", "not a program");
    EXPECT_THROW(Build(""), Exception);
    EXPECT_FALSE(stdfs::exists(root_ / "out.exe"));
    EXPECT_FALSE(stdfs::exists(root_ / "out.exe.tmp"));
}

TEST_F(Builder, ExampleProjectBuildsAndVerifies) {
    WriteFile(root_ / "ovUninst.exe", VersionedProgram(1));
    // SX_EXAMPLES_DIR is supplied by the build. The uninstaller comes from ovUninst.exe beside
    // stub.exe, written above with version 1.2.
    TProject project = ReadProject(std::string(SX_EXAMPLES_DIR) + "/hello/hello.sxp");
    const std::string output = (root_ / "hello.exe").string();
    BuildSetup(project, (root_ / "stub.exe").string(), output, 2, nullptr);
    auto view = OpenSetup(output);
    std::ostringstream out;
    VerifySetup(*view, "", out);
    ASSERT_NE(view->uninstaller, nullptr);  // the example writes uninstall information
    EXPECT_EQ(view->uninstaller->version, "1.2.0.0");
    // Folders, StampFileTimes and FileTime are the values the example project sets.
    EXPECT_EQ(view->header.Folders[2], "<TempDir>\\hello-setup");
    EXPECT_TRUE(view->header.StampFileTimes);
    EXPECT_EQ(FormatDateTime(view->header.FileTime), "2024-06-01 12:00:00");
    // Icons and version information are PE resources, found through the loaded image.
    const TResource* version = view->pe->Find(TResId::Id(kRtVersion), TResId::Id(1));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(view->pe->Find(TResId::Id(kRtGroupIcon), TResId::Id(1)), nullptr);
}

TEST_F(Builder, LibrariesBecomePlainZlibResources) {
    // The file contents are what must come back; the resources must decode to these exact bytes.
    WriteFile(root_ / "dialogs.dll", "MZ dialogs library " + RandomBytes(3000, 2));
    WriteFile(root_ / "client.dll", "MZ client library");
    const std::string setup = Build("DialogsLibrary=dialogs.dll\nClientLibrary=client.dll");
    auto view = OpenSetup(setup);
    // Each library sets its flag, in different flag words.
    EXPECT_TRUE(view->header.HasFlag(0, kFlag1DialogsLibrary));
    EXPECT_TRUE(view->header.HasFlag(1, kFlag2ClientLibrary));
    for (const char* name : {"DIALOGS", "CLIENT_DLL"}) {
        const TResource* resource = view->pe->Find(TResId::Id(kRtRcData), TResId::Name(name));
        ASSERT_NE(resource, nullptr) << name;
        // The resource body is decoded as a compressed file record with no password, so it must be
        // a plain zlib stream.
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

TEST_F(Builder, UninstallerTravelsWithPackagesThatWriteUninstallInformation) {
    WriteFile(root_ / "ovUninst.exe", VersionedProgram(3));  // beside stub.exe
    WriteFile(root_ / "other.exe", VersionedProgram(7));
    WriteFile(root_ / "notes.txt", "not a program");
    auto build = [this](const std::string& setupKeys, bool writeUninstall) {
        WriteFile(root_ / "u.sxp", "[Setup]\nStub=stub.exe\n" + setupKeys + "\n[Options]\nWriteUninstall=" +
                                       (writeUninstall ? "yes" : "no") +
                                       "\n[Texts]\nProductName=P\n[Uninstall]\nFolder=<ProgramFilesDir>\\P\n");
        TProject project = ReadProject((root_ / "u.sxp").string());
        const std::string output = (root_ / "u.exe").string();
        BuildSetup(project, project.stub, output, 1, nullptr);
        return OpenSetup(output);
    };
    // Without Uninstaller=, the program beside the stub is taken. NONE drops it, and
    // WriteUninstall=no takes none at all.
    struct Case {
        std::string setupKeys;
        bool writeUninstall;
        std::string version;  // empty: no uninstaller
        std::string program;
    } cases[] = {
        {"", true, "3.2.0.0", "ovUninst.exe"},
        {"Uninstaller=other.exe", true, "7.2.0.0", "other.exe"},
        {"Uninstaller=NONE", true, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setupKeys + (c.writeUninstall ? " with" : " without") + " WriteUninstall");
        auto view = build(c.setupKeys, c.writeUninstall);
        std::ostringstream list, verify;
        ListSetup(*view, false, list);
        VerifySetup(*view, "", verify);
        // With no uninstaller, the listing says so and verify does not mention one.
        if (c.version.empty()) {
            EXPECT_EQ(view->uninstaller, nullptr);
            EXPECT_NE(list.str().find("Uninstaller: none\n"), std::string::npos);
            EXPECT_EQ(verify.str().find("uninstaller"), std::string::npos);
            continue;
        }
        ASSERT_NE(view->uninstaller, nullptr);
        // The stored uninstaller unpacks to the chosen program byte for byte.
        const std::string expected = ReadFile(root_ / c.program);
        EXPECT_EQ(std::string(view->uninstaller->program.begin(), view->uninstaller->program.end()), expected);
        // The uninstaller is kept packed, so it is smaller than the program.
        EXPECT_LT(view->uninstaller->packedSize, expected.size());
        EXPECT_NE(list.str().find("Uninstaller: " + std::to_string(expected.size()) + " bytes (" +
                                  std::to_string(view->uninstaller->packedSize) + " packed), version " + c.version),
                  std::string::npos)
            << list.str();
        EXPECT_NE(verify.str().find(", uninstaller " + std::to_string(expected.size()) + " bytes"), std::string::npos);
    }

    // Building again onto a setup that carries one, without one, drops it.
    auto again = build("Uninstaller=none", true);
    // Uninstaller=none, in lower case this time, leaves no UNINSTALLER resource.
    EXPECT_EQ(again->pe->Find(TResId::Id(kRtRcData), TResId::Name("UNINSTALLER")), nullptr);

    // Something that is not a program, a missing file, none beside the stub.
    auto failure = [&](const std::string& keys) {
        try {
            build(keys, true);
        } catch (const Exception& error) {
            return std::string(error.what());
        }
        return std::string("built");
    };
    EXPECT_NE(failure("Uninstaller=notes.txt").find("notes.txt: the uninstaller is not a Windows program"),
              std::string::npos);
    EXPECT_NE(failure("Uninstaller=gone.exe").find("u.sxp:3: Uninstaller: file not found"), std::string::npos);
    // With the default program gone, the build must name the path it looked for beside the stub.
    stdfs::remove(root_ / "ovUninst.exe");
    const std::string missing = failure("");
    EXPECT_NE(missing.find((root_ / "ovUninst.exe").string() + " (beside the setup program) is missing"),
              std::string::npos)
        << missing;
    // None of the failed builds leaves a temporary output behind.
    EXPECT_FALSE(stdfs::exists(root_ / "u.exe.tmp"));
}

TEST_F(Builder, DamagedUninstallerIsListedAndFailsVerify) {
    WriteFile(root_ / "ovUninst.exe", VersionedProgram(2));
    WriteFile(root_ / "u.sxp", "[Setup]\nStub=stub.exe\n[Options]\nWriteUninstall=yes\n[Texts]\nProductName=P\n"
                               "[Uninstall]\nFolder=C:\\P\n");
    TProject project = ReadProject((root_ / "u.sxp").string());
    BuildSetup(project, project.stub, (root_ / "u.exe").string(), 1, nullptr);
    TPeFile setup = TPeFile::Load((root_ / "u.exe").string());
    // The packed uninstaller as stored, copied so that it can be cut.
    std::vector<uint8_t> packed = setup.Find(TResId::Id(kRtRcData), TResId::Name("UNINSTALLER"))->data;
    // A cut stream, a stream of something that is not a program.
    const std::vector<uint8_t> damaged[] = {
        std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)),
        ZlibCompress(reinterpret_cast<const uint8_t*>("MZ but no more"), 14),
    };
    for (const std::vector<uint8_t>& data : damaged) {
        // Language 0 is used when the resource is replaced.
        setup.Set(TResId::Id(kRtRcData), TResId::Name("UNINSTALLER"), 0, data);
        setup.SaveToFile((root_ / "damaged.exe").string());
        auto view = OpenSetup((root_ / "damaged.exe").string());
        std::ostringstream list, verify;
        ListSetup(*view, false, list);
        // Listing reports the damage without throwing; only verify fails.
        EXPECT_NE(list.str().find("Uninstaller: damaged ("), std::string::npos) << list.str();
        try {
            VerifySetup(*view, "", verify);
            ADD_FAILURE() << "a damaged uninstaller verified";
        } catch (const Exception& error) {
            EXPECT_NE(std::string(error.what()).find("the uninstaller is damaged"), std::string::npos);
        }
    }
}

TEST(FolderPaths, MacrosAndDrivesBecomePlainNames) {
    EXPECT_EQ(FolderToRelativePath("<ProgramFilesDir>\\App"), "ProgramFilesDir/App");
    // The drive loses its colon and becomes an ordinary first folder.
    EXPECT_EQ(FolderToRelativePath("C:\\Temp\\x"), "C/Temp/x");
    // The leading backslashes of a share and any "." parts are dropped.
    EXPECT_EQ(FolderToRelativePath("\\\\server\\share\\.\\d"), "server/share/d");
    // A path that climbs out through ".." throws instead of leaving the output folder.
    EXPECT_THROW(FolderToRelativePath("<TempDir>\\..\\..\\etc"), Exception);
    double t;
    ASSERT_TRUE(ParseDateTime("1899-12-30", t));
    // Dates count days from 1899-12-30, with the time as a fraction of a day: 2000-01-01 is day
    // 36526, and noon adds 0.5.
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

// --- Encodings ------------------------------------------------------------------

namespace {

// Greek, Chinese and Cyrillic, as UTF-8.
const std::string kGreek = "\xCE\xA0\xCF\x81\xCE\xBF\xCF\x8A\xCF\x8C\xCE\xBD";     // Προϊόν
const std::string kChinese = "\xE5\xBC\xA0\xE4\xB8\x89";                           // 张三
const std::string kCyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет

// ListSetup output as a string, as text or as JSON.
std::string Listing(const TSetupView& view, bool json) {
    std::ostringstream out;
    ListSetup(view, json, out);
    return out.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(Builder, Utf8ProjectsMustBeUtf8Throughout) {
    // Bytes that are not valid UTF-8, in a Latin-1 licence, a component list and a file name.
    WriteFile(root_ / "latin1.txt", "ok\nt\xE9rms\n");
    WriteFile(root_ / "list.txt", "[C]\nName=\xFF\n");
    WriteFile(root_ / "files/odd/n\xE9.txt", "x");
    const std::string head = "[Setup]\nEncoding=utf-8\n";
    // Columns count characters from 1, not bytes. "ProductName=" has 12 characters and the Greek
    // word 6 two-byte letters, so the stray 0xCE is at column 19. A bad file name is shown with
    // the replacement character.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {head + "; caf\xE9\n[Texts]\nProductName=P\n", "test.sxp:3: not valid UTF-8 (byte 0xE9 at column 6)"},
        {head + "[Texts]\nProductName=" + kGreek + "\xCE\n", "test.sxp:4: not valid UTF-8 (byte 0xCE at column 19)"},
        {head + "[Texts]\nProductName=P\nLicenseFile=latin1.txt\n", "latin1.txt:2: not valid UTF-8 (byte 0xE9 at column 2)"},
        {head + "ComponentList=list.txt\n[Texts]\nProductName=P\n", "list.txt:2: not valid UTF-8"},
        {head + "[Texts]\nProductName=P\n[Files]\nfiles\\odd\\*.txt=\n",
         "test.sxp:6: files\\odd\\*.txt: \"n\xEF\xBF\xBD.txt\" is not a UTF-8 name"},
        {"[Setup]\nEncoding=latin-1\n[Texts]\nProductName=P\n", "test.sxp:2: Encoding: expected ansi or utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(root_ / "test.sxp", c.text);
        const std::string message = ProjectError((root_ / "test.sxp").string());
        EXPECT_TRUE(Contains(message, c.expected)) << message;
    }
    // The same bytes are an ANSI project's business.
    WriteFile(root_ / "test.sxp", "; caf\xE9\n[Texts]\nProductName=P\xE9\nLicenseFile=latin1.txt\n[Files]\n"
                                  "files\\odd\\*.txt=\n");
    // Without Encoding= the project is ANSI, and the same bytes pass through unchanged.
    const TProject ansi = ReadProject((root_ / "test.sxp").string());
    EXPECT_EQ(ansi.texts[1], "P\xE9");
    EXPECT_EQ(ansi.files[0].name, "n\xE9.txt");
}

TEST_F(Builder, Utf8SetupCarriesItsNamesTheMarkAndTheManifestEntry) {
    WriteFile(root_ / "files" / (kCyrillic + ".txt"), "cyrillic");
    WriteFile(root_ / "files" / kChinese / "a.txt", "chinese");
    // The licence starts with kUtf8Bom.
    WriteFile(root_ / "licence-utf8.txt", std::string(kUtf8Bom) + kGreek + "\r\n" + kChinese + "\r\n");
    // The project file itself opens with a UTF-8 byte order mark and names the encoding in
    // capitals. The file pattern puts '?' in place of the first two bytes of the Cyrillic name.
    // The Chinese files go to the empty target.
    WriteFile(root_ / "utf8.sxp", "\xEF\xBB\xBF[Setup]\nStub=stub.exe\nEncoding=UTF-8\nDefaultFolder=C:\\" + kGreek +
                                      "\n[Texts]\nProductName=" + kChinese + " " + kGreek +
                                      "\nLicenseFile=licence-utf8.txt\n[Folders]\napp=<ProgramFilesDir>\\" +
                                      kCyrillic + "\n[Files]\nfiles\\?" + kCyrillic.substr(2) + ".txt=app\nfiles\\" + kChinese +
                                      "\\*.txt=\n[Version]\nVersion=1.0\n");
    TProject project = ReadProject((root_ / "utf8.sxp").string());
    ASSERT_EQ(project.encoding, TTextEncoding::Utf8);
    const std::string output = (root_ / "utf8.exe").string();
    // Builds onto the plain mini stub; the UTF-8 marks checked below come from the build.
    BuildSetup(project, project.stub, output, 2, nullptr);

    auto view = OpenSetup(output);
    EXPECT_EQ(view->encoding, TTextEncoding::Utf8);
    const TResource* mark = view->pe->Find(TResId::Id(kRtRcData), TResId::Name(kEncodingResource));
    ASSERT_NE(mark, nullptr);
    // The mark resource holds the encoding name as plain bytes, and the manifest sets the active
    // code page to match.
    EXPECT_EQ(std::string(mark->data.begin(), mark->data.end()), "UTF-8");
    EXPECT_EQ(ActiveCodePage(*view->pe), "UTF-8");
    // The strings go in as UTF-8 bytes; "?" matched a letter of two bytes;
    // the licence lost its byte order mark.
    EXPECT_EQ(view->texts[1], kChinese + " " + kGreek);
    EXPECT_EQ(view->texts[20], kGreek + "\\n" + kChinese);
    EXPECT_EQ(view->header.DefaultFolder, "C:\\" + kGreek);
    EXPECT_EQ(view->header.Folders[0], "<ProgramFilesDir>\\" + kCyrillic);
    ASSERT_EQ(view->header.Files.size(), 2u);
    // Files[0] is the Cyrillic file from the first [Files] line.
    EXPECT_EQ(view->header.Files[0]->Name, kCyrillic + ".txt");
    // The version information holds the product name as UTF-16, code page 1200.
    const TResource* version = view->pe->Find(TResId::Id(kRtVersion), TResId::Id(1));
    ASSERT_NE(version, nullptr);
    const std::string versionBytes(version->data.begin(), version->data.end());
    const std::u16string name = Utf8ToUtf16(view->texts[1]);
    EXPECT_TRUE(Contains(versionBytes, std::string(reinterpret_cast<const char*>(name.data()), name.size() * 2)));
    const std::u16string table = u"040904B0";
    EXPECT_TRUE(Contains(versionBytes, std::string(reinterpret_cast<const char*>(table.data()), table.size() * 2)));

    // The text listing names the encoding and lists file names as they are stored.
    const std::string text = Listing(*view, false);
    EXPECT_TRUE(Contains(text, "Encoding: UTF-8\n"));
    EXPECT_TRUE(Contains(text, "  " + kCyrillic + ".txt\n"));
    EXPECT_TRUE(Contains(Listing(*view, true), "\"encoding\": \"utf-8\""));
    std::ostringstream out;
    ExtractSetup(*view, (root_ / "x").string(), "", out);
    EXPECT_EQ(ReadFile(root_ / "x" / "ProgramFilesDir" / kCyrillic / (kCyrillic + ".txt")), "cyrillic");
    // Files of the empty target extract to the top of the output folder, so a.txt loses its
    // Chinese folder.
    EXPECT_EQ(ReadFile(root_ / "x" / "a.txt"), "chinese");
}

TEST_F(Builder, AnsiSetupsKeepTheirBytesAndShowThemAsWindows1252) {
    // Every byte from 0x80 up, in a file name and a text.
    std::string high;
    // All 128 bytes from 0x80 to 0xFF, split below into two names of 64 bytes each.
    for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
    WriteFile(root_ / "files/high" / (high.substr(0, 64) + ".txt"), "low half");
    WriteFile(root_ / "files/high" / (high.substr(64) + ".txt"), "high half");
    // A stub that was a UTF-8 setup before loses the mark.
    TPeFile stub(test::MakeMiniPe());
    stub.Set(TResId::Id(kRtRcData), TResId::Name(kEncodingResource), 0, {'U', 'T', 'F', '-', '8'});
    stub.SaveToFile((root_ / "marked.exe").string());
    WriteFile(root_ / "ansi.sxp", "[Setup]\nStub=marked.exe\n[Texts]\nProductName=" + high +
                                      "\n[Files]\nfiles\\high\\*.txt=\n");
    TProject project = ReadProject((root_ / "ansi.sxp").string());
    const std::string output = (root_ / "ansi.exe").string();
    // An ANSI build, because the project has no Encoding=.
    BuildSetup(project, project.stub, output, 2, nullptr);
    auto view = OpenSetup(output);
    EXPECT_EQ(view->encoding, TTextEncoding::Ansi);
    // An ANSI build removes the stub's mark and adds no manifest entry.
    EXPECT_EQ(view->pe->Find(TResId::Id(kRtRcData), TResId::Name(kEncodingResource)), nullptr);
    EXPECT_EQ(view->pe->Find(TResId::Id(kRtManifest), TResId::Id(kManifestId)), nullptr);
    EXPECT_EQ(view->texts[1], high);

    const std::string json = Listing(*view, true);
    EXPECT_TRUE(IsValidUtf8(json));
    EXPECT_TRUE(Contains(json, "\"encoding\": \"windows-1252\""));
    // Listings convert ANSI strings from Windows-1252, so the JSON stays valid UTF-8.
    EXPECT_TRUE(Contains(json, "\"ProductName\": \"" + Cp1252ToUtf8(high) + "\""));
    EXPECT_TRUE(Contains(Listing(*view, false), "Encoding: ANSI"));
    std::ostringstream out;
    ExtractSetup(*view, (root_ / "x").string(), "", out);
    // Extracted file names are converted the same way.
    EXPECT_EQ(ReadFile(root_ / "x" / (Cp1252ToUtf8(high.substr(64)) + ".txt")), "high half");

    // The same package marked as UTF-8 (damaged, or built by hand) still
    // lists as well-formed UTF-8.
    TPeFile marked = TPeFile::Load(output);
    marked.Set(TResId::Id(kRtRcData), TResId::Name(kEncodingResource), 0, {'U', 'T', 'F', '-', '8'});
    marked.SaveToFile((root_ / "marked-ansi.exe").string());
    // With a UTF-8 mark over ANSI bytes, the listing repairs the invalid sequences instead of
    // emitting them.
    const std::string repaired = Listing(*OpenSetup((root_ / "marked-ansi.exe").string()), true);
    EXPECT_TRUE(IsValidUtf8(repaired));
    EXPECT_TRUE(Contains(repaired, "\"ProductName\": \"" + RepairUtf8(high) + "\""));
    // A mark that names no known encoding is refused.
    marked.Set(TResId::Id(kRtRcData), TResId::Name(kEncodingResource), 0, {'U', 'T', 'F', '-', '7'});
    marked.SaveToFile((root_ / "marked-ansi.exe").string());
    EXPECT_THROW(OpenSetup((root_ / "marked-ansi.exe").string()), Exception);
}

TEST_F(Builder, AnsiBuildRefusesAStubThatAsksForUtf8) {
    TPeFile stub(test::MakeMiniPe());
    // SetUtf8CodePage gives the stub a manifest that asks for the UTF-8 code page. stub.exe is
    // overwritten, so Build uses this one.
    SetUtf8CodePage(stub);
    stub.SaveToFile((root_ / "stub.exe").string());
    try {
        Build("");
        FAIL() << "built an ANSI setup on a UTF-8 stub";
    } catch (const Exception& error) {
        EXPECT_TRUE(Contains(error.what(), "stub.exe: the stub's manifest sets the active code page to UTF-8"))
            << error.what();
    }
    // The same stub is accepted for a UTF-8 project.
    EXPECT_NO_THROW(Build("Encoding=utf-8"));
}

// The checksum resource: what verify, extract and list say about a setup
// program changed after its build, with and without the resource.
TEST_F(Builder, ChecksumFindsDamageThatDecodingCannot) {
    const std::string setup = Build("");
    const std::string good = ReadFile(setup);
    auto view = OpenSetup(setup);
    // A fresh build carries a matching checksum.
    ASSERT_EQ(view->checksum, TChecksumState::Matches);
    const TSXHeaderSL& h = view->header;
    size_t stored = 0;
    while (h.Files[stored]->Name != "random.bin") ++stored;
    // random.bin is stored, so a flipped byte in it still decodes; only the checksum can notice
    // it.
    ASSERT_EQ(h.Files[stored]->Compressed, 0);
    const size_t package = good.find(std::string(reinterpret_cast<const char*>(view->storage->data.data()), 64));
    // Flipping the byte 9 past the start of "SXC1" damages the checksum resource's own data.
    const size_t checksum = good.find("SXC1");
    ASSERT_NE(package, std::string::npos);
    ASSERT_NE(checksum, std::string::npos);
    // inStoredFile is 1000 bytes into random.bin's data. inTexts is 3 bytes before dataOffset,
    // among the header texts.
    const size_t inStoredFile = package + static_cast<size_t>(view->fileOffsets[stored]) + 1000;
    const size_t inTexts = package + static_cast<size_t>(view->dataOffset) - 3;

    // The checksum resource renamed away: a setup program built before it.
    auto withoutChecksum = [&](std::string bytes) {
        // The setup is loaded as a PE, the SX_CHECKSUM resource is removed, and the image is saved
        // back.
        TPeFile pe(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        pe.Remove(TResId::Id(kRtRcData), TResId::Name("SX_CHECKSUM"));
        const std::vector<uint8_t> saved = pe.Save();
        return std::string(saved.begin(), saved.end());
    };
    // Flips the lowest bit of one byte in a copy.
    auto flip = [](std::string bytes, size_t at) {
        bytes[at] ^= 0x01;
        return bytes;
    };
    struct Case {
        // A null verifyError means verify passes and its output names the checksum state.
        const char* what;
        std::string bytes;
        TChecksumState state;
        const char* verifyError;  // null: verify passes
    } cases[] = {
        {"as built", good, TChecksumState::Matches, nullptr},
        {"a bit of a stored file", flip(good, inStoredFile), TChecksumState::Damaged, "does not match its checksum"},
        {"a bit of the texts", flip(good, inTexts), TChecksumState::Damaged, "does not match its checksum"},
        {"a bit of the checksum", flip(good, checksum + 9), TChecksumState::Damaged, "does not match its checksum"},
        {"no checksum", withoutChecksum(good), TChecksumState::None, nullptr},
        {"no checksum, a bit of a stored file", withoutChecksum(flip(good, inStoredFile)), TChecksumState::None,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(root_ / "changed.exe", c.bytes);
        // Each case is written out and opened afresh, so the checksum state comes from the bytes
        // alone.
        auto changed = OpenSetup((root_ / "changed.exe").string());
        EXPECT_EQ(changed->checksum, c.state);
        std::ostringstream out, listing;
        ListSetup(*changed, false, listing);
        // The listing line follows from the state alone.
        const char* expectedLine = c.state == TChecksumState::Matches   ? "Checksum: matches\n"
                                   : c.state == TChecksumState::Damaged ? "Checksum: does not match: damaged\n"
                                                                        : "Checksum: none\n";
        EXPECT_NE(listing.str().find(expectedLine), std::string::npos) << listing.str();
        if (!c.verifyError) {
            VerifySetup(*changed, "", out);
            EXPECT_NE(out.str().find(c.state == TChecksumState::Matches ? ", checksum matches" : ", no checksum"),
                      std::string::npos);
            continue;
        }
        // Both verify (0) and extract (1) must refuse, naming the checksum and mentioning an
        // incomplete download.
        for (int command = 0; command < 2; ++command) {
            try {
                if (command == 0) VerifySetup(*changed, "", out);
                else ExtractSetup(*changed, (root_ / "damaged-out").string(), "", out);
                ADD_FAILURE() << "damage not found by command " << command;
            } catch (const Exception& error) {
                EXPECT_NE(std::string(error.what()).find(c.verifyError), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("incomplete download"), std::string::npos);
            }
        }
        // The refused extract leaves no output folder.
        EXPECT_FALSE(stdfs::exists(root_ / "damaged-out"));
    }
    // A package that cannot even be read is named damaged when it does not
    // match its checksum, and invalid otherwise.
    const size_t fileCount = package + 4 + static_cast<size_t>(h.PasswordCheckLength);
    // fileCount is the offset in the file of the field that follows 4 bytes and the password check
    // within the package. Its second byte is set to 0x7F, so the package no longer reads.
    for (bool checksummed : {true, false}) {
        std::string bytes = good;
        bytes[fileCount + 1] = static_cast<char>(0x7F);
        WriteFile(root_ / "unreadable.exe", checksummed ? bytes : withoutChecksum(bytes));
        try {
            OpenSetup((root_ / "unreadable.exe").string());
            ADD_FAILURE() << "opened";
        } catch (const Exception& error) {
            // Only the checksummed copy gives a checksum mismatch as the reason.
            EXPECT_EQ(std::string(error.what()).find("does not match its checksum") != std::string::npos, checksummed)
                << error.what();
        }
    }
}

TEST_F(Builder, ProjectOfMoreThan32767FilesIsRefusedBeforePacking) {
    const stdfs::path many = root_ / "many";
    stdfs::create_directories(many);
    // 32768 empty files, one more than the limit the error states.
    for (int i = 0; i < 32768; ++i) std::ofstream(many / ("f" + std::to_string(i) + ".txt"));
    // The ** pattern gathers every file of the folder, so the count is reached while the project
    // is read.
    WriteFile(root_ / "many.sxp", "[Texts]\nProductName=P\n[Folders]\napp=C:\\App\n[Files]\nmany\\**=app\n");
    EXPECT_NE(ProjectError((root_ / "many.sxp").string())
                  .find("32768 files; a setup package holds at most 32767 files"),
              std::string::npos);
    // With one file removed, the remaining 32767 read.
    stdfs::remove(many / "f0.txt");
    TProject project = ReadProject((root_ / "many.sxp").string());
    EXPECT_EQ(project.files.size(), 32767u);
}
