// The uninstaller's portable rules: its command line, the uninstall INF as it
// reads it, the guard rails on paths and registry keys, the pending
// deletions a setup takes back, and versions.
#include <gtest/gtest.h>

#include "base/StringList.h"
#include "common/sxCommandLine.h"
#include "install/ovFileVersion.h"
#include "install/ovUninstGuard.h"
#include "install/ovUninstInf.h"
#include "install/ovUtils.h"

using namespace sx;

// Each case gives a command line and the silent flag, information file and log file the parser
// must return. The log stays empty when no /LOG= is given.
TEST(UninstallCommand, RegisteredFormsAndTheirVariants) {
    struct Case {
        const char* commandLine;
        bool silent;
        const char* inf;
        const char* log;
    } cases[] = {
        // As the setup registers them: two spaces, a trailing space.
        {"\"C:\\Program Files\\Common Files\\Ovelto Systems\\ovUninst.exe\"  C:\\App\\P.del ", false, "C:\\App\\P.del", ""},
        {"\"C:\\Program Files\\Common Files\\Ovelto Systems\\ovUninst.exe\"  /silent \"C:\\My App\\P.del\" ", true,
         "C:\\My App\\P.del", ""},
        {"C:\\u\\ovUninst.exe /SILENT    C:\\App\\P.del", true, "C:\\App\\P.del", ""},
        {"ovUninst.exe \"C:\\App\\P.del\" /Silent /LOG=C:\\x.log", true, "C:\\App\\P.del", "C:\\x.log"},
        {"ovUninst.exe /log=\"C:\\a b\\x.log\" C:\\P.del", false, "C:\\P.del", "C:\\a b\\x.log"},
        {"ovUninst.exe \"/LOG=C:\\a b\\x.log\"\tC:\\P.del", false, "C:\\P.del", "C:\\a b\\x.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // Quotes are stripped from the file path and from the log value, whether they surround the
        // value or the whole /LOG= switch. Spaces and tabs separate arguments, runs of them count
        // as one, and switch names match in any case.
        const TUninstallOptions command = ParseUninstallCommandLine(c.commandLine);
        EXPECT_EQ(command.error, "");
        EXPECT_EQ(command.silent, c.silent);
        EXPECT_EQ(command.infPath, c.inf);
        EXPECT_EQ(command.logFile, c.log);
    }
}

TEST(UninstallCommand, WrongCommandLinesSayWhatIsWrongAndKeepSilentAndLog) {
    struct Case {
        const char* commandLine;
        const char* message;
    } cases[] = {
        {"u.exe", "No uninstall information file is named."},
        {"u.exe  /silent ", "No uninstall information file is named."},
        {"u.exe /silent \"\"", "No uninstall information file is named."},
        {"u.exe /quiet /silent /LOG=C:\\x.log C:\\P.del", "Unknown switch \"/quiet\"."},
        {"u.exe /silent C:\\P.del C:\\Q.del",
         "Only one uninstall information file may be named; \"C:\\Q.del\" is one too many."},
        {"u.exe /silent /LOG= C:\\P.del", "The switch /LOG= needs a value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        const TUninstallOptions command = ParseUninstallCommandLine(c.commandLine);
        // An empty quoted argument names no file. A second file is reported by naming the extra
        // one, and /LOG= with nothing after the equals sign is refused.
        EXPECT_EQ(command.error, c.message);
        // A silent run that is told something wrong still logs, silently,
        // where it was asked to.
        EXPECT_EQ(command.silent, std::string(c.commandLine).find("/silent") != std::string::npos);
        if (std::string(c.commandLine).find("/LOG=C:") != std::string::npos) {
            EXPECT_EQ(command.logFile, "C:\\x.log");
        }
    }
}

TEST(UninstallInf, ReadsWhatTheSetupWrites) {
    // Section names match in any case, and a section that appears again adds to what came before.
    // Unknown sections such as [Other] and lines starting with ";" are skipped, and blanks around
    // "=" and around registry lines are trimmed.
    const TUninstallPlan plan = ParseUninstallInf(
        "[Files]\r\nC:\\App\\a.exe\r\nC:\\Users\\u\\Start Menu\\Programs\\G\\Readme.lnk\r\n"
        "[Folders]\r\nC:\\App\r\nC:\\App\\docs\r\n"
        "[General]\r\nProgramName=The App\r\nAfterUninstall=C:\\App\\cleanup.exe\r\n"
        "AfterUninstallParamString=\"-q -r\"\r\nEncoding=UTF-8\r\n"
        "; a comment\r\n"
        "[registry]\r\nHKEY_CURRENT_USER\\Software\\App=*\r\n  HKEY_CURRENT_USER\\Software\\Run = App \r\n"
        "HKEY_LOCAL_MACHINE\\Software\\App=\r\n"
        "[Other]\r\nanything at all\r\n"
        "[UninstallKey]\r\nHKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\The App=*\r\n"
        "[Files]\r\nC:\\App\\late.txt\r\n");
    EXPECT_EQ(plan.programName, "The App");
    EXPECT_EQ(plan.afterUninstall, "C:\\App\\cleanup.exe");
    // The surrounding quotes of AfterUninstallParamString are removed and the inner blank is kept.
    EXPECT_EQ(plan.afterUninstallParams, "-q -r");
    EXPECT_EQ(plan.encoding, kInfEncodingUtf8);
    EXPECT_EQ(plan.files, (std::vector<std::string>{"C:\\App\\a.exe", "C:\\Users\\u\\Start Menu\\Programs\\G\\Readme.lnk",
                                                     "C:\\App\\late.txt"}));
    EXPECT_EQ(plan.folders, (std::vector<std::string>{"C:\\App", "C:\\App\\docs"}));
    ASSERT_EQ(plan.registry.size(), 3u);
    // A registry line splits at its first backslash into root and key. "=*" asks for the whole
    // key, and any other text after "=" names one value.
    EXPECT_EQ(plan.registry[0].root, "HKEY_CURRENT_USER");
    EXPECT_EQ(plan.registry[0].key, "Software\\App");
    EXPECT_TRUE(plan.registry[0].wholeKey);
    EXPECT_EQ(plan.registry[1].key, "Software\\Run");
    EXPECT_FALSE(plan.registry[1].wholeKey);
    EXPECT_EQ(plan.registry[1].valueName, "App");
    EXPECT_FALSE(plan.registry[2].wholeKey);  // the key's default value
    EXPECT_EQ(plan.registry[2].valueName, "");
    // An [UninstallKey] line keeps its root in the same string and loses its "=*".
    EXPECT_EQ(plan.uninstallKeys, (std::vector<std::string>{
                                      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\The App"}));
}

TEST(UninstallInf, DamagedFilesAreRefusedWithTheReason) {
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "it names no product"},
        {"[General]\r\nProgramName=\r\n", "it names no product"},
        {"[Files]\r\nC:\\a.txt\r\n", "it names no product"},
        {"[General]\r\nProgramName=P\r\n[Registry]\r\nHKEY_CURRENT_USER\\Software\\P\r\n", "of [Registry] has no \"=\""},
        {"[General]\r\nProgramName=P\r\n[UninstallKey]\r\nHKEY_LOCAL_MACHINE\\x\r\n", "of [UninstallKey] has no \"=\""},
        {"[General\r\nProgramName=P\r\n", "has no \"]\""},
        {"C:\\a.txt\r\n[General]\r\nProgramName=P\r\n", "stands before the first section"},
        {std::string("[General]\r\nProgramName=P\r\n") + std::string(3, '\0'), "binary data"},
        {"[General]\r\nProgramName=P\r\n" + std::string(kMaxUninstallInfSize, ' '), "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        try {
            // Empty text, an empty ProgramName and a file without [General] all count as naming no
            // product. Three NUL bytes count as binary data, and text past kMaxUninstallInfSize is
            // too large.
            ParseUninstallInf(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EUninstallInfError& error) {
            // Only EUninstallInfError counts as a refusal, and its message must contain the
            // reason. Any other exception type escapes the catch and fails the case.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

namespace {

// Builds a guard shaped like a typical machine: protected folders, the uninstaller's own file,
// drives C and D as local, and a long-path hook that turns only C:\PROGRA~1 into its long form.
TRemovalGuard MachineLike() {
    TRemovalGuard guard;
    guard.protectedFolders = {"C:\\Windows", "C:\\Windows\\system32", "C:\\Program Files\\",
                              "C:\\Program Files\\Common Files", "C:\\Users\\me", "C:\\Users\\me\\Desktop"};
    guard.protectedFiles = {"C:\\Program Files\\Common Files\\Ovelto Systems\\ovUninst.exe"};
    guard.isLocalDrive = [](char drive) { return drive == 'C' || drive == 'D'; };
    guard.longPath = [](const std::string& path) {
        return SameText(path, "C:\\PROGRA~1") ? std::string("C:\\Program Files") : path;
    };
    return guard;
}

}  // namespace

TEST(UninstallGuard, FoldersOnlyLocalAbsoluteAndNeverTheSystemsOwn) {
    const TRemovalGuard guard = MachineLike();
    struct Case {
        const char* folder;
        TPathVerdict verdict;
    } cases[] = {
        {"C:\\Program Files\\App", TPathVerdict::Allowed},
        {"C:\\Program Files\\App\\", TPathVerdict::Allowed},
        {"d:\\Games\\App\\data", TPathVerdict::Allowed},
        {"C:\\Users\\me\\Desktop\\App Group", TPathVerdict::Allowed},
        {"C:\\Windows\\App", TPathVerdict::Allowed},
        {"C:\\", TPathVerdict::Protected},
        {"C:", TPathVerdict::NotLocal},
        {"c:\\windows", TPathVerdict::Protected},
        {"C:\\Windows\\", TPathVerdict::Protected},
        {"C:\\WINDOWS\\System32", TPathVerdict::Protected},
        {"C:\\Program Files", TPathVerdict::Protected},
        {"C:\\PROGRA~1", TPathVerdict::Protected},
        {"C:\\Program Files\\Common Files", TPathVerdict::Protected},
        {"C:\\Users", TPathVerdict::Protected},  // holds a profile
        {"C:\\Users\\me", TPathVerdict::Protected},
        {"C:\\Users\\me\\Desktop", TPathVerdict::Protected},
        {"C:\\Windows.", TPathVerdict::NotLocal},  // names C:\Windows
        {"C:\\Windows \\", TPathVerdict::NotLocal},
        {"C:\\Program Files\\App\\..\\..", TPathVerdict::NotLocal},
        {"C:\\Program Files\\.\\App", TPathVerdict::NotLocal},
        {"C:\\Program Files\\\\App", TPathVerdict::NotLocal},
        {"C:\\Program Files/App", TPathVerdict::NotLocal},
        {"C:\\App\\*", TPathVerdict::NotLocal},
        {"C:\\App\\file.txt:stream", TPathVerdict::NotLocal},
        {"\\\\server\\share\\App", TPathVerdict::NotLocal},
        {"\\\\?\\C:\\App", TPathVerdict::NotLocal},
        {"App\\sub", TPathVerdict::NotLocal},
        {"\\App", TPathVerdict::NotLocal},
        {"E:\\App", TPathVerdict::NotLocal},  // not a local drive
        {"", TPathVerdict::NotLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(guard.CheckFolder(c.folder), c.verdict);
    }
}

TEST(UninstallGuard, FilesMayLieInSystemFoldersButAreNeverTheUninstaller) {
    const TRemovalGuard guard = MachineLike();
    // A file may lie inside a protected folder. Only the listed uninstaller file (matched in any
    // case), a protected folder or a drive root is Protected, and a relative path is NotLocal.
    EXPECT_EQ(guard.CheckFile("C:\\Windows\\system32\\app.dll"), TPathVerdict::Allowed);
    EXPECT_EQ(guard.CheckFile("C:\\Users\\me\\Desktop\\App.lnk"), TPathVerdict::Allowed);
    EXPECT_EQ(guard.CheckFile("c:\\program files\\common files\\ovelto systems\\OVUNINST.EXE"),
              TPathVerdict::Protected);
    EXPECT_EQ(guard.CheckFile("C:\\Windows"), TPathVerdict::Protected);
    EXPECT_EQ(guard.CheckFile("C:\\"), TPathVerdict::Protected);
    EXPECT_EQ(guard.CheckFile("..\\app.dll"), TPathVerdict::NotLocal);
}

TEST(UninstallGuard, RegistryKeysOfTheSystemAreNeverDeleted) {
    struct Case {
        const char* root;
        const char* key;
        bool isProtected;
    } cases[] = {
        {"HKEY_CURRENT_USER", "Software\\App", false},
        {"HKEY_LOCAL_MACHINE", "Software\\App\\Sub", false},
        {"HKEY_LOCAL_MACHINE", "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\App", false},
        {"HKEY_CLASSES_ROOT", ".myapp", false},
        {"HKEY_CLASSES_ROOT", "CLSID\\{01234567-0000-0000-0000-000000000000}", false},
        {"HKEY_LOCAL_MACHINE", "", true},
        {"HKEY_LOCAL_MACHINE", "\\", true},
        {"HKEY_LOCAL_MACHINE", "Software", true},
        {"HKEY_CURRENT_USER", "Environment", true},
        {"HKEY_LOCAL_MACHINE", "software\\MICROSOFT", true},
        {"HKEY_LOCAL_MACHINE", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", true},
        {"HKEY_LOCAL_MACHINE", "Software\\Wow6432Node\\Microsoft\\Windows", true},
        {"HKEY_LOCAL_MACHINE", "Software\\Wow6432Node", true},
        {"HKEY_CURRENT_USER", "Software\\Classes\\CLSID", true},
        {"HKEY_LOCAL_MACHINE", "System\\CurrentControlSet\\Services", true},
        {"HKEY_LOCAL_MACHINE", "Software\\\\App", true},
        {"HKEY_CLASSES_ROOT", "CLSID", true},
        {"HKEY_CLASSES_ROOT", ".exe", true},
        {"HKEY_CLASSES_ROOT", "*", true},
        {"HKEY_USERS", "S-1-5-18\\Software\\App", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + "\\" + c.key);
        // Per the cases, these are protected: any key under HKEY_USERS, a root with an empty or
        // lone-backslash key, and top keys such as Software and Environment. So are
        // Software\Microsoft, the Uninstall key itself, Wow6432Node paths, CLSID containers, the
        // .exe and * classes, and any key with a doubled backslash. A product's own keys, a subkey
        // under Run, its own extension and a single CLSID entry are not.
        EXPECT_EQ(IsProtectedRegistryKey(c.root, c.key), c.isProtected);
    }
}

TEST(UninstallGuard, OnlyAProductsOwnEntryInTheListOfInstalledPrograms) {
    const std::string root = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // Only a single key name directly below the machine-wide Uninstall key counts, matched in any
    // case. The Uninstall key itself, a deeper subkey, a name starting with a blank and the same
    // path under HKEY_CURRENT_USER do not.
    EXPECT_TRUE(IsProductUninstallKey(root + "The App"));
    EXPECT_TRUE(IsProductUninstallKey("hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall\\x"));
    EXPECT_FALSE(IsProductUninstallKey(root));
    EXPECT_FALSE(IsProductUninstallKey(root + "App\\Sub"));
    EXPECT_FALSE(IsProductUninstallKey(root + " App"));
    EXPECT_FALSE(IsProductUninstallKey("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"));
    EXPECT_FALSE(IsProductUninstallKey("HKEY_LOCAL_MACHINE\\Software\\App"));
}

TEST(PendingOperations, OnlyTheDeletionsOfTheGivenPathsAreTakenBack) {
    TStringList keep;
    keep.Add("C:\\Program Files\\Common Files\\Ovelto Systems\\ovUninst.exe");
    keep.Add("C:\\Program Files\\Common Files\\Ovelto Systems");
    std::vector<std::string> operations = {
        "\\??\\C:\\App\\locked.dll",    "",
        "\\??\\C:\\PROGRAM FILES\\Common Files\\Ovelto Systems\\ovUninst.exe", "",
        "\\??\\C:\\Program Files\\Common Files\\Ovelto Systems\\ov~00000.tmp",
        "!\\??\\C:\\Program Files\\Common Files\\Ovelto Systems\\ovUninst.exe",
        "\\??\\C:\\Program Files\\Common Files\\Ovelto Systems", "",
    };
    // Two pairs are dropped: the deletion of the uninstaller, matched in any case, and the
    // deletion of its folder. The pair with a non-empty target stays even though its target names
    // a kept path, and the unrelated deletion stays too.
    EXPECT_EQ(DropPendingDeletions(operations, keep), 2);
    EXPECT_EQ(operations, (std::vector<std::string>{
                              "\\??\\C:\\App\\locked.dll", "",
                              "\\??\\C:\\Program Files\\Common Files\\Ovelto Systems\\ov~00000.tmp",
                              "!\\??\\C:\\Program Files\\Common Files\\Ovelto Systems\\ovUninst.exe"}));
    std::vector<std::string> odd = {"\\??\\C:\\Program Files\\Common Files\\Ovelto Systems"};
    // A list of odd length has no target for its last source, so that entry is not taken as a
    // deletion and nothing is removed.
    EXPECT_EQ(DropPendingDeletions(odd, keep), 0);
    EXPECT_EQ(odd.size(), 1u);
}

TEST(FileVersion, ComparedNumberByNumber) {
    struct Case {
        TFileVersion a, b;
        int order;
    } cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 0},   {{1, 0, 0, 1}, {1, 0, 0, 0}, 1},  {{0, 9, 0, 0}, {1, 0, 0, 0}, -1},
        {{1, 10, 0, 0}, {1, 9, 99, 99}, 1}, {{2, 0, 0, 0}, {10, 0, 0, 0}, -1}, {{0, 0, 0, 0}, {0, 0, 0, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatVersion(c.a) + " vs " + FormatVersion(c.b));
        const int order = CompareVersions(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order);
    }
    // FormatVersion joins the four fields with dots, without padding.
    EXPECT_EQ(FormatVersion({65535, 0, 12, 7}), "65535.0.12.7");
}
