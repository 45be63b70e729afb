// The uninstall record: INF layout and the Uninstall registry entries.
#include <gtest/gtest.h>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "base/win32/CodePage.h"
#include "base/win32/IniFile.h"
#include "base/win32/Registry.h"
#include "install/ovUninstEncoding.h"
#include "install/ovUninstInt.h"
#include "install/ovUtilsWin.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// The product name every test here registers under; TearDown removes the Uninstall key and the
// icon value that carry it, so no test sees an entry left by another.
constexpr const char* kProduct = "SX Uninstall Test";

// Gives each test a temporary folder for its INF files and, after each test, clears the
// machine-wide registry entries the product may have left, even when the test failed.
class UninstallTest : public ::testing::Test {
protected:
    void TearDown() override {
        win::TRegistry registry(HKEY_LOCAL_MACHINE);
        // The leading backslash names the key from the root of HKEY_LOCAL_MACHINE rather than from
        // whatever key is open.
        registry.DeleteKey(std::string("\\") + kUninstallRoot + kProduct);
        // The icon value sits in a key other products share, so only this product's value is
        // deleted, and only when that key already exists.
        if (registry.OpenKey(kUninstallIconsKey, false)) registry.DeleteValue(kProduct);
    }
    TempDir dir;
};

}  // namespace

TEST_F(UninstallTest, RegistersCommandsWithQuotedPaths) {
    TUninstallINF record;
    record.programName = kProduct;
    record.iconEntry = "C:\\App\\app.exe,0";
    std::string inf = dir.File("uninst.inf");
    // The expected command strings hold the INF path unquoted, so they are only right while the
    // temporary path has no space in it.
    ASSERT_EQ(inf.find(' '), std::string::npos);
    record.RegisterUninstall(inf);

    std::string uninstaller = ExpandPathMacros(kUninstallerPath);
    // The space in the uninstaller's expanded path is what the quotes in the commands below are
    // for.
    ASSERT_NE(uninstaller.find(' '), std::string::npos);
    EXPECT_EQ(record.uninstallKeyPath, std::string("HKEY_LOCAL_MACHINE\\") + kUninstallRoot + kProduct);
    win::TRegistry registry(HKEY_LOCAL_MACHINE, KEY_READ);
    ASSERT_TRUE(registry.OpenKey(std::string(kUninstallRoot) + kProduct, false));
    EXPECT_EQ(registry.ReadString("DisplayName"), kProduct);
    // Command layout, traced: quoted uninstaller, two spaces, the INF path, a trailing space;
    // SilentUninstall puts "/silent " right after the two spaces.
    EXPECT_EQ(registry.ReadString("UninstallString"), "\"" + uninstaller + "\"  " + inf + " ");
    EXPECT_EQ(registry.ReadString("SilentUninstall"), "\"" + uninstaller + "\"  /silent " + inf + " ");
    ASSERT_TRUE(registry.OpenKey(std::string("\\") + kUninstallIconsKey, false));
    EXPECT_EQ(registry.ReadString(kProduct), "C:\\App\\app.exe,0");

    // GetUninstallCommand gives the silent command when the entry has one; an unknown or empty
    // product name gives an empty string rather than an error.
    EXPECT_EQ(GetUninstallCommand(kProduct), "\"" + uninstaller + "\"  /silent " + inf + " ");
    EXPECT_EQ(GetUninstallCommand("SX No Such Product"), "");
    EXPECT_EQ(GetUninstallCommand(""), "");
}

// With only UninstallString in the entry, the command comes back exactly as stored, with no quotes
// added.
TEST_F(UninstallTest, CommandFallsBackToUninstallString) {
    win::TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(std::string(kUninstallRoot) + kProduct, true));
    registry.WriteString("UninstallString", "C:\\old\\remove.exe");
    EXPECT_EQ(GetUninstallCommand(kProduct), "C:\\old\\remove.exe");
}

TEST_F(UninstallTest, InfSectionsAndRewrite) {
    TUninstallINF record;
    record.programName = kProduct;
    record.afterUninstall = "C:\\App\\cleanup.exe";
    record.files.Add("C:\\App\\a.exe");
    record.files.Add("C:\\App\\b.dll");
    record.folders.Add("C:\\App");
    record.registryKeys.Add("HKEY_CURRENT_USER\\Software\\App");
    record.registryKeys.Add("HKEY_LOCAL_MACHINE\\Software\\App\\Sub");
    record.registryValues.Add("HKEY_CURRENT_USER\\Software\\App=Version");
    record.registryValues.Add("HKEY_CURRENT_USER\\Software\\Run=App");
    record.registryValues.Add("HKEY_CURRENT_USER\\Software\\Run=Other");
    std::string inf = dir.File("app.inf");
    record.WriteUninstallInf(inf);
    // In [Registry] each key name appears once: HKEY_CURRENT_USER\Software\App keeps =Version
    // rather than =*, and Run keeps =App while Run=Other is absent; [UninstallKey] follows from
    // programName alone, with no call to RegisterUninstall.
    const std::string expected =
        "[Files]\r\nC:\\App\\a.exe\r\nC:\\App\\b.dll\r\n"
        "[Folders]\r\nC:\\App\r\n"
        "[General]\r\nProgramName=SX Uninstall Test\r\nAfterUninstall=C:\\App\\cleanup.exe\r\n"
        "AfterUninstallParamString=\r\n"
        "[Registry]\r\nHKEY_CURRENT_USER\\Software\\App=Version\r\n"
        "HKEY_LOCAL_MACHINE\\Software\\App\\Sub=*\r\nHKEY_CURRENT_USER\\Software\\Run=App\r\n"
        "[UninstallKey]\r\nHKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "SX Uninstall Test=*\r\n";
    // Byte-for-byte comparison, so a change of section order, of CR LF line ends or of the empty
    // AfterUninstallParamString line fails here.
    EXPECT_EQ(ReadWholeFile(inf), expected);

    // A second write replaces the file and folder sections in place of adding.
    record.files.Delete(0);
    record.WriteUninstallInf(inf);
    std::string again = ReadWholeFile(inf);
    // find equal to rfind means the header occurs once; b.dll is still listed, so the section
    // exists and was replaced rather than appended to.
    EXPECT_EQ(again.find("[Files]"), again.rfind("[Files]"));
    EXPECT_EQ(again.find("a.exe"), std::string::npos);
    EXPECT_NE(again.find("[Folders]"), std::string::npos);
}

// With no programName and empty lists no Uninstall entry is made and the empty sections are left
// out, yet [General] is still written with an empty ProgramName.
TEST_F(UninstallTest, NoProductNameStillWritesTheInf) {
    TUninstallINF record;
    std::string inf = dir.File("plain.inf");
    record.WriteUninstallInf(inf);
    EXPECT_EQ(record.uninstallKeyPath, "");
    std::string text = ReadWholeFile(inf);
    EXPECT_EQ(text.find("[Files]"), std::string::npos);
    EXPECT_EQ(text.find("[Folders]"), std::string::npos);
    EXPECT_NE(text.find("[General]\r\nProgramName=\r\n"), std::string::npos);
}

TEST_F(UninstallTest, Utf8InfRecordsItsEncodingAndConvertsForAnAnsiReader) {
    TUninstallINF record;
    record.programName = kProduct;
    // Setting the encoding makes the writer add an Encoding=UTF-8 line to [General], right after
    // AfterUninstallParamString.
    record.encoding = kInfEncodingUtf8;
    record.files.Add("C:\\Caf\xC3\xA9\\a.txt");
    const std::string inf = dir.File("utf8.inf");
    record.WriteUninstallInf(inf);
    EXPECT_NE(ReadWholeFile(inf).find("AfterUninstallParamString=\r\nEncoding=UTF-8\r\n[UninstallKey]"),
              std::string::npos);
    const std::string text = ReadWholeFile(inf);
    const TUninstallPlan plan = ParseUninstallInf(text);
    // UninstallInfCodePage takes the code page from the parsed Encoding line.
    EXPECT_EQ(UninstallInfCodePage(plan), win::kUtf8CodePage);
    // A reader whose code page is the INF's own gets the text back unchanged.
    EXPECT_EQ(UninstallInfTextIn(text, plan, win::kUtf8CodePage), text);

    // For a code page 1252 reader the text is converted: the path's two-byte sequence becomes the
    // single byte checked below, and the ASCII ProgramName still parses.
    const std::string converted = UninstallInfTextIn(text, plan, 1252);
    EXPECT_NE(converted.find("[Files]\r\nC:\\Caf\xE9\\a.txt\r\n"), std::string::npos);
    EXPECT_EQ(ParseUninstallInf(converted).programName, kProduct);

    // A name that the reader's code page cannot hold: refused, not garbled.
    record.files.Add("C:\\\xE5\xBC\xA0\xE4\xB8\x89.txt");
    record.WriteUninstallInf(inf);
    const std::string wider = ReadWholeFile(inf);
    // The conversion throws instead of substituting characters, so no path with replaced
    // characters reaches the reader.
    EXPECT_THROW(UninstallInfTextIn(wider, ParseUninstallInf(wider), 1252), Exception);
}

TEST_F(UninstallTest, AnsiInfIsInTheSystemCodePageAndConvertsForAUtf8Reader) {
    // The byte expectations are in code page 1252, so the test only runs where that is the system
    // ANSI code page.
    if (win::SystemAnsiCodePage() != 1252) GTEST_SKIP() << "the prefix's ANSI code page is not 1252";
    TUninstallINF record;
    record.programName = kProduct;
    record.files.Add("C:\\Caf\xE9\\a.txt");
    const std::string inf = dir.File("ansi.inf");
    record.WriteUninstallInf(inf);
    const std::string text = ReadWholeFile(inf);
    // An ANSI INF carries no Encoding line; its code page is then taken to be the system's ANSI
    // code page.
    EXPECT_EQ(text.find("Encoding"), std::string::npos);
    const TUninstallPlan plan = ParseUninstallInf(text);
    EXPECT_EQ(UninstallInfCodePage(plan), 1252u);
    EXPECT_EQ(UninstallInfTextIn(text, plan, win::ActiveCodePage()), text);

    // Converting for a UTF-8 reader turns the single byte back into its two-byte form.
    const std::string converted = UninstallInfTextIn(text, plan, win::kUtf8CodePage);
    EXPECT_NE(converted.find("[Files]\r\nC:\\Caf\xC3\xA9\\a.txt\r\n"), std::string::npos);
}

TEST_F(UninstallTest, DiskFullAtAnyByteLeavesTheOldInfAndRegistersNothing) {
    std::string inf = dir.File("full.inf");
    const std::string old = "[Files]\r\nC:\\Old\\old.exe\r\n[General]\r\nProgramName=Old\r\n";
    WriteWholeFile(inf, old);
    TUninstallINF record;
    record.programName = kProduct;
    // Twenty file lines make the [Files] section large enough that many of the limits tried below
    // fall inside it.
    for (int i = 0; i < 20; ++i) record.files.Add("C:\\App\\file" + std::to_string(i) + ".dll");
    record.folders.Add("C:\\App");
    // The copy of the old INF and the two rewritten sections go through the
    // file layer (the profile functions write on their own): every room
    // below their size fails, and some room above it is enough.
    bool completed = false;
    // The limit grows from 0 in steps of 7 bytes; the first limit at which the write completes
    // ends the loop, and every smaller one must fail without a trace.
    for (int64_t room = 0; room < 4000 && !completed; room += 7) {
        // Caps the bytes the file layer may still write; -1 lifts the cap, which happens before
        // the checks so that reading the INF back is not cut short.
        fs::SimulateFullDisk(room);
        try {
            record.WriteUninstallInf(inf);
            completed = true;
        } catch (const EFileError&) {
        }
        fs::SimulateFullDisk(-1);
        if (completed) {
            // A write can only succeed with room for the old INF's copy plus twice 400 bytes, the
            // bound set here for the two rewritten sections.
            EXPECT_GT(room, static_cast<int64_t>(old.size()) + 2 * 400);
            break;
        }
        // After a failed write the old INF must be byte-identical and no Uninstall entry may exist
        // for the product.
        ASSERT_EQ(ReadWholeFile(inf), old) << "room for " << room << " bytes";
        ASSERT_EQ(GetUninstallCommand(kProduct), "") << "room for " << room << " bytes";
        // The temporary file's name is the INF path plus ".~", the process id and ".tmp"; a failed
        // write must not leave it behind.
        ASSERT_FALSE(fs::FileExists(inf + ".~" + std::to_string(fs::ProcessId()) + ".tmp"));
    }
    ASSERT_TRUE(completed);
    // With no cap the write replaces the old content entirely and registers the product, as the
    // checks below confirm.
    record.WriteUninstallInf(inf);
    const std::string text = ReadWholeFile(inf);
    EXPECT_NE(text.find("file19.dll"), std::string::npos);
    EXPECT_EQ(text.find("old.exe"), std::string::npos);
    EXPECT_NE(GetUninstallCommand(kProduct), "");
}
