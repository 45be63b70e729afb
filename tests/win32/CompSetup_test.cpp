// The component list and the component manager under Wine: file versions
// through version.dll, sections of a real INI file, packages built as storage
// containers, and the manager's branches with its questions answered by the
// test.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Stream.h"
#include "compsetup/CompSetup.h"
#include "crypt/ovSHA256.h"
#include "install/ovUtilsWin.h"
#include "common/sxLog.h"
#include "storage/ovsMake.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// exit_with.exe carries the version record 2.5.0.7.
std::string VersionedHelper() { return JoinPath(GetThisDir(), "exit_with.exe"); }

// Writes the bytes of text as given and adds no line break, so each INI text below carries its own
// \r\n separators between keys and sections.
void WriteText(const std::string& path, const std::string& text) {
    TFileStream file(path, fs::OpenMode::Create);
    file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// Loads the whole file and copies its bytes unchanged, so comparisons such as "A\r\nB\r\n" check
// the exact line breaks that were written.
std::string ReadText(const std::string& path) {
    TMemoryStream memory;
    memory.LoadFromFile(path);
    return std::string(memory.Bytes().begin(), memory.Bytes().end());
}

// A component package with the helper as "comp.dll" and a text file.
void MakePackage(const std::string& path, uint16_t filters = kStgFlagZip | kStgFlagXOR) {
    // The filters default to zip plus XOR. Entry 1 takes its bytes from the helper executable, so
    // an installed comp.dll carries version 2.5.0.7. Entry 2 takes its bytes from memory. The
    // tests match these entries to list entries by file name.
    TStgCreateOptions options;
    options.filters = filters;
    TStgNewEntry dll;
    dll.name = "comp.dll";
    dll.id = 1;
    dll.sourceFile = VersionedHelper();
    TStgNewEntry text;
    text.name = "readme.txt";
    text.id = 2;
    const std::string body = "component text";
    text.data.assign(body.begin(), body.end());
    CreateContainer(path, options, {dll, text});
}

// A manager whose questions fail the test unless a test answers them.
struct ManagerFixture : ::testing::Test {
    TempDir dir;
    TCompSetupManager manager;
    // installed is reached by the manager through the global InstalledFiles. tempNames and targets
    // are bound to the manager and, in the locked-target test, receive one diverted path and the
    // target it stands for, at the same index.
    TStringList installed, tempNames, targets;
    std::vector<std::string> questions, errors, confirmations;

    // Every callback has a default that records or fails. A question is cancelled, a confirmation
    // is declined and no folder is chosen. A write error fails the test and aborts, so only a test
    // that expects one replaces it.
    void SetUp() override {
        InstalledFiles = &installed;
        manager.TempNames = &tempNames;
        manager.Targets = &targets;
        manager.ProductName = "Test Product";
        manager.AskHowToProceed = [this](const std::string& q) {
            questions.push_back(q);
            return kAnswerCancel;
        };
        manager.ShowErrorText = [this](const std::string& t) { errors.push_back(t); };
        manager.ConfirmText = [this](const std::string& t) {
            confirmations.push_back(t);
            return false;
        };
        manager.ChooseFolder = [](std::string&) { return false; };
        manager.AskWriteError = [](const std::string&) {
            ADD_FAILURE() << "unexpected write error";
            return IDABORT;
        };
    }
    // The globals that the silent test changes (Silent, LogText, MaxSeverity) are reset here along
    // with InstalledFiles, so a later test in the same process starts from them cleared.
    void TearDown() override {
        InstalledFiles = nullptr;
        Silent = false;
        LogText.clear();
        MaxSeverity = 0;
    }
    // The list is written to components.ini in the fixture's directory. The names select which
    // sections are loaded, and the tests then index Components in the same order as names. The
    // ASSERT_TRUE only returns from Load, but the test is still marked as failed.
    void Load(const std::string& list, const std::vector<std::string>& names) {
        const std::string ini = dir.File("components.ini");
        WriteText(ini, list);
        TStringList nameList;
        for (auto& n : names) nameList.Add(n);
        ASSERT_TRUE(manager.LoadComponents(ini, nameList));
    }
};

}  // namespace

TEST(CompFileVersion, ReadsTheFixedVersionThroughVersionDll) {
    EXPECT_EQ(ReadFileVersion(VersionedHelper()), (TFileVersion{2, 5, 0, 7}));
    TempDir dir;
    WriteText(dir.File("plain.txt"), "no version record");
    // A file without a version record and a file that does not exist both yield a default
    // TFileVersion, not an error.
    EXPECT_EQ(ReadFileVersion(dir.File("plain.txt")), TFileVersion{});
    EXPECT_EQ(ReadFileVersion(dir.File("missing.dll")), TFileVersion{});
}

TEST(CompList, ReadsASectionWithMacrosAndFileEntries) {
    TempDir dir;
    const std::string ini = dir.File("list.ini");
    WriteText(ini,
              "[Runtime]\r\nDescription=Shared runtime\r\nWebAddress=http://h/rt.stg\r\n"
              "LocalAddress=<TempDir>rt.stg\r\nFileCount=3\r\nWebSize=1000\r\n"
              "OnDone.Command=<SystemDir>\\cmd.exe\r\nOnDone.Param=<SystemDir> /c\r\n"
              "OnDone.InfFile=<WindowsDir>\\x.inf\r\nWebSHA256=ABCDEF\r\n"
              "File1=<SystemDir>\\a,b.dll,1.2.0.15\r\n[Empty]\r\n");
    win::TIniFile file(ini);
    TCompSetupComponent c(file, "Runtime");
    EXPECT_EQ(c.Name, "Runtime");
    EXPECT_EQ(c.Description, "Shared runtime");
    EXPECT_EQ(c.WebAddress, "http://h/rt.stg");
    // <TempDir> is replaced by GetTempDir() exactly as returned, with nothing inserted, so
    // "<TempDir>rt.stg" becomes GetTempDir() + "rt.stg".
    EXPECT_EQ(c.LocalAddress, GetTempDir() + "rt.stg");
    EXPECT_EQ(c.WebSize, 1000);
    EXPECT_EQ(c.Command, GetSystemDir() + "\\cmd.exe");
    EXPECT_EQ(c.Param, "<SystemDir> /c");  // parameters are not expanded
    EXPECT_EQ(c.InfFile, GetWindowsDir() + "\\x.inf");
    // The stored digest "ABCDEF" comes back lowercased as "abcdef".
    EXPECT_EQ(c.WebSHA256, "abcdef");
    ASSERT_EQ(c.Files.size(), 3u);  // FileCount 3 with only File1
    EXPECT_EQ(c.Files[0]->Path, GetSystemDir() + "\\a");  // cut at the first comma
    EXPECT_EQ(c.Files[0]->Version, "b.dll,1.2.0.15");
    // There is no File2 key, so Files[1] has an empty path and counts as not present, and the
    // component reports itself missing.
    EXPECT_EQ(c.Files[1]->Path, "");
    EXPECT_FALSE(c.Files[1]->IsPresent());
    EXPECT_TRUE(c.IsMissing());

    // A section with no keys at all gives an empty file list.
    TCompSetupComponent empty(file, "Empty");
    EXPECT_TRUE(empty.Files.empty());
    EXPECT_FALSE(empty.IsMissing());  // no files: never missing
    EXPECT_TRUE(empty.RunInf());      // nothing to process
    EXPECT_TRUE(empty.RunCommand());  // nothing to run
}

TEST(CompList, PresenceOnDiskIsEvaluatedOnceAndCached) {
    TempDir dir;
    const std::string copy = dir.File("copy.dll");
    ASSERT_TRUE(::CopyFileA(VersionedHelper().c_str(), copy.c_str(), FALSE));
    struct Case {
        std::string value;
        bool present;
    } cases[] = {
        {copy + ",2.5.0.7", true},  {copy + ",2.5.0.8", false}, {copy + ",2.4.9.9", false},  // per number
        {copy + ",1.9.0.0", false}, {copy, true},               {copy + ",0.0.0.0", false},
        {dir.File("none.dll"), false}, {dir.File("none.inf") + ",1.0.0.0", true},
    };
    for (const Case& c : cases) {
        TCompSetupFile file(c.value);
        EXPECT_EQ(file.IsPresent(), c.present) << c.value;
    }
    TCompSetupFile cached(copy + ",2.5.0.7");
    ASSERT_TRUE(cached.IsPresent());
    ASSERT_TRUE(fs::RemoveFile(copy));
    EXPECT_TRUE(cached.IsPresent());  // not recomputed after a change on disk
    // bad is constructed while the copy is gone, but its presence is only evaluated at the call
    // below, after the copy is back. The unparsable "x.1.2.3" then raises Exception instead of
    // yielding false.
    TCompSetupFile bad(copy + ",x.1.2.3");
    ASSERT_TRUE(::CopyFileA(VersionedHelper().c_str(), copy.c_str(), FALSE));
    EXPECT_THROW(bad.IsPresent(), Exception);  // the conversion error passes on
}

TEST(CompList, RunCommandWaitsAndJudgesTheExitCode) {
    TempDir dir;
    const std::string ini = dir.File("list.ini");
    // exit_with ends with the code given as its parameter: Param 0 gives exit code 0 and true,
    // Param 3 gives 3 and false. A command file that does not exist also gives false rather than
    // an exception.
    WriteText(ini, "[Ok]\r\nOnDone.Command=" + VersionedHelper() + "\r\nOnDone.Param=0\r\n"
                   "[Fails]\r\nOnDone.Command=" + VersionedHelper() + "\r\nOnDone.Param=3\r\n"
                   "[Missing]\r\nOnDone.Command=" + dir.File("nothere.exe") + "\r\n");
    win::TIniFile file(ini);
    EXPECT_TRUE(TCompSetupComponent(file, "Ok").RunCommand());
    EXPECT_FALSE(TCompSetupComponent(file, "Fails").RunCommand());
    EXPECT_FALSE(TCompSetupComponent(file, "Missing").RunCommand());
}

TEST_F(ManagerFixture, AllPresentAsksNothingAndRunsEveryCommand) {
    const std::string marker = dir.File("ran.txt");
    Load("[A]\r\nFileCount=1\r\nFile1=" + VersionedHelper() + ",2.0.0.0\r\nOnDone.Command=<SystemDir>\\cmd.exe\r\n"
         "OnDone.Param=/c echo A>>\"" + marker + "\"\r\n"
         "[B]\r\nOnDone.Command=<SystemDir>\\cmd.exe\r\nOnDone.Param=/c echo B>>\"" + marker + "\"\r\n",
         {"A", "B"});
    manager.Execute();
    EXPECT_EQ(manager.ResultCode, kCompOk);
    EXPECT_TRUE(questions.empty());
    // The order of the lines shows that the commands ran in list order, A before B.
    EXPECT_EQ(ReadText(marker), "A\r\nB\r\n");
}

TEST_F(ManagerFixture, ValidLocalPackageIsInstalledWithoutAQuestion) {
    const std::string package = dir.File("comp.stg");
    MakePackage(package);
    const std::string target = dir.File("inst\\sub\\comp.dll");
    // File1 lies in directories that do not exist yet, and File2 has no version. Both are written
    // from the package entries of the same file name, and inst\sub is created on the way.
    Load("[Comp]\r\nLocalAddress=" + package + "\r\nFileCount=2\r\nFile1=" + target + ",2.5.0.7\r\nFile2=" +
             dir.File("inst\\readme.txt") + "\r\n",
         {"Comp"});
    manager.Execute();
    EXPECT_EQ(manager.ResultCode, kCompOk);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ReadFileVersion(target), (TFileVersion{2, 5, 0, 7}));
    EXPECT_EQ(ReadText(dir.File("inst\\readme.txt")), "component text");
    ASSERT_EQ(installed.Count(), 2);
    EXPECT_EQ(installed[0], target);
    // After the install the component no longer reads as missing.
    EXPECT_FALSE(manager.Components[0]->IsMissing());
}

TEST_F(ManagerFixture, LockedTargetIsDivertedLikeInExtraction) {
    const std::string package = dir.File("comp.stg");
    MakePackage(package);
    const std::string target = dir.File("comp.dll");
    WriteText(target, "old");  // version text 0.0.0.0: always installed
    // The target is opened with no sharing, so the manager cannot overwrite it while the handle
    // stays open.
    HANDLE lock = ::CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    Load("[Comp]\r\nLocalAddress=" + package + "\r\nFileCount=1\r\nFile1=" + target + ",0.0.0.0\r\n", {"Comp"});
    // The local setup is called directly rather than through Execute, while the handle is still
    // held.
    manager.ResolveLocalSetup("");
    ::CloseHandle(lock);
    EXPECT_EQ(manager.ResultCode, kCompOk);
    // The diverted write is recorded as a pair. targets holds the path that was wanted, and
    // tempNames holds, at the same index, a file in the same directory that actually received the
    // new version. The target itself keeps "old".
    ASSERT_EQ(targets.Count(), 1);
    EXPECT_EQ(targets[0], target);
    ASSERT_EQ(tempNames.Count(), 1);
    EXPECT_EQ(ExtractFileDir(tempNames[0]), ExtractFileDir(target));
    EXPECT_EQ(ReadFileVersion(tempNames[0]), (TFileVersion{2, 5, 0, 7}));
    ASSERT_EQ(installed.Count(), 1);
    EXPECT_EQ(installed[0], tempNames[0]);  // the path actually written
    EXPECT_EQ(ReadText(target), "old");
}

TEST_F(ManagerFixture, FolderBranchReportsAbsentPackagesAndInstallsTheOthers) {
    const std::string folder = dir.File("downloads");
    ASSERT_TRUE(ForceDirectories(folder));
    MakePackage(JoinPath(folder, "b.stg"));
    Load("[A]\r\nLocalAddress=C:\\elsewhere\\a.stg\r\nFileCount=1\r\nFile1=" + dir.File("a.dll") + "\r\n"
         "[B]\r\nLocalAddress=C:\\elsewhere\\b.stg\r\nFileCount=1\r\nFile1=" + dir.File("comp.dll") + "\r\n",
         {"A", "B"});
    int asked = 0;
    // The first question is answered with local files and any later one with cancel. ChooseFolder
    // supplies the downloads folder, where each package is looked up under the file name of its
    // LocalAddress: b.stg is there, a.stg is not.
    manager.AskHowToProceed = [&](const std::string&) { return ++asked == 1 ? kAnswerLocalFiles : kAnswerCancel; };
    manager.ChooseFolder = [&](std::string& chosen) {
        chosen = folder;
        return true;
    };
    manager.Execute();
    ASSERT_EQ(errors.size(), 1u);
    // The error names the path in the chosen folder, not the LocalAddress from the list.
    EXPECT_EQ(errors[0], "Could not find file \"" + JoinPath(folder, "a.stg") + "\"");
    EXPECT_TRUE(fs::FileExists(dir.File("comp.dll")));
    EXPECT_FALSE(manager.Components[1]->IsMissing());
    EXPECT_TRUE(manager.Components[0]->IsMissing());
    EXPECT_EQ(asked, 2);  // A still missing: asked again, then cancelled
    EXPECT_EQ(manager.ResultCode, kCompCancelled);
}

TEST_F(ManagerFixture, CorruptedOrMismatchedPackageInstallsNothing) {
    const std::string garbage = dir.File("bad.stg");
    // 600 bytes of 'x' form no storage container.
    WriteText(garbage, std::string(600, 'x'));
    const std::string good = dir.File("good.stg");
    MakePackage(good);
    // The Digest package is itself valid, but its listed WebSHA256 differs from the file's digest,
    // and it is reported with the same corrupted message as the damaged file.
    Load("[Bad]\r\nLocalAddress=" + garbage + "\r\nFileCount=1\r\nFile1=" + dir.File("x\\comp.dll") + "\r\n"
         "[Digest]\r\nLocalAddress=" + good + "\r\nWebSHA256=" + std::string(64, '0') + "\r\nFileCount=1\r\n"
         "File1=" + dir.File("y\\comp.dll") + "\r\n",
         {"Bad", "Digest"});
    manager.ResolveLocalSetup("");
    EXPECT_EQ(manager.ResultCode, kCompCorrupted);
    ASSERT_EQ(errors.size(), 2u);  // the walk goes on after a failure
    EXPECT_EQ(errors[0], FormatCorruptedMessage("Bad", garbage));
    EXPECT_EQ(errors[1], FormatCorruptedMessage("Digest", good));
    EXPECT_FALSE(fs::FileExists(dir.File("x\\comp.dll")));
    EXPECT_FALSE(fs::FileExists(dir.File("y\\comp.dll")));
    EXPECT_TRUE(manager.Components[0]->IsMissing());
    EXPECT_TRUE(installed.Empty());
}

TEST_F(ManagerFixture, MatchingDigestInstalls) {
    const std::string good = dir.File("good.stg");
    MakePackage(good);
    // WebSHA256 is computed from the package file itself, so the check passes and comp.dll is
    // written.
    Load("[Digest]\r\nLocalAddress=" + good + "\r\nWebSHA256=" + FileSHA256Hex(good) +
             "\r\nFileCount=1\r\nFile1=" + dir.File("comp.dll") + "\r\n",
         {"Digest"});
    manager.ResolveLocalSetup("");
    EXPECT_EQ(manager.ResultCode, kCompOk);
    EXPECT_TRUE(fs::FileExists(dir.File("comp.dll")));
}

TEST_F(ManagerFixture, WriteErrorAnswers) {
    const std::string package = dir.File("comp.stg");
    MakePackage(package);
    // "other.dll" is not in the package: its entry cannot be written.
    Load("[C]\r\nFileCount=2\r\nFile1=" + dir.File("other.dll") + "\r\nFile2=" + dir.File("comp.dll") + "\r\n",
         {"C"});
    // The answers are used in order: Retry makes the same entry ask again, and Ignore goes on to
    // File2. Each call removes the answer it returns.
    std::vector<int> answers = {IDRETRY, IDIGNORE};
    std::vector<std::string> texts;
    manager.AskWriteError = [&](const std::string& text) {
        texts.push_back(text);
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    EXPECT_TRUE(manager.InstallFromPackage(*manager.Components[0], package));  // Ignore counts as done
    ASSERT_EQ(texts.size(), 2u);                                             // Retry asked again
    EXPECT_EQ(texts[0], FormatCannotWriteMessage(dir.File("other.dll")));
    // The message carries a numbered list of reasons after a line break, starting with a full or
    // inaccessible disk.
    EXPECT_NE(texts[0].find("\r\n1. Disk is full or inaccessible."), std::string::npos);
    EXPECT_TRUE(fs::FileExists(dir.File("comp.dll")));

    answers = {IDABORT};
    // comp.dll is removed first, so its absence afterwards shows that File2 was never reached.
    ASSERT_TRUE(fs::RemoveFile(dir.File("comp.dll")));
    EXPECT_FALSE(manager.InstallFromPackage(*manager.Components[0], package));
    EXPECT_FALSE(fs::FileExists(dir.File("comp.dll")));  // the walk ended at the abort
}

TEST_F(ManagerFixture, ManualBranchWritesThePageAfterConfirmation) {
    Load("[Runtime]\r\nWebAddress=http://h/rt.stg\r\nWebSize=2600000\r\nFileCount=1\r\nFile1=" +
             dir.File("rt.dll") + "\r\n[Free]\r\nWebAddress=http://h/f.stg\r\nFileCount=1\r\nFile1=" +
             dir.File("f.dll") + "\r\n[There]\r\nFileCount=1\r\nFile1=" + VersionedHelper() + "\r\n",
         {"Runtime", "Free", "There"});
    const std::string page = TCompSetupManager::InstructionsPagePath();
    // Any page left by an earlier run is removed, so the read below reflects this run only.
    fs::RemoveFile(page);
    int asked = 0;
    manager.AskHowToProceed = [&](const std::string& q) {
        EXPECT_EQ(q, FormatComponentQuestion("Test Product"));
        ++asked;
        return kAnswerManual;
    };
    manager.ConfirmText = [&](const std::string& text) {
        confirmations.push_back(text);
        // Manual is chosen both times. The first confirmation is declined, which leads to the
        // second question. The second is accepted, the page is written, and the run still ends as
        // cancelled.
        return confirmations.size() == 2;  // No first, then Yes
    };
    manager.Execute();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(manager.ResultCode, kCompCancelled);
    // The expected text contains backslash-n pairs as literal characters, not line breaks, exactly
    // as it is passed to ConfirmText.
    EXPECT_EQ(confirmations[0],
              "Setup will create on your Windows Desktop \\nthe HTML file \"Download Components.htm\"\\nwith "
              "download instructions.\\n\\nDo you wish to proceed?");
    EXPECT_EQ(ExtractFileName(page), "Download Components.htm");
    // Only the missing components get rows, in list order. Runtime shows its WebSize of 2600000,
    // and Free has no WebSize, so it shows 0. There is present and has no row.
    const std::string rows = FormatInstructionRow("Runtime", 2600000, "http://h/rt.stg") +
                             FormatInstructionRow("Free", 0, "http://h/f.stg");
    // The file holds the built page followed by one \r\n.
    EXPECT_EQ(ReadText(page), BuildInstructionsPage("Test Product", rows) + "\r\n");
    fs::RemoveFile(page);
}

TEST_F(ManagerFixture, SilentMissingComponentLogsAndEndsTheRun) {
    Load("[Runtime]\r\nFileCount=1\r\nFile1=" + dir.File("rt.dll") + "\r\n", {"Runtime"});
    // With the global Silent set, a missing component is not asked about. Execute logs "Component
    // Setup Code 255", raises MaxSeverity to 8 and throws EAbort. TearDown clears these globals
    // afterwards.
    Silent = true;
    EXPECT_THROW(manager.Execute(), EAbort);
    EXPECT_TRUE(questions.empty());
    EXPECT_NE(LogText.find("Component Setup Code 255"), std::string::npos);
    EXPECT_EQ(MaxSeverity, 8);
}
