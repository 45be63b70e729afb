// The usage table: every option that a command's synopsis names is
// described, and every described option is in the synopsis.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tools/sxpack/Help.h"

using namespace sx::pack;

namespace {

// The option names ("-o", "--output") among the words of a text.
std::set<std::string> OptionNames(const std::string& text) {
    std::set<std::string> names;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        while (!word.empty() && (word.front() == '[' || word.front() == '(')) word.erase(0, 1);
        while (!word.empty() && std::string("]),").find(word.back()) != std::string::npos) word.pop_back();
        // Brackets, parentheses and commas around a word are trimmed first, so "[-o," counts as
        // "-o". A lone "-" and words not starting with '-' are dropped.
        if (word.size() > 1 && word[0] == '-') names.insert(word);
    }
    return names;
}

}  // namespace

TEST(Help, SynopsisAndOptionListsAgree) {
    for (const TCommandHelp& command : Commands()) {
        SCOPED_TRACE(command.name);
        std::set<std::string> described;
        for (const TOptionHelp& option : command.options) {
            // "-o, --output OUT.exe": the long name must be in the synopsis.
            const std::set<std::string> names = OptionNames(option.syntax);
            ASSERT_FALSE(names.empty()) << option.syntax;
            described.insert(*names.rbegin());
            // The set sorts "--output" before "-o", so for a two-name syntax begin and rbegin are
            // the long and the short spelling. Either one may stand in the synopsis.
            EXPECT_TRUE(OptionNames(command.synopsis).count(*names.begin()) ||
                        OptionNames(command.synopsis).count(*names.rbegin()))
                << option.syntax << " is not in the synopsis";
            EXPECT_NE(std::string(option.text), "") << option.syntax;
            for (const std::string& name : names) described.insert(name);
        }
        // This is the reverse check: an option named in the synopsis without a described entry
        // fails.
        for (const std::string& name : OptionNames(command.synopsis))
            EXPECT_TRUE(described.count(name)) << name << " has no description";
        // rfind at position 0 tests for a prefix, so the text must open with the usage line of
        // this very command.
        EXPECT_EQ(CommandText(command).rfind(std::string("Usage: sxpack ") + command.name + " ", 0), 0u);
        EXPECT_EQ(FindCommand(command.name), &command);
    }
    EXPECT_EQ(FindCommand("stg frobnicate"), nullptr);
}

TEST(Help, OverviewListsTheTopCommandsAndStgItsOwn) {
    const std::string overview = OverviewText();
    const std::string stg = CommandText(*FindCommand("stg"));
    for (const TCommandHelp& command : Commands()) {
        const std::string name = command.name;
        const bool sub = name.rfind("stg ", 0) == 0;
        const std::string synopsis = command.synopsis;
        // An entry is a line of two spaces, the name and the first synopsis line. Subcommands drop
        // "stg ", so "stg create" shows as "create". Every command must appear in exactly one of
        // the two texts.
        const std::string entry =
            "\n  " + (sub ? name.substr(4) : name) + " " + synopsis.substr(0, synopsis.find('\n')) + "\n";
        EXPECT_EQ(overview.find(entry) != std::string::npos, !sub) << name;
        EXPECT_EQ(stg.find(entry) != std::string::npos, sub) << name;
    }
}
