// Command-line switches: words split as the C runtime splits them, switches
// matched case-insensitively, /D= taking the rest of the raw line, and every
// switch that a program does not know refused.
#include <gtest/gtest.h>

#include "common/sxCommandLine.h"

using namespace sx;

// nullptr means the switch is absent, while "" would mean a present but empty value. The has*
// flags are checked separately for this reason.
TEST(SetupCommandLine, TableOfCommandLines) {
    struct Case {
        const char* line;
        const char* module;
        bool silent, help;
        const char* folder;  // nullptr: no /D=
        const char* log;     // nullptr: no /LOG=
        const char* password;
    } cases[] = {
        {"setup.exe", "", false, false, nullptr, nullptr, nullptr},
        {"\"C:\\My Setups\\setup.exe\"", "", false, false, nullptr, nullptr, nullptr},
        {"\"C:\\My Setups\\setup.exe\" /S", "", true, false, nullptr, nullptr, nullptr},
        {"setup.exe /s", "", true, false, nullptr, nullptr, nullptr},
        {"setup.exe package.dll", "package.dll", false, false, nullptr, nullptr, nullptr},
        {"setup.exe \"C:\\a b\\package.dll\" /S", "C:\\a b\\package.dll", true, false, nullptr, nullptr, nullptr},
        {"setup.exe /S /D=C:\\Program Files\\My App", "", true, false, "C:\\Program Files\\My App", nullptr, nullptr},
        {"setup.exe /d=C:\\Two  Spaces\\ /S", "", false, false, "C:\\Two  Spaces\\ /S", nullptr, nullptr},
        {"setup.exe /D=\"C:\\Quoted Folder\"  ", "", false, false, "C:\\Quoted Folder", nullptr, nullptr},
        {"setup.exe \"/D=C:\\Whole Word Quoted\"", "", false, false, "C:\\Whole Word Quoted", nullptr, nullptr},
        {"setup.exe /LOG=C:\\logs\\run.log /S", "", true, false, nullptr, "C:\\logs\\run.log", nullptr},
        {"setup.exe \"/Log=C:\\my logs\\run.log\"", "", false, false, nullptr, "C:\\my logs\\run.log", nullptr},
        {"setup.exe /LOG=\"C:\\my logs\\run.log\"", "", false, false, nullptr, "C:\\my logs\\run.log", nullptr},
        {"setup.exe /PASSWORD=s3cret! /S", "", true, false, nullptr, nullptr, "s3cret!"},
        {"setup.exe \"/password=with space\"", "", false, false, nullptr, nullptr, "with space"},
        {"setup.exe /PASSWORD=a\\\"b", "", false, false, nullptr, nullptr, "a\"b"},
        {"setup.exe /PASSWORD=x=y", "", false, false, nullptr, nullptr, "x=y"},
        {"setup.exe /?", "", false, true, nullptr, nullptr, nullptr},
        {"setup.exe /help", "", false, true, nullptr, nullptr, nullptr},
        {"setup.exe /LOG=a.log /LOG=b.log", "", false, false, nullptr, "b.log", nullptr},
    };
    // Every line here must parse without error. Absent values must come back as empty strings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TSetupOptions o = ParseSetupCommandLine(c.line);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.module, c.module);
        EXPECT_EQ(o.silent, c.silent);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.hasTargetFolder, c.folder != nullptr);
        EXPECT_EQ(o.targetFolder, c.folder ? c.folder : "");
        EXPECT_EQ(o.hasLogFile, c.log != nullptr);
        EXPECT_EQ(o.logFile, c.log ? c.log : "");
        EXPECT_EQ(o.hasPassword, c.password != nullptr);
        // When a switch is repeated, the last value wins, as "/LOG=a.log /LOG=b.log" gives
        // "b.log".
        EXPECT_EQ(o.password, c.password ? c.password : "");
    }
}

// Messages quote the switch as typed ("/silent", "/Sx"). For "/LOGFILE=x" the message names only
// the part before '='. An empty value, an empty quoted value and a value of only blanks are all
// treated as missing.
TEST(SetupCommandLine, MistakesAreErrorsNeverIgnored) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"setup.exe /X", "Unknown switch \"/X\"."},
        {"setup.exe /S /silent", "Unknown switch \"/silent\"."},
        {"setup.exe /Sx", "Unknown switch \"/Sx\"."},
        {"setup.exe /LOGFILE=x", "Unknown switch \"/LOGFILE\"."},
        {"setup.exe /", "Unknown switch \"/\"."},
        {"setup.exe /S=1", "The switch /S takes no value."},
        {"setup.exe /LOG", "The switch /LOG= needs a value."},
        {"setup.exe /LOG=", "The switch /LOG= needs a value."},
        {"setup.exe /PASSWORD=\"\"", "The switch /PASSWORD= needs a value."},
        {"setup.exe /D=   ", "The switch /D= needs a value."},
        {"setup.exe /D", "The switch /D= needs a value."},
        {"setup.exe one.dll two.dll", "Only one module may be named; \"two.dll\" is one too many."},
    };
    // Only the error text is checked, so the other fields of a failed parse are not relied on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseSetupCommandLine(c.line).error, c.error);
    }
}

// The first word is the program and is not among the parameters. Backslashes are literal unless
// they come before a quote. Two backslashes before a quote become one and the quote closes the
// word. A doubled quote inside quotes is a literal quote. A quoted program name ends at its
// closing quote even with no blank after it.
TEST(CommandLine, WordsSplitAsTheRuntimeSplitsThem) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"p a b", {"a", "b"}},
        {"p \t a\t\"b c\"  ", {"a", "b c"}},
        {"p a\\\\b", {"a\\\\b"}},
        {"p \"a\\\\\" b", {"a\\", "b"}},
        {"p a\\\"b", {"a\"b"}},
        {"p \"a\"\"b\"", {"a\"b"}},
        {"p \"\"", {""}},
        {"\"C:\\x y\\p.exe\"a b", {"a", "b"}},
        {"p", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The empty switch table is enough here because none of these lines contains a switch.
        EXPECT_EQ(ParseCommandLine(c.line, {}).parameters, c.words);
    }
}

TEST(CommandLine, TheUninstallersLineWithItsOwnTable) {
    // The uninstaller is started as "U"  /silent "I" and takes /LOG= as the
    // setup program does.
    const std::vector<TSwitch> table = {{"SILENT", TSwitchKind::Flag}, {"LOG", TSwitchKind::Value}};
    TParsedCommandLine parsed =
        ParseCommandLine("\"C:\\Program Files\\App\\ovUninst.exe\"  /silent \"C:\\Program Files\\App\\App.del\" ", table);
    EXPECT_EQ(parsed.error, "");
    // Has and Value look switches up by their table name, although the line spelled the switch
    // "/silent".
    EXPECT_TRUE(parsed.Has("SILENT"));
    EXPECT_EQ(parsed.parameters, std::vector<std::string>{"C:\\Program Files\\App\\App.del"});
    parsed = ParseCommandLine("u.exe /LOG=C:\\u.log \"I\"", table);
    EXPECT_EQ(parsed.Value("LOG"), "C:\\u.log");
    EXPECT_FALSE(parsed.Has("SILENT"));
    // An unknown switch is an error even when the rest of the line is valid.
    EXPECT_EQ(ParseCommandLine("u.exe /S \"I\"", table).error, "Unknown switch \"/S\".");
}
