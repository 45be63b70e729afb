// The usage texts of sxpack in one table: every command with its synopsis,
// description and options. `sxpack --help`, `sxpack help COMMAND`,
// `sxpack COMMAND --help` and the manual page are all made from it, so a new
// command or option is described in one place only.
#pragma once

#include <string>
#include <vector>

namespace sx::pack {

struct TOptionHelp {
    const char* syntax;  // "-o, --output OUT.exe"
    const char* text;    // what it does; '\n' breaks lines for the terminal
};

struct TCommandHelp {
    const char* name;      // "build"; a subcommand is "stg create"
    const char* synopsis;  // the arguments after the name
    const char* summary;   // one line for lists of commands
    const char* text;      // the description; "\n\n" separates paragraphs
    std::vector<TOptionHelp> options;
};

// Every command, in the order of the usage texts.
const std::vector<TCommandHelp>& Commands();

// The command of that name ("build", "stg create"); nullptr when there is none.
const TCommandHelp* FindCommand(const std::string& name);

// "sxpack --help": the commands without a parent and the global options.
std::string OverviewText();
// "sxpack help NAME" and "sxpack NAME --help"; a command with subcommands
// ("stg") lists them.
std::string CommandText(const TCommandHelp& command);
// "sxpack --version".
std::string VersionText();
// The manual page sxpack(1) in roff.
std::string ManPage();

}  // namespace sx::pack
