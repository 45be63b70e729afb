/*
 * Splits a raw command line into words and sorts them into parameters and switches against a
 * table. TWordReader skips the program name and hands out one word at a time with its offset in
 * the raw line. ParseCommandLine upper-cases each switch name, looks it up and checks that a value
 * is present exactly when the kind needs one; for a rest-of-line switch it rereads the raw text
 * from that word's offset and stops. Only the first error is kept, and the setup and uninstall
 * entry points map the result onto their option structs and add their own parameter checks.
 */
#include "common/sxCommandLine.h"

namespace sx {

namespace {

// Only these four characters separate words.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII-only upper-casing that does not depend on any locale.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Splits raw into words one at a time, remembering where each began.
class TWordReader {
public:
    explicit TWordReader(const std::string& raw) : raw_(raw) { SkipProgramName(); }

    // The next word and its offset in raw; false at the end of the line.
    bool Next(std::string& word, size_t& start) {
        while (at_ < raw_.size() && IsSpace(raw_[at_])) ++at_;
        if (at_ >= raw_.size()) return false;
        start = at_;
        word.clear();
        bool quoted = false;
        // Example: the text a\\"b c" gives the word a\b c. The two backslashes before the quote
        // yield one backslash and the quote opens a group, so the space is kept; the last quote
        // closes the group.
        while (at_ < raw_.size() && (quoted || !IsSpace(raw_[at_]))) {
            size_t slashes = 0;
            while (at_ < raw_.size() && raw_[at_] == '\\') {
                ++slashes;
                ++at_;
            }
            if (at_ < raw_.size() && raw_[at_] == '"') {
                word.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    word += '"';
                } else if (quoted && at_ + 1 < raw_.size() && raw_[at_ + 1] == '"') {
                    word += '"';  // "" inside quotes is one literal quote
                    ++at_;
                } else {
                    quoted = !quoted;
                }
                ++at_;
            } else {
                word.append(slashes, '\\');
                // Backslashes not followed by a quote are kept as they are. The character after
                // them is not taken here but on the next pass, where it may be a space that ends
                // the word.
                if (slashes == 0) word += raw_[at_++];
            }
        }
        return true;
    }

private:
    // The program name ends at the closing quote when it starts with one,
    // else at the first white space; backslashes are not special in it.
    void SkipProgramName() {
        // An unclosed quote makes the whole line the program name, so Next returns no words.
        if (!raw_.empty() && raw_[0] == '"') {
            size_t close = raw_.find('"', 1);
            at_ = close == std::string::npos ? raw_.size() : close + 1;
        } else {
            while (at_ < raw_.size() && !IsSpace(raw_[at_])) ++at_;
        }
    }

    const std::string& raw_;
    size_t at_ = 0;
};

// The rest of the line after the "=" of the switch word at start: trailing
// white space and one pair of surrounding quotes dropped.
std::string RestOfLine(const std::string& raw, size_t start) {
    // True for a word quoted as a whole, such as "/D=C:\My Files". Its closing quote then ends the
    // rest and is dropped below.
    const bool wordQuoted = raw[start] == '"';
    // ParseCommandLine calls this only for switch words that contain "=", so the raw text from
    // start holds one and find succeeds.
    std::string rest = raw.substr(raw.find('=', start) + 1);
    while (!rest.empty() && IsSpace(rest.back())) rest.pop_back();
    // For example, /D="C:\Program Files\App" followed by spaces is trimmed to the quoted text, and
    // the pair of quotes is removed, giving C:\Program Files\App.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        rest = rest.substr(1, rest.size() - 2);
    else if (wordQuoted && !rest.empty() && rest.back() == '"')
        rest.pop_back();
    return rest;
}

}  // namespace

bool TParsedCommandLine::Has(const std::string& name) const {
    for (const auto& entry : switches)
        if (entry.first == name) return true;
    return false;
}

std::string TParsedCommandLine::Value(const std::string& name) const {
    // Scans every entry so the last occurrence wins; an absent switch or a flag gives an empty
    // string.
    std::string value;
    for (const auto& entry : switches)
        if (entry.first == name) value = entry.second;
    return value;
}

TParsedCommandLine ParseCommandLine(const std::string& raw, const std::vector<TSwitch>& known) {
    TParsedCommandLine result;
    TWordReader reader(raw);
    std::string word;
    size_t start = 0;
    while (reader.Next(word, start)) {
        // An empty word, such as one from "" on the line, also counts as a parameter.
        if (word.empty() || word[0] != '/') {
            result.parameters.push_back(word);
            continue;
        }
        const size_t equals = word.find('=');
        // The name is the text between "/" and "=", upper-cased; for example, /log=x.txt gives
        // LOG.
        const std::string name = Upper(word.substr(1, equals == std::string::npos ? std::string::npos : equals - 1));
        const TSwitch* match = nullptr;
        for (const TSwitch& candidate : known)
            if (name == candidate.name) match = &candidate;
        if (!match) {
            // The message quotes the word as typed, up to any "=".
            if (result.error.empty()) result.error = "Unknown switch \"" + word.substr(0, equals) + "\".";
            continue;
        }
        const bool flag = match->kind == TSwitchKind::Flag;
        std::string value;
        if (equals != std::string::npos && !flag)
            value = match->kind == TSwitchKind::RestOfLine ? RestOfLine(raw, start) : word.substr(equals + 1);
        // Rejects a flag given with "=" (such as /S=1) and a value switch without "=" or with
        // nothing after it (such as /LOG=). No value is computed for a flag.
        if (flag != (equals == std::string::npos) || (!flag && value.empty())) {
            if (result.error.empty()) result.error = "The switch /" + name + (flag ? " takes no value." : "= needs a value.");
            continue;
        }
        result.switches.emplace_back(name, value);
        // Nothing after a rest-of-line switch is read as words, since its value already took the
        // rest of the raw line.
        if (match->kind == TSwitchKind::RestOfLine) break;
    }
    return result;
}

// --- The setup program ----------------------------------------------------

const std::vector<TSwitch> kSetupSwitches = {
    {"S", TSwitchKind::Flag},          {"D", TSwitchKind::RestOfLine}, {"LOG", TSwitchKind::Value},
    {"PASSWORD", TSwitchKind::Value},  {"?", TSwitchKind::Flag},       {"HELP", TSwitchKind::Flag},
};

const char* const kSetupSwitchesHelp =
    "Command-line switches of this setup program:\n"
    "\n"
    "/S\tSilent: no questions and no messages; they go to the log, which is\n"
    "\twritten to C:\\<program name>.log, and the exit code is the highest\n"
    "\tseverity logged (0 for success, 8 after an error).\n"
    "/D=PATH\tThe target folder. It must come last and takes the rest of the\n"
    "\tcommand line (spaces allowed, no quotes needed).\n"
    "/LOG=PATH\tWrite the silent-mode log to PATH instead.\n"
    "/PASSWORD=TEXT\tThe password of a protected package; no password dialog.\n"
    "/? or /HELP\tThis list.\n"
    "\n"
    "A parameter without \"/\" names a program or library that holds the package.";

TSetupOptions ParseSetupCommandLine(const std::string& raw) {
    const TParsedCommandLine parsed = ParseCommandLine(raw, kSetupSwitches);
    TSetupOptions options;
    options.error = parsed.error;
    options.silent = parsed.Has("S");
    options.help = parsed.Has("?") || parsed.Has("HELP");
    options.hasTargetFolder = parsed.Has("D");
    options.targetFolder = parsed.Value("D");
    options.hasLogFile = parsed.Has("LOG");
    options.logFile = parsed.Value("LOG");
    options.hasPassword = parsed.Has("PASSWORD");
    options.password = parsed.Value("PASSWORD");
    if (!parsed.parameters.empty()) options.module = parsed.parameters[0];
    // A parse error, when there is one, takes precedence over the extra-parameter error.
    if (options.error.empty() && parsed.parameters.size() > 1)
        options.error = "Only one module may be named; \"" + parsed.parameters[1] + "\" is one too many.";
    return options;
}

// --- The uninstaller --------------------------------------------------------

const std::vector<TSwitch> kUninstallSwitches = {{"SILENT", TSwitchKind::Flag}, {"LOG", TSwitchKind::Value}};

TUninstallOptions ParseUninstallCommandLine(const std::string& raw) {
    const TParsedCommandLine parsed = ParseCommandLine(raw, kUninstallSwitches);
    TUninstallOptions options;
    options.error = parsed.error;
    options.silent = parsed.Has("SILENT");
    options.logFile = parsed.Value("LOG");
    if (!parsed.parameters.empty()) options.infPath = parsed.parameters[0];
    // The checks run in order so that the first error stands: a parse error, then a missing file,
    // then an extra parameter.
    if (options.error.empty() && options.infPath.empty())
        options.error = "No uninstall information file is named.";
    if (options.error.empty() && parsed.parameters.size() > 1)
        options.error =
            "Only one uninstall information file may be named; \"" + parsed.parameters[1] + "\" is one too many.";
    return options;
}

}  // namespace sx
