/*
 * Holds the help of every sxpack command in one static table and renders it three ways: the
 * top-level usage, the usage of one command, and a roff man page. Subcommands are rows whose name
 * holds the parent, a space and their own name, such as "stg create"; Parent and Children rebuild
 * the command tree from those names alone, so a new subcommand needs only a new row. Plain-text
 * output indents the continuation lines of synopses and texts under their first line. Man output
 * escapes every text through Roff and turns blank lines into .PP. The version comes from
 * SX_VERSION, which the build has to define.
 */
#include "tools/sxpack/Help.h"

#include <sstream>

#ifndef SX_VERSION
#error "the build gives SX_VERSION"
#endif

namespace sx::pack {

namespace {

// Shared by the --password options of several rows, so the wording stays the same wherever it
// appears.
const char* const kPasswordText = "the password of a protected setup program";
const char* const kStgPasswordText = "the password of a protected container";

// Row order is listing order in the overview, in each command's usage and in the man page. Each
// row is name, synopsis, summary, text and options. A "\n" inside a string is a line break kept in
// terminal output, and a blank line starts a new paragraph in the man page. The "stg" row has no
// options of its own; its usage lists the rows named "stg ..." beneath it.
const std::vector<TCommandHelp> kCommands = {
    {"build",
     "PROJECT [-o OUT.exe] [--stub STUB.exe] [--uninstaller FILE|none] [--threads N]\n"
     "[--strict] [--sign CERT.pfx [--sign-password-file FILE] [--timestamp URL]]",
     "build a setup program from a project file",
     "Reads the project file PROJECT and writes a setup program: a copy of the\n"
     "stub (the setup program to build on) with the package as its SX_STORAGE\n"
     "resource. Paths in the project are relative to its folder. The same\n"
     "project and files always give the same bytes; nothing is written when\n"
     "the project has an error. project-file.md describes the project file\n"
     "(in docs/ of the sources, in /usr/share/doc/sxsetup/ of the package).\n"
     "\n"
     "The stub is the first of: --stub; Stub= in [Setup] of the project; the\n"
     "file that the environment variable SXPACK_STUB names; sxsetup.exe beside\n"
     "the sxpack program or in ../share/sxsetup/ relative to it; the stub that\n"
     "the build of sxpack configured.\n"
     "\n"
     "A package that writes uninstall information (WriteUninstall) also\n"
     "carries the uninstaller: --uninstaller; else Uninstaller= in [Setup];\n"
     "else ovUninst.exe beside the stub.\n"
     "\n"
     "Warnings (what is allowed but unsafe, such as a downloaded component\n"
     "without WebSHA256) go to the error output. With --sign the setup program\n"
     "and every program it carries are signed with Authenticode (SHA-256)\n"
     "through osslsigncode (from PATH, or the program that the environment\n"
     "variable SXPACK_OSSLSIGNCODE names); deploying.md describes it.",
     {
         {"-o, --output OUT.exe",
          "the setup program to write (default: the project file's name with\n.exe, beside the project file)"},
         {"--stub STUB.exe", "the setup program to build on"},
         {"--uninstaller FILE|none",
          "the uninstaller to carry (none: build without one, and the installed\nproduct gets no uninstaller)"},
         {"--threads N",
          "pack the files on N threads, 1 to 999 (default: one per core); the\noutput does not depend on N"},
         {"--strict", "make the warnings errors: nothing is written when there is one"},
         {"--sign CERT.pfx", "sign with the key and certificate of CERT.pfx"},
         {"--sign-password-file FILE",
          "the password of CERT.pfx is the first line of FILE (default: the\nenvironment variable "
          "SXPACK_SIGN_PASSWORD); it is never put on a command line"},
         {"--timestamp URL", "have the signature time-stamped by the RFC 3161 server at URL"},
     }},
    {"list", "SETUP.exe [--json]", "show what a setup program holds",
     "Shows the signature, header, options, texts, folders, file table,\nuninstaller and checksum of a built setup program.",
     {{"--json", "the same as one JSON object"}}},
    {"extract", "SETUP.exe -d DIR [--password P]", "decode every file of a setup program into a folder",
     "Decodes every file into DIR: the files of the target folder directly,\n"
     "the files of each other folder into a subfolder named after its path\n"
     "(macro brackets and drive colons dropped).",
     {{"-d, --dir DIR", "the folder to write into"}, {"--password P", kPasswordText}}},
    {"verify", "SETUP.exe [--password P]", "check every file of a setup program",
     "Checks the signature (if any) against the file, decodes every file and\n"
     "checks its size, the uninstaller and the package's checksum. A signature\n"
     "that does not match, a damaged setup program or a wrong password gives a\n"
     "message and exit code 1; an unsigned program is reported as such.",
     {{"--password P", kPasswordText}}},
    {"init", "DIR [--name NAME]", "start a new project in a folder",
     "Writes a starter project into DIR (made when missing): setup.sxp, a\n"
     "project file with comments that shows each section with sensible\n"
     "defaults, the licence licence.txt and a sample file files/readme.txt.\n"
     "It builds as it is: sxpack build DIR/setup.sxp. Existing files are\n"
     "never overwritten: when one of them is there, nothing is written.",
     {{"--name NAME", "the product name (default: the name of the folder)"}}},
    {"stg", "COMMAND [OPTIONS]", "storage containers (component packages)",
     "Builds, lists, extracts, edits, compacts and digests the storage\ncontainers that "
     "component setups install from.",
     {}},
    {"stg create",
     "OUT [--filters zip,xor,blowfish] [--password P] [--version 0x100|0x101]\n"
     "[--attributes 0xNNNN] [--compact-on-open] FILES...",
     "write a container from files",
     "Writes a container with one entry per file: the entry's name is the\n"
     "file name, IDs run 1, 2, ... in order.",
     {
         {"--filters zip,xor,blowfish", "the data filters of every entry: any of the three, comma-separated"},
         {"--password P",
          "protects the container and keys the Blowfish filter; without it\n"
          "Blowfish runs under the empty key, as component setups open their\n"
          "packages with the empty password"},
         {"--version 0x100|0x101", "the container format version (default 0x101)"},
         {"--attributes 0xNNNN", "the attributes of every entry (default 0x0200)"},
         {"--compact-on-open", "sets the container's flag of that name"},
     }},
    {"stg list", "CONTAINER [--password P] [--json]", "show the entries of a container",
     "Shows the header and every entry of a container.",
     {{"--password P", kStgPasswordText}, {"--json", "the same as one JSON object"}}},
    {"stg extract", "CONTAINER -d DIR [--password P]", "write the entries of a container into a folder",
     "Writes every entry that is not deleted into DIR under its name.",
     {{"-d, --dir DIR", "the folder to write into"}, {"--password P", kStgPasswordText}}},
    {"stg delete", "CONTAINER NAME [--password P]", "mark an entry deleted",
     "Marks the entry NAME deleted; compaction then drops its data.", {{"--password P", kStgPasswordText}}},
    {"stg compact", "CONTAINER [--password P]", "drop what deleted entries left",
     "Drops the data and records of deleted entries.", {{"--password P", kStgPasswordText}}},
    {"stg digest", "CONTAINER", "print the WebSHA256= line of a component package",
     "Prints the WebSHA256= line of the component list for this package: the\n"
     "setup program installs a downloaded package only when its SHA-256\n"
     "matches.",
     {}},
    {"help", "[COMMAND]", "show the usage of sxpack or of one command",
     "sxpack help COMMAND and sxpack COMMAND --help show the same text.", {}},
};

// Listed in the overview and in the man page's OPTIONS section, never in the usage of a single
// command.
const std::vector<TOptionHelp> kGlobalOptions = {
    {"-h, --help", "show the usage (after a command: the usage of that command)"},
    {"--version", "print the version"},
};

const char* const kDescription =
    "Builds self-extracting setup programs for Windows from project files and\n"
    "looks into built ones.";

// The command's parent name: "" for "build", "stg" for "stg create".
std::string Parent(const TCommandHelp& command) {
    const std::string name = command.name;
    // rfind takes the last space, so "stg create" gives "stg" and a name without a space gives "",
    // the top level.
    const size_t space = name.rfind(' ');
    return space == std::string::npos ? std::string() : name.substr(0, space);
}

// The text with every line after the first indented.
std::string Indent(const std::string& text, const std::string& indent) {
    // Indent("a\nb", "  ") gives "a\n  b". The first line is left alone because the caller writes
    // its own prefix before it. A text ending in "\n" would end with the indent.
    std::string result;
    for (char c : text) {
        result += c;
        if (c == '\n') result += indent;
    }
    return result;
}

// The text on one line: the terminal's line breaks become spaces.
std::string OneLine(std::string text) {
    // Used where roff needs a single line, the .TP tag and the .SS heading, in which a line break
    // would end the request early.
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// One line of a list: a command or an option and what it does.
struct Entry {
    std::string syntax, text;
};

// Copies the options into the same shape as command entries so that one writer formats both.
std::vector<Entry> Entries(const std::vector<TOptionHelp>& options) {
    std::vector<Entry> entries;
    for (const TOptionHelp& option : options) entries.push_back({option.syntax, option.text});
    return entries;
}

// The commands below parent ("" for the top), named without the parent.
std::vector<Entry> Children(const std::string& parent) {
    // Only direct children match, because Parent compares the whole prefix: "stg create" lists
    // under "stg" but not under "", while "stg" itself lists under "". The substr drops the parent
    // and its space, so under "stg" the entry reads "create OUT [...]". At the top level,
    // parent.empty() keeps the whole name.
    std::vector<Entry> entries;
    for (const TCommandHelp& command : kCommands)
        if (Parent(command) == parent)
            entries.push_back({std::string(command.name).substr(parent.empty() ? 0 : parent.size() + 1) + " " +
                                   command.synopsis,
                               command.summary});
    return entries;
}

void WriteEntries(std::ostringstream& out, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        out << "  " << Indent(entry.syntax, "    ") << "\n        " << Indent(entry.text, "        ") << "\n";
}

// Roff: backslashes and minus signs escaped, no line taken for a request.
std::string Roff(const std::string& text) {
    std::string result;
    bool lineStart = true;
    for (char c : text) {
        // roff reads a line that starts with "." or "'" as a request. The zero-width "\&" makes it
        // text instead. The check runs before the character itself is escaped, and lineStart is
        // true only right after a "\n".
        if (lineStart && (c == '.' || c == '\'')) result += "\\&";
        // "\e" prints a backslash. "\-" prints a minus sign rather than a hyphen, so option names
        // keep their dashes.
        if (c == '\\') result += "\\e";
        else if (c == '-') result += "\\-";
        else result += c;
        lineStart = c == '\n';
    }
    return result;
}

// A description in roff: paragraphs become .PP, their lines stay together.
std::string RoffParagraphs(const std::string& text) {
    std::string result = Roff(text);
    // Roff runs first so that the inserted ".PP" is not escaped. find restarts from the beginning
    // after each replacement. This still ends, because "\n.PP\n" contains no "\n\n": "a\n\nb"
    // becomes "a\n.PP\nb".
    for (size_t at; (at = result.find("\n\n")) != std::string::npos;) result.replace(at, 2, "\n.PP\n");
    return result;
}

void WriteManEntries(std::ostringstream& out, const std::vector<TOptionHelp>& entries) {
    for (const TOptionHelp& entry : entries)
        out << ".TP\n.B " << Roff(OneLine(entry.syntax)) << "\n" << Roff(entry.text) << "\n";
}

// Already written in roff, with "\-" for each minus, so it is output as it stands and not passed
// through Roff.
const char* const kManSections =
    ".SH ENVIRONMENT\n"
    ".TP\n.B SXPACK_STUB\n"
    "the stub that build uses when neither \\-\\-stub nor Stub= names one\n"
    ".TP\n.B SXPACK_SIGN_PASSWORD\n"
    "the password of the certificate of \\-\\-sign when no \\-\\-sign\\-password\\-file is given\n"
    ".TP\n.B SXPACK_OSSLSIGNCODE\n"
    "the signing program that \\-\\-sign starts (default: osslsigncode from PATH)\n"
    ".SH FILES\n"
    ".TP\n.I /usr/share/sxsetup/sxsetup.exe\n"
    "the setup program that build builds on by default\n"
    ".TP\n.I /usr/share/sxsetup/ovUninst.exe\n"
    "the uninstaller that setup programs carry when they write uninstall information\n"
    ".TP\n.I /usr/share/sxsetup/sxdialogs_de.dll\n"
    "a dialogs library with German texts (DialogsLibrary= in [Setup])\n"
    ".TP\n.I /usr/share/sxsetup/examples/hello/\n"
    "an example project\n"
    ".TP\n.I /usr/share/doc/sxsetup/project\\-file.md\n"
    "the reference of the project file\n"
    ".SH EXIT STATUS\n"
    "0 on success, 1 on a failure (a message says what failed), 2 on wrong usage.\n"
    ".SH EXAMPLES\n"
    "Start a project, build it and look at the result:\n"
    ".PP\n.nf\n.RS\n"
    "sxpack init widget \\-\\-name \"Widget\"\n"
    "sxpack build widget/setup.sxp\n"
    "sxpack verify widget/setup.exe\n"
    "sxpack list widget/setup.exe\n"
    ".RE\n.fi\n";

}  // namespace

// A reference to the static table, valid for the whole run.
const std::vector<TCommandHelp>& Commands() { return kCommands; }

const TCommandHelp* FindCommand(const std::string& name) {
    // Matches only the full name, so "create" alone finds nothing and needs "stg create". Returns
    // a pointer into kCommands, or nullptr when no row matches.
    for (const TCommandHelp& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

std::string OverviewText() {
    std::ostringstream out;
    out << "Usage: sxpack COMMAND [OPTIONS]\n\n" << kDescription << "\n\nCommands:\n";
    // Shows the top-level rows only, "stg" and "help" among them; the stg subcommands appear in
    // "stg"'s own usage.
    WriteEntries(out, Children(""));
    out << "\nOptions:\n";
    WriteEntries(out, Entries(kGlobalOptions));
    out << "\nsxpack help COMMAND or sxpack COMMAND --help shows the usage of one command.\n";
    return out.str();
}

std::string CommandText(const TCommandHelp& command) {
    std::ostringstream out;
    // The prefix length is the indent of the synopsis continuation lines, so they line up under
    // the first line. For build, "Usage: sxpack build " is 7 + 7 + 6 = 20 characters.
    const std::string usage = std::string("Usage: sxpack ") + command.name + " ";
    // The long text is written as it stands, starting at column 0.
    out << usage << Indent(command.synopsis, std::string(usage.size(), ' ')) << "\n\n" << command.text << "\n";
    // Non-empty only for a row that other names extend, such as "stg"; for "stg create" no row has
    // that parent.
    const std::vector<Entry> children = Children(command.name);
    if (!children.empty()) {
        out << "\nCommands:\n";
        WriteEntries(out, children);
    }
    if (!command.options.empty()) {
        out << "\nOptions:\n";
        WriteEntries(out, Entries(command.options));
    }
    return out.str();
}

// SX_VERSION is joined as a C string; the #error above stops the build when it is not defined.
std::string VersionText() { return std::string("sxpack (sxsetup) ") + SX_VERSION + "\n"; }

std::string ManPage() {
    std::ostringstream out;
    // The .TH date field is left empty, and .nh turns hyphenation off for the page.
    out << ".TH SXPACK 1 \"\" \"sxsetup " << SX_VERSION << "\" \"User Commands\"\n.nh\n"
        << ".SH NAME\nsxpack \\- build self\\-extracting setup programs for Windows\n"
        << ".SH SYNOPSIS\n.B sxpack\n.I COMMAND\n[\\fIOPTIONS\\fR]\n.br\n.B sxpack \\-\\-help\n.br\n"
        << ".B sxpack \\-\\-version\n"
        << ".SH DESCRIPTION\n" << Roff(kDescription) << "\n.PP\n"
        << "Each command is described below; sxpack help COMMAND shows the same text.\n"
        << ".SH COMMANDS\n";
    // Every row, subcommands included, gets its own .SS heading in table order. The synopsis is
    // flattened because a heading takes one line.
    for (const TCommandHelp& command : kCommands) {
        out << ".SS\n" << Roff(OneLine(std::string("sxpack ") + command.name + " " + command.synopsis)) << "\n"
            << RoffParagraphs(command.text) << "\n";
        WriteManEntries(out, command.options);
    }
    out << ".SH OPTIONS\n";
    // The global options come after all commands, followed by the fixed ENVIRONMENT, FILES, EXIT
    // STATUS and EXAMPLES sections.
    WriteManEntries(out, kGlobalOptions);
    out << kManSections;
    return out.str();
}

}  // namespace sx::pack
