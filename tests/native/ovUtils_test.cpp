// Path macros, path and text helpers, temporary names: the portable half of
// the file utilities.
#include <gtest/gtest.h>

#include <map>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Stream.h"
#include "install/ovUtils.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// Macro values of an imaginary machine; counts how often each is asked.
struct FakeMachine {
    // The <TempDir> value ends in a backslash on purpose, so cases can check how the expander
    // joins it with a following backslash.
    std::map<std::string, std::string> values = {
        {"<ProgramFilesDir>", "C:\\Program Files"}, {"<CommonFilesDir>", "C:\\Program Files\\Common Files"},
        {"<WindowsDir>", "C:\\WINDOWS"},            {"<SystemDir>", "C:\\WINDOWS\\SYSTEM32"},
        {"<TempDir>", "C:\\TEMP\\"},                {"<ThisDir>", "D:\\setup"}};
    // Every lookup the expander makes, in call order. Tests read it to count calls and check their
    // order.
    std::vector<std::string> asked;
    // values.at throws std::out_of_range for a name not in the table. So any case that passes with
    // an unknown macro in its text also shows the expander never asked for that name.
    std::string Expand(const std::string& text) {
        return ExpandPathMacrosWith(text, [this](const std::string& macro) {
            asked.push_back(macro);
            return values.at(macro);
        });
    }
};

// Reads the file through TMemoryStream so tests can compare exact bytes, CR LF included.
std::string ReadWholeFile(const std::string& path) {
    TMemoryStream memory;
    memory.LoadFromFile(path);
    return std::string(memory.Bytes().begin(), memory.Bytes().end());
}

// Create mode starts the file from scratch. The size is narrowed to int32_t, which these short
// test texts fit.
void WriteWholeFile(const std::string& path, const std::string& text) {
    TFileStream file(path, fs::OpenMode::Create);
    file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

TEST(PathMacros, ExpandsAsAMachineWould) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"<SystemDir>\\ovdigsgn.dat", "C:\\WINDOWS\\SYSTEM32\\ovdigsgn.dat"},
        {"<TempDir>\\x", "C:\\TEMP\\x"},  // the seam of a value ending in a backslash
        {"<ProgramFilesDir>\\A\\<ProgramFilesDir>", "C:\\Program Files\\A\\C:\\Program Files"},
        {"<programfilesdir>\\<ProductName>", "<programfilesdir>\\<ProductName>"},
        {"\\\\server\\share\\<WindowsDir>", "\\server\\share\\C:\\WINDOWS"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},  // no macro: unchanged
        {"", ""},
        {"a < b", "a < b"},
    };
    for (const Case& c : cases) {
        // A fresh machine per case keeps the lookup record of one case out of the next.
        FakeMachine machine;
        EXPECT_EQ(machine.Expand(c.text), c.expected) << c.text;
    }
}

// The expander walks its own macro table, not the text. <WindowsDir> is asked before <ThisDir>
// even though the text starts with <ThisDir>. <ThisDir> is asked only once although it appears
// twice, since one pass replaces every occurrence.
TEST(PathMacros, ExpandsInTableOrderOnePassPerMacro) {
    FakeMachine machine;
    EXPECT_EQ(machine.Expand("<ThisDir>;<WindowsDir>;<ThisDir>"), "D:\\setup;C:\\WINDOWS;D:\\setup");
    EXPECT_EQ(machine.asked, (std::vector<std::string>{"<WindowsDir>", "<ThisDir>"}));
}

// A value containing its own macro would keep growing if it were expanded again and again. The
// test requires only that the call returns, that the result still starts with the macro, and that
// no more than 32 lookups were made.
TEST(PathMacros, ValueHoldingAMacroCannotLoopForever) {
    FakeMachine machine;
    machine.values["<WindowsDir>"] = "<WindowsDir>x";
    std::string result = machine.Expand("<WindowsDir>");
    EXPECT_EQ(result.find("<WindowsDir>"), 0u);
    EXPECT_LE(machine.asked.size(), 32u);
}

// An exception from the lookup reaches the caller unchanged. When the text holds no macro, the
// lookup is never called and the doubled backslash stays.
TEST(PathMacros, ValueErrorsPassToTheCaller) {
    auto failing = [](const std::string&) -> std::string { throw Exception("no registry"); };
    EXPECT_THROW(ExpandPathMacrosWith("<ProgramFilesDir>\\x", failing), Exception);
    EXPECT_EQ(ExpandPathMacrosWith("plain\\\\path", failing), "plain\\\\path");
}

TEST(Paths, SplitJoinAndStrip) {
    TStringList elements = SplitPath("C:\\A\\B\\file.txt");
    ASSERT_EQ(elements.Count(), 4);
    EXPECT_EQ(elements[0], "C:\\");
    EXPECT_EQ(elements[3], "file.txt");
    EXPECT_EQ(JoinPathPrefix(elements, 2), "C:\\A\\B");
    EXPECT_EQ(JoinPathPrefix(elements, 0), "C:");
    TStringList relative = SplitPath("A\\B\\");
    ASSERT_EQ(relative.Count(), 3);
    EXPECT_EQ(relative[0], "");
    EXPECT_EQ(relative[2], "B");

    // JoinPath adds a separator only where the base has none, and an empty base gives the name
    // alone.
    EXPECT_EQ(JoinPath("", "n"), "n");
    EXPECT_EQ(JoinPath("C:\\", "n"), "C:\\n");
    EXPECT_EQ(JoinPath("C:\\A", "n"), "C:\\A\\n");
    EXPECT_EQ(StripTrailingBackslash("C:\\A\\"), "C:\\A");
    EXPECT_EQ(StripTrailingBackslash("C:\\A"), "C:\\A");
    EXPECT_EQ(ExtractFileDir("C:\\A\\b.exe"), "C:\\A");
    // For a file in the root, the directory keeps its backslash, matching the drive element above.
    EXPECT_EQ(ExtractFileDir("C:\\b.exe"), "C:\\");
    EXPECT_EQ(ExtractFileDir("b.exe"), "");
    EXPECT_EQ(ExtractFileName("C:\\A\\b.exe"), "b.exe");
}

// A drive letter with a colon, with or without a backslash, counts as existing from its form
// alone, Q: included. A bare letter or empty text does not. For real folders the trailing
// backslash is optional.
TEST(Paths, DirectoryExistsShortFormsWithoutTheDisk) {
    EXPECT_TRUE(DirectoryExists("C:"));
    EXPECT_TRUE(DirectoryExists("Q:\\"));
    EXPECT_FALSE(DirectoryExists("C"));
    EXPECT_FALSE(DirectoryExists(""));
    TempDir dir;
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(StripTrailingBackslash(dir.Path())));
    EXPECT_FALSE(DirectoryExists(dir.File("missing")));
}

// ForceDirectories lists only the folders it made, outermost first. It answers true when all of
// them already exist, and false for an empty path.
TEST(Paths, ForceDirectoriesCreatesAndListsInOrder) {
    TempDir dir;
    std::string base = StripTrailingBackslash(dir.Path());
    TStringList created;
    EXPECT_TRUE(ForceDirectories(base + "\\A\\B\\", &created));
    ASSERT_EQ(created.Count(), 2);
    EXPECT_EQ(created[0], base + "\\A");
    EXPECT_EQ(created[1], base + "\\A\\B");
    EXPECT_TRUE(fs::IsDirectory(base + "\\A\\B"));
    created.Clear();
    EXPECT_TRUE(ForceDirectories(base + "\\A\\B", &created));
    EXPECT_EQ(created.Count(), 0);
    EXPECT_FALSE(ForceDirectories(""));

    // A file in the way stops the creation; what was made stays listed.
    WriteWholeFile(base + "\\A\\F", "x");
    created.Clear();
    // The first call succeeds, so && runs the second, which fails at the file F. The list keeps
    // the two folders from the first call, gains nothing from the failed one, and joins them with
    // a CR LF after each.
    EXPECT_FALSE(ForceDirectories(base + "\\A\\C\\D", &created) && ForceDirectories(base + "\\A\\F\\G", &created));
    EXPECT_EQ(created.Text(), base + "\\A\\C\r\n" + base + "\\A\\C\\D\r\n");
}

// ReplaceAll moves past each inserted text, so "aaa" with a replaced by aa gives six a's instead
// of looping. Three backslashes with a pair replaced by one give two, because the lone third
// backslash is left as it is. An empty pattern returns the text unchanged, and matching is
// case-sensitive.
TEST(Texts, ReplaceAllNeverRescansReplacement) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("\\\\\\", "\\\\", "\\"), "\\\\");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("Case case", "case", "X"), "Case X");
    EXPECT_EQ(ExpandLineBreaks("a\\nb\\n"), "a\r\nb\r\n");
    // A backslash before the escape does not escape it: a backslash pair followed by n leaves one
    // backslash, then CR LF.
    EXPECT_EQ(ExpandLineBreaks("a\\\\n"), "a\\\r\n");
    TStringList list;
    list.SetText("a\r\n\r\nb\r\n\r\n");
    list.Add("");
    // Empty entries are removed whether they came from SetText or from Add.
    RemoveEmptyLines(list);
    EXPECT_EQ(list.Text(), "a\r\nb\r\n");
}

// Hours appear only when nonzero and stay singular: 7384 seconds gives 2 hour 3 min 4 sec.
TEST(Texts, FormatDurationAndByteSize) {
    EXPECT_EQ(FormatDuration(59), "0 min 59 sec");
    EXPECT_EQ(FormatDuration(3600), "1 hour 0 min 0 sec");
    EXPECT_EQ(FormatDuration(3725), "1 hour 2 min 5 sec");
    EXPECT_EQ(FormatDuration(7384), "2 hour 3 min 4 sec");
    EXPECT_EQ(FormatDuration(0), "0 min 0 sec");

    // Zero is None, and sizes under 1024 are plain bytes, negatives included. K is truncated
    // division by 1024, so 1023999 gives 999K. M starts at 1024000 bytes and divides by 1024000
    // with one decimal and thousands commas: 2000000000 / 1024000 = 1953.125, shown as 1,953.1M.
    EXPECT_EQ(FormatByteSize(0), "None");
    EXPECT_EQ(FormatByteSize(1023), "1023B");
    EXPECT_EQ(FormatByteSize(-5), "-5B");
    EXPECT_EQ(FormatByteSize(1024), "1K");
    EXPECT_EQ(FormatByteSize(1023999), "999K");
    EXPECT_EQ(FormatByteSize(1024000), "1.0M");
    EXPECT_EQ(FormatByteSize(1048576), "1.0M");
    EXPECT_EQ(FormatByteSize(2000000000), "1,953.1M");
}

// Quotes are added only when the path contains a space. A trailing space is always appended for
// the parameters.
TEST(Texts, QuoteProgramPathAndCommandLine) {
    EXPECT_EQ(QuoteProgramPath("C:\\Program Files\\a.exe"), "\"C:\\Program Files\\a.exe\" ");
    EXPECT_EQ(QuoteProgramPath("C:\\a.exe"), "C:\\a.exe ");
    TempDir dir;
    std::string folder = StripTrailingBackslash(dir.Path());
    // For a program in an existing folder, the working folder is that folder. For a folder that
    // does not exist, it falls back to the current directory.
    TCommandLine line = BuildCommandLine(folder + "\\a.exe", "/x", "");
    EXPECT_EQ(line.commandLine, folder + "\\a.exe /x");
    EXPECT_EQ(line.workingFolder, folder);
    line = BuildCommandLine("C:\\nowhere\\b.exe", "", "");
    EXPECT_EQ(line.commandLine, "C:\\nowhere\\b.exe ");
    EXPECT_EQ(line.workingFolder, fs::CurrentDir());
    EXPECT_EQ(BuildCommandLine("", "", "").commandLine, "");
}

// The existing [files] section is matched regardless of case, removed together with its lines, and
// written again at the end with the caller's spelling. A missing file is created holding only the
// section.
TEST(Files, WriteIniSectionMovesSectionToTheEnd) {
    TempDir dir;
    std::string path = dir.File("setup.inf");
    WriteWholeFile(path, "[First]\r\na=1\r\n[files]\r\nold1\r\nold2\r\n[Last]\r\nz=9\r\n");
    TStringList lines;
    lines.Add("new1");
    WriteIniSection(path, "Files", lines);
    EXPECT_EQ(ReadWholeFile(path), "[First]\r\na=1\r\n[Last]\r\nz=9\r\n[Files]\r\nnew1\r\n");
    WriteIniSection(dir.File("fresh.ini"), "S", lines);
    EXPECT_EQ(ReadWholeFile(dir.File("fresh.ini")), "[S]\r\nnew1\r\n");
}

// The second, shorter write must truncate the file; any leftover tail of the first text would fail
// the comparison.
TEST(Files, WriteTextFileLeavesNoOldTail) {
    TempDir dir;
    std::string path = dir.File("log.txt");
    WriteTextFile("a much longer first text", path);
    WriteTextFile("short", path);
    EXPECT_EQ(ReadWholeFile(path), "short");
}

// Names are ov~ followed by a five-digit counter and the extension. A backslash is added when the
// folder lacks one, and an existing name moves the counter on. An empty folder means GetTempDir,
// and "C:" is refused with EAbort.
TEST(TempNames, CounterAndFolderForms) {
    TempDir dir;
    std::string folder = StripTrailingBackslash(dir.Path());
    EXPECT_EQ(MakeTempFileName(folder), folder + "\\ov~00000.tmp");
    EXPECT_EQ(MakeTempFileName(dir.Path()), dir.Path() + "ov~00000.tmp");
    WriteWholeFile(dir.Path() + "ov~00000.tmp", "");
    EXPECT_EQ(MakeTempFileName(dir.Path()), dir.Path() + "ov~00001.tmp");
    EXPECT_EQ(MakeTempName(dir.Path(), ".dll"), dir.Path() + "ov~00000.dll");
    EXPECT_EQ(MakeTempFileName("").substr(0, GetTempDir().size()), GetTempDir());
    EXPECT_THROW(MakeTempFileName("C:"), EAbort);
}

// A read-only file is deleted at once here: the name comes back unchanged and nothing is queued in
// sources or targets. A missing file also leaves the name as given.
TEST(TempNames, DeleteOrDeferDeletesFreeFiles) {
    TempDir dir;
    std::string path = dir.File("target.dll");
    WriteWholeFile(path, "old");
    fs::SetAttributes(path, fs::kAttrReadOnly);
    TStringList sources, targets;
    std::string name = path;
    DeleteOrDefer(name, &sources, &targets);
    EXPECT_EQ(name, path);
    EXPECT_FALSE(fs::FileExists(path));
    EXPECT_EQ(sources.Count(), 0);
    std::string missing = dir.File("missing.dll");
    DeleteOrDefer(missing, &sources, &targets);
    EXPECT_EQ(missing, dir.File("missing.dll"));
}
