// sxpack: builds setup programs from project files and lists, verifies and
// extracts built ones. Exit codes: 0 success, 1 failure, 2 wrong usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
// SX_ISATTY and SX_FILENO give the Windows and POSIX terminal checks one spelling, so Build can
// ask whether stdout is a terminal the same way on both.
#define SX_ISATTY _isatty
#define SX_FILENO _fileno
#else
#include <unistd.h>
#define SX_ISATTY isatty
#define SX_FILENO fileno
#endif

#include "base/FileSystem.h"
#include "tools/sxpack/Help.h"
#include "tools/sxpack/Inspect.h"
#include "tools/sxpack/Packer.h"
#include "tools/sxpack/Project.h"
#include "tools/sxpack/StarterProject.h"
#include "tools/sxpack/StgCommand.h"
#include "tools/sxpack/StubSearch.h"

#ifndef SX_DEFAULT_STUB
// With the empty default, the configured place passed to FindStub counts as "not given" unless the
// build defines SX_DEFAULT_STUB.
#define SX_DEFAULT_STUB ""
#endif

namespace {

// The first non-option word becomes the command and every later word a positional. hasPassword and
// hasName record that the option appeared at all, so an explicitly empty --password "" still
// counts as given. threads stays 0 when --threads is absent, because Parse never accepts 0.
struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::string output, stub, folder, password, name, uninstaller;
    std::string certificate, passwordFile, timestampUrl;
    bool json = false, help = false, version = false, hasPassword = false, hasName = false, strict = false;
    unsigned threads = 0;
};

// Separates wrong usage (exit 2, with the --help hint) from every other failure (exit 1) in main's
// handlers.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options may come before or after the command, and a repeated value option keeps its last value.
// A lone "-" fails the size check and is taken as a command or positional word.
Arguments Parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument whatever it looks like, so "--name --json" sets the name to
        // "--json". It throws only when the option is the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") a.help = true;
        else if (arg == "--version") a.version = true;
        else if (arg == "--name") {
            a.name = value();
            a.hasName = true;
        } else if (arg == "-o" || arg == "--output") a.output = value();
        else if (arg == "--stub") a.stub = value();
        else if (arg == "--uninstaller") a.uninstaller = value();
        else if (arg == "--strict") a.strict = true;
        else if (arg == "--sign") a.certificate = value();
        else if (arg == "--sign-password-file") a.passwordFile = value();
        else if (arg == "--timestamp") a.timestampUrl = value();
        else if (arg == "-d" || arg == "--dir") a.folder = value();
        else if (arg == "--password") {
            a.password = value();
            a.hasPassword = true;
        } else if (arg == "--json") a.json = true;
        else if (arg == "--threads") {
            const std::string n = value();
            // These checks run before std::stoi, so it can neither throw nor overflow. For
            // example, "1000" and "12a" fail the length and digit tests, "000" fails the < 1 test,
            // and "007" passes as 7.
            if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) < 1)
                throw UsageError("--threads needs a number from 1 to 999");
            a.threads = static_cast<unsigned>(std::stoi(n));
        } else if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
        else if (a.command.empty()) a.command = arg;
        else a.positional.push_back(arg);
    }
    return a;
}

void Expect(bool ok, const std::string& message) {
    if (!ok) throw UsageError(message);
}

// The first line of a file, without its line break.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw sx::Exception("Cannot read the password file " + path);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A password file wins over SXPACK_SIGN_PASSWORD, and with neither the password keeps its default.
// The tool is taken from SXPACK_OSSLSIGNCODE only when that variable is non-empty. Because the
// password file is read first, an unreadable password file is reported before a missing
// certificate.
sx::pack::TSignOptions SignOptions(const Arguments& a) {
    sx::pack::TSignOptions options;
    options.certificate = a.certificate;
    options.timestampUrl = a.timestampUrl;
    if (!a.passwordFile.empty()) options.password = FirstLine(a.passwordFile);
    else if (const char* password = std::getenv("SXPACK_SIGN_PASSWORD")) options.password = password;
    if (const char* tool = std::getenv("SXPACK_OSSLSIGNCODE"); tool && *tool) options.tool = tool;
    if (!std::filesystem::is_regular_file(options.certificate))
        throw sx::Exception("Cannot read the certificate " + options.certificate);
    return options;
}

// Checks run in this order: arguments, reading the project, warnings, the uninstaller override,
// the stub search, the default output, then the build. Under --strict, warnings are printed as
// errors and the function returns 1 before anything is built.
int Build(const Arguments& a) {
    Expect(a.positional.size() == 1, "build needs exactly one project file");
    Expect(a.folder.empty() && !a.json && !a.hasPassword,
           "build takes -o, --stub, --uninstaller, --threads, --strict and signing options only");
    Expect(!a.certificate.empty() || (a.passwordFile.empty() && a.timestampUrl.empty()),
           "--sign-password-file and --timestamp need --sign");
    sx::pack::TProject project = sx::pack::ReadProject(a.positional[0]);
    for (const std::string& warning : project.warnings)
        std::cerr << "sxpack: " << (a.strict ? "error: " : "warning: ") << warning << "\n";
    if (a.strict && !project.warnings.empty()) return 1;
    // "--uninstaller none" (compared with SameText) turns the uninstaller off. Any other value
    // replaces the project's uninstaller and must be an existing file.
    if (!a.uninstaller.empty()) {
        project.noUninstaller = sx::SameText(a.uninstaller, "none");
        project.uninstaller = project.noUninstaller ? "" : a.uninstaller;
        if (!project.noUninstaller && !std::filesystem::is_regular_file(a.uninstaller))
            throw sx::Exception("--uninstaller: file not found: " + a.uninstaller);
    }
    // A null result from getenv becomes "", which FindStub treats as not given.
    const char* environment = std::getenv("SXPACK_STUB");
    const std::string stub = sx::pack::FindStub({a.stub, project.stub, environment ? environment : "",
                                                 sx::fs::ProgramPath(), SX_DEFAULT_STUB});
    std::string output = a.output;
    // For example, the project "setup/app.sxp" gives "setup/app.exe".
    if (output.empty())
        output = (std::filesystem::path(a.positional[0]).replace_extension(".exe")).string();

    // Progress is shown only on a terminal, since the \r-rewritten line would clutter redirected
    // output. Otherwise progress stays an empty callback.
    const bool terminal = SX_ISATTY(SX_FILENO(stdout)) != 0;
    sx::pack::TProgress progress;
    if (terminal)
        progress = [](size_t done, size_t all, uint64_t bytes) {
            // Bytes are divided by 1e6, so the figure is in decimal megabytes.
            std::printf("\rPacking files: %zu of %zu (%.1f MB read)", done, all, static_cast<double>(bytes) / 1e6);
            std::fflush(stdout);
        };
    const bool sign = !a.certificate.empty();
    // SignOptions runs only with --sign, so its file checks apply only then. Passing nullptr tells
    // BuildSetup not to sign.
    const sx::pack::TSignOptions signing = sign ? SignOptions(a) : sx::pack::TSignOptions();
    sx::pack::BuildSetup(project, stub, output, a.threads, progress, sign ? &signing : nullptr);
    // Ends the \r progress line so the summary starts on its own line.
    if (terminal) std::printf("\n");
    std::printf("Wrote %s (%zu files, built on %s%s)\n", output.c_str(), project.files.size(), stub.c_str(),
                sign ? ", signed" : "");
    return 0;
}

int Init(const Arguments& a) {
    Expect(a.positional.size() == 1, "init needs exactly one folder");
    Expect(a.output.empty() && a.stub.empty() && a.uninstaller.empty() && a.threads == 0 && a.folder.empty() &&
               !a.json && !a.hasPassword && !a.strict && a.certificate.empty() && a.passwordFile.empty() &&
               a.timestampUrl.empty(),
           "init takes --name only");
    const std::string& folder = a.positional[0];
    // The name comes from --name or from the folder, and the error message tells the user which of
    // the two was rejected.
    const std::string name = a.hasName ? a.name : sx::pack::DefaultProductName(folder);
    const std::string problem = sx::pack::ProductNameProblem(name);
    if (!problem.empty())
        throw UsageError(a.hasName ? "--name: " + problem
                                   : "the folder's name \"" + name + "\" cannot be the product name; give --name");
    const std::vector<std::string> written = sx::pack::WriteStarterProject(folder, name);
    for (const std::string& path : written) std::printf("Wrote %s\n", path.c_str());
    std::string project = written.front();  // the project file comes first
    // Only spaces trigger quoting, so the printed build command can be pasted as it stands.
    if (project.find(' ') != std::string::npos) project = "\"" + project + "\"";
    std::printf("Build it with: sxpack build %s\n", project.c_str());
    return 0;
}

// "sxpack help [COMMAND...]": the words name a command ("stg create").
int Help(const Arguments& a) {
    if (a.positional.empty()) {
        std::cout << sx::pack::OverviewText();
        return 0;
    }
    std::string name;
    for (const std::string& word : a.positional) name += (name.empty() ? "" : " ") + word;
    const sx::pack::TCommandHelp* command = sx::pack::FindCommand(name);
    Expect(command != nullptr, "no command " + name);
    std::cout << sx::pack::CommandText(*command);
    return 0;
}

int Run(const Arguments& a) {
    // --name is rejected for every command except init before dispatch. A word like "foo" first
    // fails the one-program check, for example "foo needs exactly one setup program", before the
    // unknown-command error below.
    Expect(a.command == "init" || !a.hasName, "--name belongs to init");
    if (a.command == "build") return Build(a);
    if (a.command == "init") return Init(a);
    Expect(a.positional.size() == 1, a.command + " needs exactly one setup program");
    Expect(a.output.empty() && a.stub.empty() && a.uninstaller.empty() && a.threads == 0 && !a.strict &&
               a.certificate.empty() && a.passwordFile.empty() && a.timestampUrl.empty(),
           a.command + " takes no build options");
    if (a.command == "list") {
        Expect(!a.hasPassword && a.folder.empty(), "list takes --json only");
        auto view = sx::pack::OpenSetup(a.positional[0]);
        sx::pack::ListSetup(*view, a.json, std::cout);
        return 0;
    }
    Expect(!a.json, "--json belongs to list");
    // This only prints a note and the run continues. It tests flag 0 of the header for password
    // protection.
    auto noteUnusedPassword = [&](const sx::pack::TSetupView& view) {
        if (a.hasPassword && !view.header.HasFlag(0, sx::kFlag1PasswordProtected))
            std::cerr << "sxpack: note: " << view.fileName << " has no password; --password is not needed\n";
    };
    if (a.command == "verify") {
        Expect(a.folder.empty(), "verify takes --password only");
        auto view = sx::pack::OpenSetup(a.positional[0]);
        noteUnusedPassword(*view);
        sx::pack::VerifySetup(*view, a.password, std::cout);
        return 0;
    }
    if (a.command == "extract") {
        Expect(!a.folder.empty(), "extract needs -d DIR");
        auto view = sx::pack::OpenSetup(a.positional[0]);
        noteUnusedPassword(*view);
        sx::pack::ExtractSetup(*view, a.folder, a.password, std::cout);
        return 0;
    }
    throw UsageError("unknown command " + a.command);
}

}  // namespace

int main(int argc, char** argv) {
    // "stg" bypasses Parse and the handlers below; its arguments, output and exit code are left to
    // RunStgCommand.
    if (argc >= 2 && std::strcmp(argv[1], "stg") == 0)
        return sx::pack::RunStgCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    try {
        const Arguments a = Parse(argc, argv);
        // --version is printed only without a command; with one, it becomes a usage error further
        // down.
        if (a.version && a.command.empty()) {
            std::cout << sx::pack::VersionText();
            return 0;
        }
        // "help --help" skips Help and falls through to show the text of the command named "help".
        if (a.command == "help" && !a.help) return Help(a);
        if (a.help || a.command.empty()) {
            if (a.command.empty()) {
                std::cout << sx::pack::OverviewText();
                // A bare "sxpack" still prints the overview but exits 2 as wrong usage, while
                // "sxpack -h" exits 0.
                return a.help ? 0 : 2;
            }
            const sx::pack::TCommandHelp* command = sx::pack::FindCommand(a.command);
            Expect(command != nullptr, "unknown command " + a.command);
            std::cout << sx::pack::CommandText(*command);
            return 0;
        }
        Expect(!a.version, "--version stands alone");
        return Run(a);
    } catch (const UsageError& error) {
        std::cerr << "sxpack: " << error.what() << "\n(sxpack --help shows the usage)\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "sxpack: error: " << error.what() << "\n";
        return 1;
    }
}
