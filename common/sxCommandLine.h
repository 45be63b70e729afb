// Command-line switches of the Windows programs (the setup program and the
// uninstaller), parsed from the raw command line as the system hands it over
// (program name first), with no Windows API so that the rules are tested on
// any host.
//
// Words are split as the C runtime splits them: white space separates,
// double quotes group, 2n backslashes before a quote give n backslashes and
// the quote groups, 2n+1 give n backslashes and a literal quote. A word that
// starts with "/" is a switch, matched case-insensitively against the
// program's table; any other word is a parameter. A switch that the table
// does not know is an error, never ignored.
//
//   /NAME          a flag
//   /NAME=VALUE    a value: the rest of that word (quotes allowed around it)
//   /NAME=REST     a rest-of-line value: everything after "=" to the end of
//                  the raw line, spaces included, so it must come last; a
//                  pair of double quotes around it is dropped
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sx {

enum class TSwitchKind { Flag, Value, RestOfLine };

struct TSwitch {
    const char* name;  // upper case, without the "/"
    TSwitchKind kind;
};

struct TParsedCommandLine {
    std::vector<std::string> parameters;
    // The switches given, in order: the table's name and the value ("" for
    // a flag). A switch given twice is listed twice; Value takes the last.
    std::vector<std::pair<std::string, std::string>> switches;
    // The first problem found (unknown switch, missing or unexpected value),
    // empty when there is none. The words after it are still read, so that
    // a silent run told something wrong stays silent.
    std::string error;

    bool Has(const std::string& name) const;
    std::string Value(const std::string& name) const;
};

// Parses raw, the whole command line with the program name first.
TParsedCommandLine ParseCommandLine(const std::string& raw, const std::vector<TSwitch>& known);

// --- The setup program ------------------------------------------------------

// /S, /D=PATH (rest of line), /LOG=PATH, /PASSWORD=TEXT, /? and /HELP, and
// at most one parameter: the module whose resources hold the package.
extern const std::vector<TSwitch> kSetupSwitches;

struct TSetupOptions {
    std::string module;  // empty: the program itself
    bool silent = false;
    bool help = false;
    bool hasTargetFolder = false;
    std::string targetFolder;
    bool hasLogFile = false;
    std::string logFile;
    bool hasPassword = false;
    std::string password;
    std::string error;  // empty when the command line is sound
};

TSetupOptions ParseSetupCommandLine(const std::string& raw);

// The list of the setup program's switches that /? shows.
extern const char* const kSetupSwitchesHelp;

// --- The uninstaller --------------------------------------------------------

// /SILENT and /LOG=PATH, and one parameter: the uninstall information file.
// The setup registers it as "U"  /silent "I" (extra spaces and the case of
// the switch do not matter).
extern const std::vector<TSwitch> kUninstallSwitches;

struct TUninstallOptions {
    bool silent = false;
    std::string infPath;
    std::string logFile;  // empty: the program's default log
    std::string error;    // empty when the command line is sound
};

TUninstallOptions ParseUninstallCommandLine(const std::string& raw);

}  // namespace sx
