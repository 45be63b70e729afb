/*
 * Turns uninstall INF text into a TUninstallPlan. The text is rejected first for size or a NUL
 * byte, then split into trimmed lines while the current section is tracked. [Files] and [Folders]
 * lines are kept whole; lines of [General], [Registry] and [UninstallKey] are split at the first
 * "=". A missing ProgramName is checked only after the last line.
 */
#include "install/ovUninstInf.h"

#include "base/StringList.h"
#include "install/ovINFFiles.h"

namespace sx {

namespace {

// The value of a profile entry: one pair of enclosing double quotes is
// dropped, as the profile functions do when they read it.
std::string Unquote(const std::string& value) {
    // A lone quote character stays as it is, because both ends must be quotes and the value must
    // be at least two characters long.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

struct TEntry {
    std::string key;
    std::string value;
};

// The split is at the first "=", so a key cannot hold "=" but a value can:
// "HKEY_CURRENT_USER\Software\X=a=b" gives value "a=b". section is used only in the message.
TEntry SplitEntry(const std::string& line, const std::string& section) {
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        throw EUninstallInfError("the line \"" + line + "\" of [" + section + "] has no \"=\"");
    return TEntry{TrimText(line.substr(0, equals)), Unquote(TrimText(line.substr(equals + 1)))};
}

// With no backslash, substr with npos takes the whole key as root and leaves key empty. A quoted
// "*" unquotes to "*" and so also means the whole key; an empty value names the default value.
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

TUninstallPlan ParseUninstallInf(const std::string& text) {
    // Both checks run on the raw text, before any splitting work is done.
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
            // Lower-casing makes the section names match without regard to case. Lines of a
            // repeated section are appended to the same plan vectors. "[]" gives an empty name,
            // whose lines are ignored.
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
            // Unknown keys of [General] are ignored, and a repeated key overwrites the earlier
            // value.
            TEntry entry = SplitEntry(line, "General");
            if (SameText(entry.key, "ProgramName")) plan.programName = entry.value;
            else if (SameText(entry.key, "AfterUninstall")) plan.afterUninstall = entry.value;
            else if (SameText(entry.key, "AfterUninstallParamString")) plan.afterUninstallParams = entry.value;
            else if (SameText(entry.key, kInfEncodingKey)) plan.encoding = entry.value;
        } else if (section == "registry") {
            plan.registry.push_back(RegistryRemoval(SplitEntry(line, "Registry")));
        } else if (section == "uninstallkey") {
            // Only the key path is kept; the value after "=" is not used.
            plan.uninstallKeys.push_back(SplitEntry(line, "UninstallKey").key);
        }
    }
    if (plan.programName.empty()) throw EUninstallInfError("it names no product (ProgramName of [General])");
    return plan;
}

}  // namespace sx
