// The silent-mode log and the package's length-prefixed strings.
#include <gtest/gtest.h>

#include <chrono>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Stream.h"
#include "common/sxLog.h"

using namespace sx;

namespace {
// LogText and MaxSeverity are shared global state. Clearing them before and after each test keeps
// one test's entries and severity out of the next.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogText.clear();
        MaxSeverity = 0;
    }
    void TearDown() override { SetUp(); }
};
}  // namespace

TEST_F(LogTest, TwoNoticesAndAnErrorInTheExactLayout) {
    const std::string separator = "\r\n\r\n\r\n" + std::string(80, '*') + "\r\n";
    std::string before = fs::LocalDateTimeText();
    // Severities 0 and -3 both give a "Hidden Message" entry and leave MaxSeverity at 0, the
    // highest value seen. Severity 8 gives an "Error" entry, raises MaxSeverity and then throws
    // EAbort, after the entry is written.
    AddLogEntry(0, "Welcome Message Code 259", "Welcome\\nto setup");
    AddLogEntry(-3, "Setup Message Code 261", "Done");
    EXPECT_EQ(MaxSeverity, 0);
    EXPECT_THROW(AddLogEntry(8, "Initialization\\nCode 258", "Error"), EAbort);
    EXPECT_EQ(MaxSeverity, 8);

    // Each entry is the separator, the title, the caption in parentheses, ": ", a blank line and
    // the text. The two characters backslash and n in a caption or text become CRLF.
    const std::string entries = separator + "Hidden Message (Welcome Message Code 259): \r\n\r\nWelcome\r\nto setup" +
                                separator + "Hidden Message (Setup Message Code 261): \r\n\r\nDone" + separator +
                                "Error (Initialization\r\nCode 258): \r\n\r\nError";
    ASSERT_GT(LogText.size(), entries.size());
    EXPECT_EQ(LogText.substr(LogText.size() - entries.size()), entries);
    // Before the entries stands one line: "Created on " and a date text with no CR, of the same
    // length as LocalDateTimeText gives.
    std::string head = LogText.substr(0, LogText.size() - entries.size());
    EXPECT_EQ(head.rfind("Created on ", 0), 0u);
    EXPECT_GT(head.size(), std::string("Created on ").size() + 4);
    EXPECT_EQ(head.find('\r'), std::string::npos);
    EXPECT_EQ(before.size(), head.size() - std::string("Created on ").size());
}

TEST_F(LogTest, SeverityOnlyGrows) {
    EXPECT_THROW(AddLogEntry(8, "a", "b"), EAbort);
    // A later, lower severity still throws and does not lower MaxSeverity from 8.
    EXPECT_THROW(AddLogEntry(2, "a", "b"), EAbort);
    EXPECT_EQ(MaxSeverity, 8);
}

TEST_F(LogTest, AppendedEntriesGoOnAndKeepTheirBackslashes) {
    // AppendLogEntry keeps backslash-n as written, so "C:\new" stays intact. It does not throw
    // even at severity 8, and severity 4 already gets the "Error" title.
    AppendLogEntry(4, "Uninstall Restart Code 266", "C:\\new\\notes.txt: in use");
    AppendLogEntry(8, "Uninstall Item Code 265", "C:\\nothing");
    AppendLogEntry(0, "Uninstall Message Code 268", "Done");
    EXPECT_EQ(MaxSeverity, 8);
    const std::string separator = "\r\n\r\n\r\n" + std::string(80, '*') + "\r\n";
    const std::string entries = separator + "Error (Uninstall Restart Code 266): \r\n\r\nC:\\new\\notes.txt: in use" +
                                separator + "Error (Uninstall Item Code 265): \r\n\r\nC:\\nothing" + separator +
                                "Hidden Message (Uninstall Message Code 268): \r\n\r\nDone";
    ASSERT_GT(LogText.size(), entries.size());
    EXPECT_EQ(LogText.substr(LogText.size() - entries.size()), entries);
    EXPECT_EQ(LogText.rfind("Created on ", 0), 0u);
}

TEST(LogFile, NamedAfterTheProgramAtTheRootOfC) {
    // The log goes to the root of C, named after the program file with its last extension replaced
    // by .log, or with .log added when it has none. The program's own drive and folder are
    // dropped.
    EXPECT_EQ(DefaultLogFileName("C:\\Program Files\\Common Files\\Ovelto Systems\\ovUninst.exe"), "C:\\ovUninst.log");
    EXPECT_EQ(DefaultLogFileName("Z:\\x\\my.setup.exe"), "C:\\my.setup.log");
    EXPECT_EQ(DefaultLogFileName("setup"), "C:\\setup.log");
}

TEST(DelayWithMessages, WholeSlicesAndCallbacks) {
    int calls = 0;
    // The results match 50 ms slices rounded up: 0 ms runs no slice, 1 ms one and 101 ms three. So
    // at least 150 ms pass, with one callback per slice, and a null callback is accepted.
    DelayWithMessages(0, [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    DelayWithMessages(1, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    calls = 0;
    auto start = std::chrono::steady_clock::now();
    DelayWithMessages(101, [&] { ++calls; });
    EXPECT_EQ(calls, 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    DelayWithMessages(60, nullptr);
}
