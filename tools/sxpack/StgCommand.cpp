/*
 * Parses the words after "sxpack stg" into StgArguments, then dispatches on the command word to
 * one handler per command. Each handler first uses Expect to check which options it accepts.
 * Handlers that read a container open it through OpenContainer with the given password, or with
 * the empty one when none is given. A UsageError means wrong usage and gives exit code 2 with a
 * hint; any other exception means failure and gives exit code 1. RunStgCommand catches both.
 * Container result codes become messages through CodeText and StgError.
 */
#include "tools/sxpack/StgCommand.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "base/FileSystem.h"
#include "base/StringList.h"
#include "crypt/ovSHA256.h"
#include "storage/ovsMain.h"
#include "storage/ovsMake.h"
#include "tools/sxpack/Help.h"

namespace sx::pack {

namespace {

// A type of its own, so that RunStgCommand can catch wrong usage before the general std::exception
// handler.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The has* flags record that an option was given even when its value equals the default, so
// commands other than create can reject it.
struct StgArguments {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::string> filters;
    std::string password, folder;
    bool hasPassword = false, json = false, help = false, compactOnOpen = false;
    bool hasFilters = false, hasVersion = false, hasAttributes = false;
    uint16_t version = kStgVersion101;
    uint16_t attributes = kStgAttrComponent;
};

// Base 0 accepts decimal, 0x-hex and 0-octal. For example "0x101" gives 257. For "12abc", used is
// 2 but the size is 5, so it is rejected. Text that stoul cannot read, or that overflows, throws;
// the catch then sets used to 0, which also rejects it.
uint16_t ParseNumber16(const std::string& text, const std::string& option) {
    size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value > 0xFFFF) throw UsageError(option + " needs a 16-bit number");
    return static_cast<uint16_t>(value);
}

// Options may come anywhere. The first word that is not an option becomes the command and later
// words become positional arguments.
StgArguments Parse(const std::vector<std::string>& args) {
    StgArguments a;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i, so an option's value is consumed and never taken for the command or a
        // positional argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        // The word "help" counts only before a command and only once. "stg help list" sets help
        // and then takes list as the command, so the help of stg list is shown.
        if (arg == "-h" || arg == "--help" || (arg == "help" && a.command.empty() && !a.help)) {
            a.help = true;
        } else if (arg == "--password") {
            a.password = value();
            a.hasPassword = true;
        } else if (arg == "-d" || arg == "--dir") {
            a.folder = value();
        } else if (arg == "--json") {
            a.json = true;
        } else if (arg == "--compact-on-open") {
            a.compactOnOpen = true;
        } else if (arg == "--filters") {
            a.hasFilters = true;
            std::string list = value();
            std::stringstream parts(list);
            std::string part;
            // Splits on commas, drops empty parts and lowercases the rest: "ZIP,,Blowfish" gives
            // zip and blowfish. A repeated --filters appends to the list.
            while (std::getline(parts, part, ','))
                if (!part.empty()) a.filters.push_back(LowerCase(part));
        } else if (arg == "--version") {
            a.hasVersion = true;
            a.version = ParseNumber16(value(), arg);
            if (a.version != kStgVersion100 && a.version != kStgVersion101)
                throw UsageError("--version takes 0x100 or 0x101");
        } else if (arg == "--attributes") {
            a.hasAttributes = true;
            a.attributes = ParseNumber16(value(), arg);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (a.command.empty()) {
            a.command = arg;
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

void Expect(bool ok, const std::string& message) {
    if (!ok) throw UsageError(message);
}

std::string BaseName(const std::string& path) {
    size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? path : path.substr(last + 1);
}

const char* CodeText(uint16_t code) {
    switch (code) {
        case kStgOk: return "success";
        case kStgExtractFailed: return "extraction failed";
        case kStgFileNotFound: return "container file does not exist";
        case kStgInvalidHandle: return "not a container object";
        case kStgWrongPassword: return "wrong password";
        case kStgBadHeader: return "not a container, or its header or directory is damaged";
        case kStgAlreadyOpen: return "container already open";
        case kStgNoMatch: return "no such entry";
        case kStgNoSuchId: return "no entry has that ID";
        default: return "unknown result";
    }
}

class StgError : public Exception {
public:
    StgError(const std::string& fileName, uint16_t code)
        : Exception(fileName + ": " + CodeText(code) + " (code " + std::to_string(code) + ")") {}
};

// Callers check the number of positional arguments first, so at(0) finds the container name. A
// missing file is reported as kStgFileNotFound before Open is tried.
void OpenContainer(TovFileStg& stg, const StgArguments& a) {
    const std::string& fileName = a.positional.at(0);
    if (!fs::FileExists(fileName)) throw StgError(fileName, kStgFileNotFound);
    uint16_t code = stg.Open(fileName, a.password);
    if (code != kStgOk) throw StgError(fileName, code);
}

std::string JsonString(const std::string& text) {
    std::string result = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
            result += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Names are 8-bit ANSI text; bytes outside ASCII are given as
            // their Latin-1 code points.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            result += escaped;
        } else {
            result += static_cast<char>(c);
        }
    }
    return result + "\"";
}

// 257 gives "0x0101".
std::string Hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Entries get IDs 1 to n in command-line order and are named by their base names. Every source is
// checked before CreateContainer runs, so a bad argument stops the command before the container is
// created.
int Create(const StgArguments& a, std::ostream& out) {
    Expect(a.positional.size() >= 1, "create needs OUT and the files to store");
    Expect(!a.json && a.folder.empty(), "create takes --filters, --password, --version, --attributes and --compact-on-open");
    TStgCreateOptions options;
    options.version = a.version;
    for (const std::string& filter : a.filters) {
        // Filters combine bit by bit, so "zip,blowfish" sets both flags; an unknown name is wrong
        // usage.
        if (filter == "zip") options.filters |= kStgFlagZip;
        else if (filter == "xor") options.filters |= kStgFlagXOR;
        else if (filter == "blowfish") options.filters |= kStgFlagBlowFish;
        else throw UsageError("unknown filter " + filter + " (zip, xor, blowfish)");
    }
    // The container is marked as protected whenever --password was given, even with an empty
    // value.
    options.passwordProtected = a.hasPassword;
    options.password = a.password;
    options.compactOnOpen = a.compactOnOpen;
    std::vector<TStgNewEntry> entries;
    for (size_t i = 1; i < a.positional.size(); ++i) {
        TStgNewEntry entry;
        entry.sourceFile = a.positional[i];
        entry.name = BaseName(entry.sourceFile);
        entry.id = static_cast<uint32_t>(i);
        entry.attributes = a.attributes;
        if (!fs::FileExists(entry.sourceFile)) throw Exception("cannot read \"" + entry.sourceFile + "\"");
        if (entry.name.empty() || entry.name.size() > static_cast<size_t>(TStgEntry::kMaxName))
            throw Exception("entry name must have 1 to 64 characters: \"" + entry.name + "\"");
        entries.push_back(std::move(entry));
    }
    CreateContainer(a.positional[0], options, entries);
    out << "Wrote " << a.positional[0] << " (" << entries.size() << " entries)\n";
    return 0;
}

int List(const StgArguments& a, std::ostream& out) {
    Expect(a.positional.size() == 1, "list needs exactly one container");
    Expect(a.folder.empty(), "list takes --password and --json only");
    TovFileStg stg;
    OpenContainer(stg, a);
    const TStgHeader& header = stg.Header();
    if (a.json) {
        out << "{\n  \"version\": " << JsonString(Hex16(header.Version())) << ",\n  \"flags\": "
            << JsonString(Hex16(header.Flags())) << ",\n  \"dataSize\": " << header.DataSize()
            << ",\n  \"regionHeaderSize\": " << header.RegionHeaderSize() << ",\n  \"extensionLength\": "
            << (header.Version() == kStgVersion101 ? header.extensionLength : 0) << ",\n  \"entries\": [";
        for (int32_t i = 0; i < stg.EntryCount(); ++i) {
            const TStgEntry& e = stg.Entry(i);
            out << (i ? "," : "") << "\n    {\"name\": " << JsonString(e.Name()) << ", \"id\": " << e.Id()
                << ", \"attributes\": " << JsonString(Hex16(e.Attributes())) << ", \"deleted\": "
                << (e.Deleted() ? "true" : "false") << ", \"position\": " << e.Position()
                << ", \"storedSize\": " << e.StoredSize() << ", \"size\": " << stg.PlainSize(i) << "}";
        }
        // With no entries the array prints as [] on one line.
        out << (stg.EntryCount() ? "\n  ]\n}\n" : "]\n}\n");
        return 0;
    }
    out << "Container " << a.positional[0] << ": version " << Hex16(header.Version()) << ", flags "
        << Hex16(header.Flags()) << ", " << stg.EntryCount() << " entries\n";
    for (int32_t i = 0; i < stg.EntryCount(); ++i) {
        const TStgEntry& e = stg.Entry(i);
        out << "  " << e.Id() << "\t" << Hex16(e.Attributes()) << "\t" << stg.PlainSize(i) << "\t"
            << e.StoredSize() << "\t" << e.Name() << (e.Deleted() ? "\t(deleted)" : "") << "\n";
    }
    return 0;
}

// Rejects names that could write outside the target folder: separators, a colon, "." and "..".
bool SafeEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

// Deleted entries are skipped silently. An unsafe name or a failed extraction is reported on err
// and counted, and the loop goes on with the next entry. Any failure makes the exit code 1, even
// when other entries were written.
int Extract(const StgArguments& a, std::ostream& out, std::ostream& err) {
    Expect(a.positional.size() == 1, "extract needs exactly one container");
    Expect(!a.folder.empty(), "extract needs -d DIR");
    Expect(!a.json, "--json belongs to list");
    TovFileStg stg;
    OpenContainer(stg, a);
    if (!fs::IsDirectory(a.folder) && !fs::CreateDir(a.folder))
        throw Exception("cannot create folder \"" + a.folder + "\"");
    int failures = 0, written = 0;
    // The separator is added once here, so each target is the folder followed by the entry's name.
    const std::string folder = a.folder + fs::NativeSeparator();
    for (int32_t i = 0; i < stg.EntryCount(); ++i) {
        const TStgEntry& e = stg.Entry(i);
        if (e.Deleted()) continue;
        const std::string name = e.Name();
        if (!SafeEntryName(name)) {
            err << "sxpack: skipped entry " << e.Id() << ": unsafe name " << JsonString(name) << "\n";
            ++failures;
            continue;
        }
        uint16_t code = stg.ExtractIndex(i, folder + name);
        if (code != kStgOk) {
            err << "sxpack: " << name << ": " << CodeText(code) << " (code " << code << ")\n";
            ++failures;
            continue;
        }
        ++written;
        out << name << "\n";
    }
    out << "Extracted " << written << " entries to " << a.folder << "\n";
    return failures ? 1 : 0;
}

int Delete(const StgArguments& a, std::ostream& out) {
    Expect(a.positional.size() == 2, "delete needs CONTAINER and NAME");
    Expect(!a.json && a.folder.empty(), "delete takes --password only");
    TovFileStg stg;
    OpenContainer(stg, a);
    uint16_t code = stg.DeleteEntry(a.positional[1]);
    if (code != kStgOk) throw Exception(a.positional[1] + ": " + CodeText(code));
    out << "Marked " << a.positional[1] << " deleted\n";
    return 0;
}

int Compact(const StgArguments& a, std::ostream& out) {
    Expect(a.positional.size() == 1, "compact needs exactly one container");
    Expect(!a.json && a.folder.empty(), "compact takes --password only");
    TovFileStg stg;
    OpenContainer(stg, a);
    // The counts printed afterwards are read from stg after Compact returns.
    uint16_t code = stg.Compact();
    if (code != kStgOk) throw StgError(a.positional[0], code);
    out << "Compacted " << a.positional[0] << ": " << stg.EntryCount() << " entries, " << stg.Header().DataSize()
        << " data bytes\n";
    return 0;
}

int Digest(const StgArguments& a, std::ostream& out) {
    Expect(a.positional.size() == 1, "digest needs exactly one container");
    // --password is refused, so OpenContainer opens the package with the empty password.
    Expect(!a.json && a.folder.empty() && !a.hasPassword, "digest takes no options");
    // Only a package that the setup program can open (with the empty
    // password) is worth a digest.
    TovFileStg stg;
    OpenContainer(stg, a);
    // The container is closed before the file on disk is hashed.
    stg.Close();
    out << "WebSHA256=" << FileSHA256Hex(a.positional[0]) << "\n";
    return 0;
}

}  // namespace

int RunStgCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const StgArguments a = Parse(args);
        // With no command word, the help of "stg" is printed and the exit code is 2; an explicit
        // help request returns 0.
        if (a.help || a.command.empty()) {
            const TCommandHelp* help = FindCommand(a.command.empty() ? "stg" : "stg " + a.command);
            if (!help) throw UsageError("unknown stg command " + a.command);
            out << CommandText(*help);
            return a.help ? 0 : 2;
        }
        // This is checked before dispatch, so even an unknown command reports misplaced create
        // options first.
        const bool createOnly = a.hasFilters || a.hasVersion || a.hasAttributes || a.compactOnOpen;
        if (a.command != "create") Expect(!createOnly, "--filters, --version, --attributes and --compact-on-open belong to create");
        if (a.command == "create") return Create(a, out);
        if (a.command == "list") return List(a, out);
        if (a.command == "extract") return Extract(a, out, err);
        if (a.command == "delete") return Delete(a, out);
        if (a.command == "compact") return Compact(a, out);
        if (a.command == "digest") return Digest(a, out);
        throw UsageError("unknown stg command " + a.command);
    } catch (const UsageError& error) {
        err << "sxpack stg: " << error.what() << "\n(sxpack stg --help shows the usage)\n";
        return 2;
    } catch (const std::exception& error) {
        err << "sxpack stg: error: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace sx::pack
