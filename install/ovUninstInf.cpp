#include "install/ovUninstInf.h"

#include "base/StringList.h"
#include "install/ovINFFiles.h"

namespace sx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits at runs of blanks outside double quotes; quotes are dropped.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (IsBlank(c) && !quoted) {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) tokens.push_back(token);
    return tokens;
}

bool StartsWithText(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The value of a profile entry: one pair of enclosing double quotes is
// dropped, as the profile functions do when they read it.
std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

struct TEntry {
    std::string key;
    std::string value;
};

TEntry SplitEntry(const std::string& line, const std::string& section) {
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        throw EUninstallInfError("the line \"" + line + "\" of [" + section + "] has no \"=\"");
    return TEntry{TrimText(line.substr(0, equals)), Unquote(TrimText(line.substr(equals + 1)))};
}

TRegistryRemoval RegistryRemoval(const TEntry& entry) {
    TRegistryRemoval removal;
    size_t slash = entry.key.find('\\');
    removal.root = entry.key.substr(0, slash);
    if (slash != std::string::npos) removal.key = entry.key.substr(slash + 1);
    removal.wholeKey = entry.value == "*";
    if (!removal.wholeKey) removal.valueName = entry.value;
    return removal;
}

}  // namespace

std::string CommandLineArguments(const std::string& commandLine) {
    size_t start = 0;
    while (start < commandLine.size() && IsBlank(commandLine[start])) ++start;
    size_t end;
    if (start < commandLine.size() && commandLine[start] == '"') {
        end = commandLine.find('"', start + 1);
        end = end == std::string::npos ? commandLine.size() : end + 1;
    } else {
        end = start;
        while (end < commandLine.size() && !IsBlank(commandLine[end])) ++end;
    }
    return commandLine.substr(end);
}

void ParseUninstallCommand(const std::string& arguments, TUninstallCommand& command) {
    std::string problem;
    bool haveInf = false;
    for (const std::string& token : SplitArguments(arguments)) {
        std::string fault;
        if (token[0] != '/') {
            if (haveInf) fault = "more than one uninstall information file given: " + token;
            command.infPath = haveInf ? command.infPath : token;
            haveInf = true;
        } else if (SameText(token, "/silent")) {
            command.silent = true;
        } else if (StartsWithText(token, "/LOG=")) {
            command.logPath = token.substr(5);
            if (command.logPath.empty()) fault = "/LOG= needs the path of the log file";
        } else {
            fault = "unknown switch " + token;
        }
        if (problem.empty()) problem = fault;
    }
    if (problem.empty() && !haveInf) problem = "no uninstall information file given";
    if (!problem.empty()) throw EUninstallInfError(problem);
}

TUninstallPlan ParseUninstallInf(const std::string& text) {
    if (text.size() > kMaxUninstallInfSize) throw EUninstallInfError("the file is too large");
    if (text.find('\0') != std::string::npos) throw EUninstallInfError("the file holds binary data");
    TStringList lines;
    lines.SetText(text);
    TUninstallPlan plan;
    std::string section;
    bool inSection = false;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = TrimText(lines[i]);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') throw EUninstallInfError("the section header \"" + line + "\" has no \"]\"");
            section = LowerCase(TrimText(line.substr(1, line.size() - 2)));
            inSection = true;
            continue;
        }
        if (!inSection) throw EUninstallInfError("the line \"" + line + "\" stands before the first section");
        if (section == "files") {
            plan.files.push_back(line);
        } else if (section == "folders") {
            plan.folders.push_back(line);
        } else if (section == "general") {
            TEntry entry = SplitEntry(line, "General");
            if (SameText(entry.key, "ProgramName")) plan.programName = entry.value;
            else if (SameText(entry.key, "AfterUninstall")) plan.afterUninstall = entry.value;
            else if (SameText(entry.key, "AfterUninstallParamString")) plan.afterUninstallParams = entry.value;
            else if (SameText(entry.key, kInfEncodingKey)) plan.encoding = entry.value;
        } else if (section == "registry") {
            plan.registry.push_back(RegistryRemoval(SplitEntry(line, "Registry")));
        } else if (section == "uninstallkey") {
            plan.uninstallKeys.push_back(SplitEntry(line, "UninstallKey").key);
        }
    }
    if (plan.programName.empty()) throw EUninstallInfError("it names no product (ProgramName of [General])");
    return plan;
}

}  // namespace sx
