/*
 * Reads a setup project file, an INI-like text of named sections, into a TProject: header fields,
 * texts, folders, the list of source files with their target folders, version information and
 * warnings. Parse first splits the file into sections of key/value entries and rejects malformed,
 * unknown or repeated ones. Reader::Read then runs one reader per section in a fixed order,
 * because later sections refer to what earlier ones stored. Any error leaves as an EProjectError
 * naming file, line and key. ParseDateTime and FormatDateTime convert between text dates and day
 * counts from 1899-12-30 with the time as a day fraction.
 */
#include "tools/sxpack/Project.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/TextEncoding.h"

namespace sx::pack {

namespace stdfs = std::filesystem;

// Key names of the 22 text slots, indexed as stored in project_.texts; slot 1 is the required
// ProductName and slot 20 the licence text. A null slot has no role name and is read as "Text"
// plus its index, for example "Text7".
const char* const kTextRoles[22] = {
    "SetupName",      "ProductName",          "WelcomeCaption", "WelcomeText",     "ProgressMessage",
    "BrowseCaption",  "BrowsePrompt",         nullptr,          "BrowseCancelQuestion", "PasswordCaption",
    "PasswordPrompt", "WrongPassword",        "YesButton",      "NoButton",        "CancelButton",
    "OKButton",       nullptr,                nullptr,          nullptr,           nullptr,
    "LicenseText",    "NumberedFolderFormat",
};

namespace {

// Texts a project need not give.
const char* const kTextDefaults[22] = {
    "",  // SetupName: ProductName + " Setup"
    "",
    "Welcome",
    "",
    "Please wait while the files are being extracted...",
    "Choose Folder",
    "Choose the folder to install <ProductName> into:",
    "",
    "Do you want to cancel the setup of <ProductName>?",
    "Password",
    "Enter the password of this setup:",
    "The password is not correct. Please try again.",
    "&Yes",
    "&No",
    "Cancel",
    "OK",
    "", "", "", "",
    "",
    "Setup%d",
};

// Strips only spaces, tabs, CR and LF from both ends; a string made only of those becomes empty.
std::string Trim(const std::string& text) {
    const char* space = " \t\r\n";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// One line of a section; line is its 1-based number in the project file, used in every error
// message.
struct Entry {
    std::string key;    // empty for a line without "="
    std::string value;  // the whole line for a line without "="
    int line = 0;
};

// A section under its lower-cased name; line is where its header stands, used for errors about the
// section as a whole.
struct Section {
    std::string name;
    int line = 0;
    std::vector<Entry> entries;
};

// Accepts four spellings for each value after lower-casing; result is untouched and false returned
// for anything else, so the caller can report it.
bool ParseBool(const std::string& value, bool& result) {
    const std::string v = LowerCase(value);
    if (v == "1" || v == "yes" || v == "true" || v == "on") return result = true, true;
    if (v == "0" || v == "no" || v == "false" || v == "off") return result = false, true;
    return false;
}

// "**" also counts as a wildcard here, so callers test for "**" before they test this.
bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// '*' any run of characters, '?' one character (one byte of an 8-bit name,
// one whole sequence of a UTF-8 one); a leading '.' of a name is matched
// only by a '.' of the pattern.
bool WildcardMatch(const std::string& pattern, const std::string& name, bool utf8) {
    // A hidden name such as ".cache" is matched by ".*" but not by "*" or "?cache".
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    // star and mark remember the last '*' and the name position it was tried from, so a failed
    // match can backtrack and let that star take one more character.
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '?') {
            char32_t ignored;
            ++p;
            // DecodeUtf8 gives the length of the sequence at n; the max with 1 makes sure at least
            // one byte is consumed, so the loop always advances.
            n += utf8 ? std::max<size_t>(1, DecodeUtf8(name, n, ignored)) : 1;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // A star first matches nothing. Trace for "*.txt" against "a.txt": 'a' fails against
            // '.', so the star takes 'a' and matching resumes at '.'.
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // Backtrack: retry the text just after the star with the star swallowing one more name
            // character.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match the empty rest; any other pattern left over means the name ended too
    // early.
    return p == pattern.size();
}

// Splits on both '/' and '\\' and drops empty elements, so "a//b\\c" gives a, b, c and a leading
// slash vanishes; ReadFiles therefore tests the original pattern for an absolute path.
std::vector<std::string> SplitElements(const std::string& path) {
    std::vector<std::string> elements;
    std::string current;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) elements.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) elements.push_back(current);
    return elements;
}

// The entries of a folder, sorted by name so the output is reproducible.
std::vector<stdfs::directory_entry> SortedEntries(const stdfs::path& folder) {
    std::vector<stdfs::directory_entry> entries;
    std::error_code error;
    // A listing error stops the loop and keeps what was read so far; an unreadable folder gives an
    // empty list rather than an exception.
    for (stdfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    // Ordered by the byte order of the names, so the files of a pattern always come out in the
    // same order.
    std::sort(entries.begin(), entries.end(), [](const stdfs::directory_entry& a, const stdfs::directory_entry& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    return entries;
}

// Collects the regular files that match elements[index..] below folder;
// each result is the path relative to the starting folder.
void Expand(const stdfs::path& folder, const std::string& relative, const std::vector<std::string>& elements,
            size_t index, bool utf8, std::vector<std::string>& found) {
    // elements[index] is the element to match in folder; relative grows by one name per level and
    // becomes the result path, joined with '/'.
    const std::string& element = elements[index];
    const bool lastElement = index + 1 == elements.size();
    auto join = [&](const std::string& name) { return relative.empty() ? name : relative + "/" + name; };
    // "**" matches zero or more folder levels.
    if (element == "**") {
        if (lastElement) {
            // "dir/**" means every file below dir.
            for (const auto& entry : SortedEntries(folder)) {
                const std::string name = entry.path().filename().string();
                // Names starting with '.' are skipped at every level, the same rule WildcardMatch
                // applies.
                if (name[0] == '.') continue;
                if (entry.is_directory()) Expand(entry.path(), join(name), elements, index, utf8, found);
                else if (entry.is_regular_file()) found.push_back(join(name));
            }
            return;
        }
        // Zero levels: try the rest of the pattern in this same folder.
        Expand(folder, relative, elements, index + 1, utf8, found);
        // One more level: descend into each visible subfolder keeping index, so "**" can go on
        // absorbing levels.
        for (const auto& entry : SortedEntries(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && name[0] != '.') Expand(entry.path(), join(name), elements, index, utf8, found);
        }
        return;
    }
    // A plain element is looked up directly instead of through a listing, so an exact name is
    // found even if it starts with '.'.
    if (!HasWildcard(element)) {
        const stdfs::path next = folder / element;
        if (lastElement) {
            if (stdfs::is_regular_file(next)) found.push_back(join(element));
        } else if (stdfs::is_directory(next)) {
            Expand(next, join(element), elements, index + 1, utf8, found);
        }
        return;
    }
    // A wildcard element is matched against every entry; on the last element only regular files
    // count, before it only folders.
    for (const auto& entry : SortedEntries(folder)) {
        const std::string name = entry.path().filename().string();
        if (!WildcardMatch(element, name, utf8)) continue;
        if (lastElement && entry.is_regular_file()) found.push_back(join(name));
        if (!lastElement && entry.is_directory()) Expand(entry.path(), join(name), elements, index + 1, utf8, found);
    }
}

// Reads the whole file as raw bytes, without any line-ending translation.
std::string ReadTextFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the project being built and the cross-section state; Read must be called once, as it moves
// project_ out.
class Reader {
public:
    explicit Reader(const std::string& fileName) {
        project_.fileName = fileName;
        // A project named without a folder ("my.sxp") lies in the current one.
        const stdfs::path folder = stdfs::path(fileName).parent_path();
        // The folder becomes the base for every relative path in the project, through HostPath and
        // ReadFiles.
        project_.folder = folder.empty() ? std::string(".") : folder.string();
    }

    // Order matters: Encoding decides UTF-8 checks, [Setup] fixes the password and library flags
    // that [Options] checks, texts give the ProductName used by [Version], folders must exist
    // before [Files] and [Uninstall], and the file list must exist before SetupInf is looked up.
    TProject Read() {
        Parse();
        ReadEncoding();
        ReadSetup();
        ReadOptions();
        ReadTexts();
        ReadFolders();
        ReadFiles();
        ReadUninstall();
        ReadLists();
        ReadCache();
        ReadVersion();
        ResolveSetupReferences();
        CheckOptions();
        CheckComponentList();
        return std::move(project_);
    }

private:
    [[noreturn]] void Fail(int line, const std::string& key, const std::string& message) const {
        throw EProjectError(project_.fileName, line, key, message);
    }

    // Builds sections_ from the file, one Entry per line that holds data; the values are
    // interpreted later.
    void Parse() {
        std::ifstream in(project_.fileName, std::ios::binary);
        if (!in) Fail(0, "", "cannot open the project file");
        // Section names are compared after lower-casing and trimming, so "[ Setup ]" is accepted
        // as [setup].
        static const std::set<std::string> known = {"setup",  "options",   "texts",      "folders",
                                                    "files",  "uninstall", "cache",      "components",
                                                    "version", "removeproducts"};
        std::string raw;
        int number = 0;
        Section* current = nullptr;
        while (std::getline(in, raw)) {
            ++number;
            // Drops the UTF-8 byte order mark at the very start of the file, so it does not end up
            // in the first line's text.
            if (number == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
            const std::string line = Trim(raw);
            // Blank lines and lines starting with ';' or '#' are skipped in every section,
            // including the raw-line ones.
            if (line.empty() || line[0] == ';' || line[0] == '#') continue;
            if (line[0] == '[') {
                if (line.back() != ']') Fail(number, "", "a section header must end with ']'");
                const std::string name = LowerCase(Trim(line.substr(1, line.size() - 2)));
                if (!known.count(name)) Fail(number, "", "unknown section [" + line.substr(1, line.size() - 2) + "]");
                if (sections_.count(name)) Fail(number, "", "section [" + name + "] appears twice");
                // current points into the std::map; later insertions do not move existing nodes,
                // so the pointer stays valid.
                sections_[name] = Section{name, number, {}};
                current = &sections_[name];
                continue;
            }
            if (!current) Fail(number, "", "a line outside any section");
            const size_t equals = line.find('=');
            // These two sections hold plain lines, kept whole (trimmed) with an empty key, even
            // when they contain '='.
            if (current->name == "removeproducts" || current->name == "components") {
                current->entries.push_back(Entry{"", line, number});
                continue;
            }
            if (equals == std::string::npos) Fail(number, line, "expected KEY=VALUE");
            Entry entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), number};
            if (entry.key.empty()) Fail(number, "", "a key is missing before '='");
            // [Files] may repeat a pattern and [Folders] checks its own duplicates, so the check
            // here covers only the other sections.
            if (current->name != "files" && current->name != "folders") {
                for (const Entry& other : current->entries)
                    if (SameText(other.key, entry.key))
                        Fail(number, entry.key, "given twice (first on line " + std::to_string(other.line) + ")");
            }
            current->entries.push_back(entry);
        }
    }

    // False unless ReadEncoding saw Encoding=utf-8 or utf8.
    bool Utf8() const { return project_.encoding == TTextEncoding::Utf8; }

    // Encoding= decides how every other value is read, so it comes first;
    // a UTF-8 project must be UTF-8 throughout, comments included.
    void ReadEncoding() {
        // The value is compared lower-cased, and "ansi" leaves the encoding as it is; a repeated
        // Encoding key was already rejected by Parse.
        const Section* s = Get("setup");
        if (!s) return;
        for (const Entry& e : s->entries) {
            if (!SameText(e.key, "Encoding")) continue;
            const std::string v = LowerCase(e.value);
            if (v == "utf-8" || v == "utf8") project_.encoding = TTextEncoding::Utf8;
            else if (v != "ansi") Fail(e.line, e.key, "expected ansi or utf-8");
        }
        // The whole raw project file is checked, comments and unknown bytes included, and not just
        // the parsed values.
        if (Utf8()) CheckUtf8(project_.fileName, ReadTextFile(project_.fileName));
    }

    // "FILE:LINE: not valid UTF-8 ..." for the first ill-formed byte.
    static void CheckUtf8(const std::string& file, const std::string& text) {
        // Reports only the first bad byte, with the line and column from PositionOf and the byte
        // in hex.
        const size_t bad = FindInvalidUtf8(text);
        if (bad == std::string::npos) return;
        const TTextPosition at = PositionOf(text, bad);
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
        throw EProjectError(file, static_cast<int>(at.line), "",
                            "not valid UTF-8 (byte " + std::string(byte) + " at column " +
                                std::to_string(at.column) + "); Encoding=utf-8 needs UTF-8 text");
    }

    // A text file that goes into the package: in a UTF-8 project it must be
    // UTF-8, and a byte order mark is dropped.
    std::string ReadPackageText(const std::string& path) const {
        // Files of an ANSI project are passed through untouched; only UTF-8 projects are validated
        // and have the mark removed.
        std::string text = ReadTextFile(path);
        if (!Utf8()) return text;
        CheckUtf8(path, text);
        return std::string(WithoutUtf8Bom(text));
    }

    // name must already be lower-case, as Parse stores it; a missing section gives nullptr.
    const Section* Get(const std::string& name) const {
        auto it = sections_.find(name);
        return it == sections_.end() ? nullptr : &it->second;
    }

    // Reads the keys of a section through handlers; any other key fails.
    template <typename Handlers>
    void ForKeys(const std::string& section, const Handlers& handlers) {
        // A missing section is not an error; each entry goes to the first handler whose key
        // matches by SameText.
        const Section* s = Get(section);
        if (!s) return;
        for (const Entry& entry : s->entries) {
            bool handled = false;
            for (const auto& [key, handler] : handlers)
                if (SameText(key, entry.key)) {
                    handler(entry);
                    handled = true;
                    break;
                }
            if (!handled) Fail(entry.line, entry.key, "unknown key in [" + section + "]");
        }
    }

    // Accepts either separator. Example: "..\\lib\\a.dll" in project folder "proj" becomes
    // "proj/../lib/a.dll" and, after normalising, "lib/a.dll".
    std::string HostPath(const std::string& value) const {
        std::string path = value;
        std::replace(path.begin(), path.end(), '\\', '/');
        stdfs::path p(path);
        if (p.is_relative()) p = stdfs::path(project_.folder) / p;
        return p.lexically_normal().string();
    }

    // Gives the normalised path, and fails with that path in the message when it is not a regular
    // file.
    std::string ExistingFile(const Entry& entry) const {
        if (entry.value.empty()) Fail(entry.line, entry.key, "a file name is missing");
        const std::string path = HostPath(entry.value);
        if (!stdfs::is_regular_file(path)) Fail(entry.line, entry.key, "file not found: " + path);
        return path;
    }

    // Measures the value's size in bytes; the default of 65535 bytes matches the 16-bit lengths
    // checked elsewhere in the header.
    void CheckLength(const Entry& entry, size_t max = 0xFFFF) const {
        if (entry.value.size() > max)
            Fail(entry.line, entry.key, "longer than " + std::to_string(max) + " characters");
    }

    using Handler = std::function<void(const Entry&)>;
    using Handlers = std::vector<std::pair<std::string, Handler>>;

    // The handler keeps a reference to target, so target must outlive the handler; here that is
    // always a field of *project_.header or project_.version.
    Handler Text(std::string& target) {
        return [this, &target](const Entry& e) {
            CheckLength(e);
            target = e.value;
        };
    }

    // TempFolder and SetupInf are only remembered here, because [Folders] and [Files] have not
    // been read yet; ResolveSetupReferences resolves them.
    void ReadSetup() {
        TSXHeaderSL& h = *project_.header;
        ForKeys("setup", Handlers{
            {"Encoding", [](const Entry&) {}},  // read first, by ReadEncoding
            {"Stub", [this](const Entry& e) { project_.stub = ExistingFile(e); }},
            {"Icon", [this](const Entry& e) { project_.icon = ExistingFile(e); }},
            {"Password", [this](const Entry& e) {
                 // 1 to 127 bytes; an empty Password= is an error rather than "no password".
                 if (e.value.empty() || e.value.size() > 127)
                     Fail(e.line, e.key, "a password must have 1 to 127 characters");
                 project_.password = e.value;
             }},
            {"DefaultFolder", Text(h.DefaultFolder)},
            {"Command", Text(h.Command)},
            {"CommandParams", Text(h.CommandParams)},
            {"TempFolder", [this](const Entry& e) { tempFolder_ = e; }},
            {"SetupInf", [this](const Entry& e) { setupInf_ = e; }},
            {"FileTime", [this, &h](const Entry& e) {
                 // A valid FileTime also turns on StampFileTimes, so giving the key is enough to
                 // use it.
                 if (!ParseDateTime(e.value, h.FileTime))
                     Fail(e.line, e.key, "expected a date as YYYY-MM-DD or YYYY-MM-DD HH:MM:SS");
                 h.StampFileTimes = 1;
             }},
            {"DialogsLibrary", [this](const Entry& e) { project_.dialogsLibrary = ExistingFile(e); }},
            {"ClientLibrary", [this](const Entry& e) { project_.clientLibrary = ExistingFile(e); }},
            {"Uninstaller", [this](const Entry& e) {
                 // "none" (compared by SameText) disables the uninstaller; any other value must
                 // name an existing file.
                 project_.noUninstaller = SameText(e.value, "none");
                 if (!project_.noUninstaller) project_.uninstaller = ExistingFile(e);
             }},
            {"ComponentList", [this, &h](const Entry& e) {
                 // The path is kept for CheckComponentList, which reports lines of this file
                 // rather than of the project.
                 componentListFile_ = ExistingFile(e);
                 h.ComponentList.SetText(ReadPackageText(componentListFile_));
                 // Both the line count and each line's length must fit 16 bits.
                 if (h.ComponentList.Count() > 0xFFFF) Fail(e.line, e.key, "more than 65535 lines");
                 for (int i = 0; i < h.ComponentList.Count(); ++i)
                     if (h.ComponentList[i].size() > 0xFFFF) Fail(e.line, e.key, "a line is longer than 65535");
             }},
            {"Compression", [this](const Entry& e) {
                 const std::string v = LowerCase(e.value);
                 if (v == "auto") project_.compression = TCompression::Auto;
                 else if (v == "zlib") project_.compression = TCompression::Zlib;
                 else if (v == "none") project_.compression = TCompression::None;
                 else Fail(e.line, e.key, "expected auto, zlib or none");
             }},
            {"Level", [this](const Entry& e) {
                 // At most two digits, so stoi never sees signs, spaces or overflowing input; a
                 // non-number becomes 0 and goes to the range check.
                 const bool digits = !e.value.empty() && e.value.size() <= 2 &&
                                     e.value.find_first_not_of("0123456789") == std::string::npos;
                 const int level = digits ? std::stoi(e.value) : 0;
                 if (level < kMinLevel || level > kMaxLevel)
                     Fail(e.line, e.key, "expected a number from 1 (fastest) to 12 (smallest)");
                 project_.level = level;
             }},
        });
        // Applied only after all keys are read; with no Password= the header keeps whatever
        // password state it starts with.
        if (!project_.password.empty()) h.SetPassword(project_.password);
    }

    // The three flags that follow from [Setup] are set before the handlers run, so [Options] can
    // only restate them.
    void ReadOptions() {
        TSXHeaderSL& h = *project_.header;
        // Must run after ReadSetup, which fills the password and library fields tested here.
        if (!project_.password.empty()) h.Flags1 |= kFlag1PasswordProtected;
        if (!project_.dialogsLibrary.empty()) h.Flags1 |= kFlag1DialogsLibrary;
        if (!project_.clientLibrary.empty()) h.Flags2 |= kFlag2ClientLibrary;
        Handlers handlers;
        for (const TFlagName& flag : kFlagNames) {
            // The flag is captured by value, so each handler keeps its own copy of name, byte and
            // mask.
            handlers.push_back({flag.name, [this, &h, flag](const Entry& e) {
                                    bool on = false;
                                    if (!ParseBool(e.value, on)) Fail(e.line, e.key, "expected yes or no");
                                    uint8_t& bits = flag.byte == 0 ? h.Flags1 : h.Flags2;
                                    // PasswordProtected and the two library flags are derived: an
                                    // entry for them must agree with the flag already set, or it
                                    // fails.
                                    const bool derived = flag.mask == kFlag1PasswordProtected && flag.byte == 0;
                                    const bool library = (flag.byte == 0 && flag.mask == kFlag1DialogsLibrary) ||
                                                         (flag.byte == 1 && flag.mask == kFlag2ClientLibrary);
                                    // A restated derived flag returns before optionLines_ is
                                    // written, so CheckOptions never looks at it.
                                    if (derived || library) {
                                        if (on != ((bits & flag.mask) != 0))
                                            Fail(e.line, e.key,
                                                 derived ? "follows from Password= in [Setup]"
                                                         : "follows from the library key of the same name in [Setup]");
                                        return;
                                    }
                                    if (on) bits |= flag.mask;
                                    else bits &= static_cast<uint8_t>(~flag.mask);
                                    // Remembers the line of each option actually set, for
                                    // CheckOptions' messages.
                                    optionLines_[flag.name] = e.line;
                                }});
        }
        ForKeys("options", handlers);
    }

    // Builds all 22 texts: given values, file contents, defaults, then placeholder replacement;
    // the result must fit 65535 bytes.
    void ReadTexts() {
        std::string lines[22];
        bool given[22] = {};
        std::string licenseFile;
        int licenseLine = 0;
        Handlers handlers;
        for (int i = 0; i < 22; ++i) {
            // Each slot gets a handler by role name, or "TextN" for a slot without one.
            const std::string key = kTextRoles[i] ? kTextRoles[i] : "Text" + std::to_string(i);
            handlers.push_back({key, [this, &lines, &given, i](const Entry& e) {
                                    CheckLength(e);
                                    lines[i] = e.value;
                                    given[i] = true;
                                }});
        }
        handlers.push_back({"LicenseFile", [&](const Entry& e) {
                                licenseFile = ExistingFile(e);
                                licenseLine = e.line;
                            }});
        ForKeys("texts", handlers);
        if (!given[1] || lines[1].empty()) Fail(Get("texts") ? Get("texts")->line : 0, "ProductName", "is required");
        if (!licenseFile.empty()) {
            // The file and an explicit LicenseText (slot 20) exclude each other.
            if (given[20]) Fail(licenseLine, "LicenseFile", "give either LicenseText or LicenseFile");
            // Line breaks of the file become the two characters "\n".
            std::string text = ReadPackageText(licenseFile), converted;
            // CR LF, a lone CR and a lone LF each become the two characters backslash and n.
            // Example: "a\r\nb\n\n" becomes "a\\nb\\n\\n" before trailing ones are trimmed.
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r') {
                    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                    converted += "\\n";
                } else if (text[i] == '\n') {
                    converted += "\\n";
                } else {
                    converted += text[i];
                }
            }
            // Trailing line breaks are removed, so the example above ends as "a\\nb".
            while (converted.size() >= 2 && converted.compare(converted.size() - 2, 2, "\\n") == 0)
                converted.resize(converted.size() - 2);
            lines[20] = converted;
        }
        for (int i = 0; i < 22; ++i) {
            // Slot 20 is left out here: it keeps the licence text or stays empty, even though its
            // default is also empty.
            if (!given[i] && i != 20) lines[i] = kTextDefaults[i];
            project_.texts.Add(lines[i]);
        }
        // The default SetupName is built from ProductName. Example: "Foo" gives "Foo Setup".
        if (!given[0]) project_.texts.Put(0, lines[1] + " Setup");
        // The setup program replaces <ProductName> and <SetupName> in the
        // welcome caption and text only; every other text gets them here.
        for (int i = 0; i < 22; ++i) {
            // Slots 2 and 3 keep their placeholders, which the setup program fills in itself.
            if (i == 2 || i == 3) continue;
            std::string text = ReplaceAll(project_.texts[i], "<ProductName>", project_.texts[1]);
            project_.texts.Put(i, ReplaceAll(text, "<SetupName>", project_.texts[0]));
        }
        // Texts() is the joined list, so separators count against the limit too.
        if (project_.texts.Text().size() > 0xFFFF)
            Fail(Get("texts") ? Get("texts")->line : 0, "", "the texts together are longer than 65535 bytes");
    }

    // Folder keys compare lower-cased, and each gets the header index returned by Folders.Add.
    void ReadFolders() {
        const Section* s = Get("folders");
        if (!s) return;
        for (const Entry& e : s->entries) {
            // "Target" is reserved: FolderRef maps it to -1.
            if (SameText(e.key, "Target")) Fail(e.line, e.key, "\"Target\" is the chosen target folder; use another name");
            if (folderIndex_.count(LowerCase(e.key))) Fail(e.line, e.key, "folder name given twice");
            if (e.value.empty()) Fail(e.line, e.key, "a folder path is missing");
            CheckLength(e);
            folderIndex_[LowerCase(e.key)] = project_.header->Folders.Add(e.value);
            folderNames_.push_back(e.key);
        }
    }

    // -1 for "Target", else the index of a folder of [Folders].
    int32_t FolderRef(const Entry& e, const std::string& name) const {
        // Folder names are matched lower-cased; an unknown name fails at the entry's line.
        if (SameText(name, "Target")) return -1;
        auto it = folderIndex_.find(LowerCase(name));
        if (it == folderIndex_.end()) Fail(e.line, e.key, "unknown folder \"" + name + "\" (not in [Folders])");
        return it->second;
    }

    // Each entry is PATTERN=FOLDER. The pattern is expanded on disk, and every match becomes a
    // TSourceFile with its own target folder index.
    void ReadFiles() {
        const Section* s = Get("files");
        if (!s) return;
        // Catches two files going to the same place, by folder index and lower-cased name, across
        // all entries.
        std::map<std::pair<int32_t, std::string>, int> targets;  // (folder, lower-case name) -> line
        // Subfolder paths already added to the header, so two patterns that share a subfolder
        // reuse its index.
        std::map<std::pair<int32_t, std::string>, int32_t> subFolders;
        for (const Entry& e : s->entries) {
            // An empty value means the chosen target folder.
            const int32_t folder = FolderRef(e, e.value.empty() ? "Target" : e.value);
            const std::vector<std::string> elements = SplitElements(e.key);
            if (elements.empty()) Fail(e.line, e.key, "an empty file pattern");
            // The fixed part of the pattern, before the first wildcard element.
            std::string pattern = e.key;
            std::replace(pattern.begin(), pattern.end(), '\\', '/');
            size_t fixed = 0;
            while (fixed + 1 < elements.size() && !HasWildcard(elements[fixed]) && elements[fixed] != "**") ++fixed;
            // An absolute pattern starts at the root; a relative one at the project folder.
            stdfs::path base = stdfs::path(pattern).is_absolute() ? stdfs::path("/") : stdfs::path(project_.folder);
            for (size_t i = 0; i < fixed; ++i) base /= elements[i];
            std::vector<std::string> rest(elements.begin() + static_cast<long>(fixed), elements.end());
            std::vector<std::string> found;
            // A missing base folder leaves found empty, which is reported below as not found.
            if (stdfs::is_directory(base)) Expand(base, "", rest, 0, Utf8(), found);
            if (found.empty())
                Fail(e.line, e.key, HasWildcard(e.key) ? "the pattern matches no file" : "file not found: " +
                                                                                           (base / rest[0]).string());
            for (const std::string& relative : found) {
                // The matched path is split into the file name and its subfolder below base, with
                // Windows separators for the header.
                const size_t slash = relative.rfind('/');
                const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
                std::string sub = slash == std::string::npos ? "" : relative.substr(0, slash);
                std::replace(sub.begin(), sub.end(), '/', '\\');
                int32_t index = folder;
                if (!sub.empty()) {
                    // Subfolders get new header folders derived from a [Folders] entry, which the
                    // target folder (-1) cannot provide.
                    if (folder < 0)
                        Fail(e.line, e.key, "files in subfolders need a folder of [Folders], not the target folder");
                    auto key = std::make_pair(folder, sub);
                    auto it = subFolders.find(key);
                    // A new subfolder is appended to Folders as "PARENT\\sub", and its parent is
                    // recorded so [Uninstall] can let it inherit the parent's setting.
                    if (it == subFolders.end()) {
                        const std::string path = project_.header->Folders[folder] + "\\" + sub;
                        if (path.size() > 0xFFFF) Fail(e.line, e.key, "folder path too long");
                        index = project_.header->Folders.Add(path);
                        subFolders[key] = index;
                        parentFolder_[index] = folder;
                    } else {
                        index = it->second;
                    }
                }
                // Checks the single name only; subfolder names are checked only through the total
                // path length.
                if (!IsSafeFileName(name) || name.size() > 0xFFFF)
                    Fail(e.line, e.key, "unusable file name \"" + name + "\"");
                if (Utf8() && !IsValidUtf8(relative))
                    Fail(e.line, e.key, "\"" + RepairUtf8(relative) + "\" is not a UTF-8 name (Encoding=utf-8)");
                // Lower-casing makes "A.txt" and "a.txt" collide in the same folder.
                auto target = std::make_pair(index, LowerCase(name));
                if (targets.count(target))
                    Fail(e.line, e.key, "\"" + relative + "\" goes to the same place as a file of line " +
                                            std::to_string(targets[target]));
                targets[target] = e.line;
                const stdfs::path source = base / relative;
                std::error_code error;
                const auto size = stdfs::file_size(source, error);
                if (error) Fail(e.line, e.key, "cannot read " + source.string());
                // Sizes above 2147483647 bytes fail, so sizes fit the 32-bit fields of the
                // package.
                if (size > 0x7FFFFFFFu) Fail(e.line, e.key, source.string() + " is larger than 2 GB");
                project_.files.push_back(TSourceFile{source.string(), name, index});
            }
        }
        // The limit counts every matched file after expansion, not the entries; it keeps file
        // indexes within 16 bits.
        if (project_.files.size() > 0x7FFF)
            Fail(s->line, "",
                 std::to_string(project_.files.size()) + " files; a setup package holds at most 32767 files");
    }

    // Folders= takes a comma list of [Folders] names or Target; the other keys are plain texts.
    void ReadUninstall() {
        TSXHeaderSL& h = *project_.header;
        ForKeys("uninstall", Handlers{
            {"Folders", [this, &h](const Entry& e) {
                 // Splits on commas; empty items such as in "A,,B" are skipped.
                 std::stringstream list(e.value);
                 std::string name;
                 while (std::getline(list, name, ',')) {
                     name = Trim(name);
                     if (name.empty()) continue;
                     const int32_t index = FolderRef(e, name);
                     recorded_.insert(index);
                     // Target uses bit 31; folder n uses bit n modulo 32, so folders 0 and 32
                     // share bit 0.
                     h.UninstallFolderMask |= 1u << ((index < 0 ? 31 : index) % 32);
                 }
                 // Folders made for subfolders follow their parent; the mask
                 // has one bit per index modulo 32, so two folders that share a
                 // bit must agree.
                 std::map<int, std::pair<int32_t, bool>> bits;
                 auto folderName = [&h](int32_t i) { return i < 0 ? std::string("Target") : h.Folders[i]; };
                 // A listed Target claims bit 31, so a folder of index 31, 63 and so on must agree
                 // with it.
                 if (recorded_.count(-1)) bits[31] = {-1, true};
                 for (int32_t i = 0; i < h.Folders.Count(); ++i) {
                     // Each header folder, subfolders included, follows the setting of the
                     // [Folders] entry it was derived from, found by walking up parentFolder_.
                     int32_t root = i;
                     while (parentFolder_.count(root)) root = parentFolder_[root];
                     const bool on = recorded_.count(root) > 0;
                     if (on) h.UninstallFolderMask |= 1u << (i % 32);
                     auto it = bits.find(i % 32);
                     // Two folders mapped to one bit must both be on or both off. Example: with 33
                     // folders and only folder 0 listed, folder 32 shares bit 0 and is off, so
                     // this fails.
                     if (it != bits.end() && it->second.second != on)
                         Fail(e.line, e.key, "folders \"" + folderName(it->second.first) + "\" and \"" + folderName(i) +
                                                 "\" share uninstall bit " + std::to_string(i % 32) +
                                                 " (index modulo 32) but only one of them is listed");
                     bits[i % 32] = {i, on};
                 }
             }},
            {"Folder", Text(h.UninstallFolder)},
            {"Icon", Text(h.UninstallIcon)},
            {"AfterUninstall", Text(h.AfterUninstall)},
            {"AfterUninstallParams", Text(h.AfterUninstallParamString)},
        });
    }

    // Each kept line is added as it is, for the two raw-line sections.
    void ReadLists() {
        TSXHeaderSL& h = *project_.header;
        for (const char* name : {"removeproducts", "components"}) {
            const Section* s = Get(name);
            if (!s) continue;
            // The section name picks which header list the lines go to.
            TStringList& list = std::string(name) == "components" ? h.Components : h.RemoveProducts;
            for (const Entry& e : s->entries) {
                CheckLength(e);
                list.Add(e.value);
            }
            if (list.Count() > 0xFFFF) Fail(s->line, "", "more than 65535 lines");
        }
    }

    // Giving [Cache] at all turns on CacheSetup, and then both keys are required.
    void ReadCache() {
        TSXHeaderSL& h = *project_.header;
        const Section* s = Get("cache");
        if (!s) return;
        ForKeys("cache", Handlers{{"Path", Text(h.CachePath)}, {"Key", Text(h.CacheKey)}});
        // An empty [Cache] also fails here.
        if (h.CachePath.empty() || h.CacheKey.empty()) Fail(s->line, "", "[Cache] needs both Path and Key");
        h.CacheSetup = 1;
    }

    // Version= is required once the section exists; ProductName comes from the texts, so this must
    // follow ReadTexts.
    void ReadVersion() {
        const Section* s = Get("version");
        if (!s) return;
        TVersionInfo& v = project_.version;
        bool hasNumber = false;
        ForKeys("version", Handlers{
            {"Version", [&](const Entry& e) {
                 if (!ParseVersion(e.value, v.version))
                     Fail(e.line, e.key, "expected one to four numbers 0..65535 separated by dots");
                 hasNumber = true;
             }},
            {"Company", Text(v.companyName)},
            {"Description", Text(v.description)},
            {"Copyright", Text(v.copyright)},
            {"OriginalFileName", Text(v.originalFileName)},
        });
        if (!hasNumber) Fail(s->line, "Version", "[Version] needs Version=");
        // The version resource's product name always repeats the resolved ProductName.
        v.productName = project_.texts[1];
        v.utf8 = Utf8();
        project_.hasVersion = true;
    }

    // Turns the remembered TempFolder and SetupInf entries into 16-bit header indexes, now that
    // folders and files are known.
    void ResolveSetupReferences() {
        TSXHeaderSL& h = *project_.header;
        // line is 0 only for an Entry that was never set, which shows the key was absent.
        if (tempFolder_.line) h.TempFolderIndex = static_cast<int16_t>(TempFolderRef());
        if (setupInf_.line) {
            int found = -1;
            // SetupInf is compared with each file's target name, not its source path, and must
            // match exactly one file.
            for (size_t i = 0; i < project_.files.size(); ++i)
                if (SameText(project_.files[i].name, setupInf_.value)) {
                    if (found >= 0)
                        Fail(setupInf_.line, setupInf_.key, "more than one packed file is called " + setupInf_.value);
                    found = static_cast<int>(i);
                }
            if (found < 0) Fail(setupInf_.line, setupInf_.key, "no packed file is called " + setupInf_.value);
            h.SetupInfIndex = static_cast<int16_t>(found);
        }
    }

    // Only a real [Folders] entry whose index fits 16 bits passes; Target gives -1 and is refused.
    int32_t TempFolderRef() const {
        const int32_t index = FolderRef(tempFolder_, tempFolder_.value);
        if (index < 0 || index > 0x7FFF) Fail(tempFolder_.line, tempFolder_.key, "must name a folder of [Folders]");
        return index;
    }

    // Checks only options written in [Options]; an option left at its default is not checked here.
    void CheckOptions() {
        const TSXHeaderSL& h = *project_.header;
        // ok is the rule the option needs; the error points at the option's own line.
        auto need = [&](const char* flag, bool ok, const std::string& what) {
            auto it = optionLines_.find(flag);
            if (it != optionLines_.end() && !ok) Fail(it->second, flag, "needs " + what);
        };
        need("RunAfterExtract", !(h.Flags1 & kFlag1RunAfterExtract) || !h.Command.empty(), "Command= in [Setup]");
        need("UseDefaultFolder", !(h.Flags1 & kFlag1UseDefaultFolder) || !h.DefaultFolder.empty(),
             "DefaultFolder= in [Setup]");
        need("DeleteTempFolder", !(h.Flags1 & kFlag1DeleteTempFolder) || h.TempFolderIndex >= 0,
             "TempFolder= in [Setup]");
        need("WriteUninstall", !(h.Flags2 & kFlag2WriteUninstall) || !h.UninstallFolder.empty(),
             "Folder= in [Uninstall]");
    }

    // A package downloaded from WebAddress is installed by an elevated
    // process: without WebSHA256 anyone on the way can replace it. Such a
    // section is a warning; a WebSHA256 that is not a SHA-256 is an error,
    // as no package could ever match it.
    void CheckComponentList() {
        // Walks the component list as sections of key=value lines; keys before the first "[name]"
        // line are ignored.
        const TStringList& lines = project_.header->ComponentList;
        struct Component {
            std::string name;
            int line = 0;
            bool web = false, digest = false;
        };
        std::vector<Component> components;
        for (int i = 0; i < lines.Count(); ++i) {
            const std::string line = Trim(lines[i]);
            // Line numbers are 1-based within the component list file.
            if (!line.empty() && line[0] == '[' && line.back() == ']') {
                components.push_back(Component{line.substr(1, line.size() - 2), i + 1});
                continue;
            }
            const size_t equals = line.find('=');
            // Lines without '=', and lines starting with ';', are skipped.
            if (components.empty() || line.empty() || line[0] == ';' || equals == std::string::npos) continue;
            const std::string key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
            if (SameText(key, "WebAddress")) components.back().web = !value.empty();
            if (!SameText(key, "WebSHA256")) continue;
            // Exactly 64 hex digits in either case; anything else fails at once, unlike a missing
            // digest, which only warns.
            if (value.size() != 64 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                throw EProjectError(componentListFile_, i + 1, key, "expected the 64 hex digits of a SHA-256");
            components.back().digest = true;
        }
        // A component warns when its last WebAddress was not empty and it has no WebSHA256 line.
        for (const Component& c : components)
            if (c.web && !c.digest)
                project_.warnings.push_back(componentListFile_ + ":" + std::to_string(c.line) + ": [" + c.name +
                                            "] has a WebAddress but no WebSHA256: a package replaced on its way "
                                            "would be installed (sxpack stg digest PACKAGE prints the line)");
    }

    // The result; moved out at the end of Read.
    TProject project_;
    std::string componentListFile_;
    // Parsed sections by lower-case name, filled by Parse.
    std::map<std::string, Section> sections_;
    // Lower-case [Folders] key to header folder index.
    std::map<std::string, int32_t> folderIndex_;
    // [Folders] keys as written, in file order.
    std::vector<std::string> folderNames_;
    // Subfolder index to the folder index it was derived from; filled by ReadFiles, read by
    // ReadUninstall.
    std::map<int32_t, int32_t> parentFolder_;
    // Folder indexes named in [Uninstall] Folders=, with -1 for Target.
    std::set<int32_t> recorded_;
    // Option name to the line that set it.
    std::map<std::string, int> optionLines_;
    Entry tempFolder_, setupInf_;
};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so a leap day falls at the end of the year. Example: (1970, 1, 1)
    // gives 0 and (1899, 12, 30) gives -25569.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

EProjectError::EProjectError(const std::string& file, int line, const std::string& key, const std::string& message)
    : Exception(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                (key.empty() ? std::string() : key + ": ") + message) {}

// Callers only ever see EProjectError: other Exception errors are wrapped with the project file
// name and no line.
TProject ReadProject(const std::string& fileName) {
    Reader reader(fileName);
    try {
        return reader.Read();
    } catch (const EProjectError&) {
        throw;
    } catch (const Exception& error) {
        throw EProjectError(fileName, 0, "", error.what());
    }
}

// Converts to days since 1899-12-30 plus the time of day as a fraction. Example: "1970-01-01
// 12:00" fails (5 fields expected means minutes too: "12:00" gives h and mi, so it passes) and
// gives 25569.5.
bool ParseDateTime(const std::string& text, double& value) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    char tail;
    // The trailing %c catches extra text: with it, 7 fields are read and the count check refuses
    // them.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    // Only a date, date plus HH:MM, or date plus HH:MM:SS are accepted; a date with an hour only
    // gives 4.
    if (n != 3 && n != 5 && n != 6) return false;
    // February allows 29 here; the leap-year test below rejects 29 February of other years.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 59 ||
        h < 0 || mi < 0 || s < 0)
        return false;
    // Example: 2023-02-29 fails, 2024-02-29 passes; 1900-02-29 fails because of the century rule.
    if (mo == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return false;
    const int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) -
                         DaysFromCivil(1899, 12, 30);
    // Example: 1899-12-31 06:00 gives 1 + 21600/86400 = 1.25.
    value = static_cast<double>(days) + (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
}

// Inverse of ParseDateTime; values that are not finite or are out of range give "(invalid)".
std::string FormatDateTime(double value) {
    if (!std::isfinite(value) || value < -657434 || value > 2958466) return "(invalid)";
    const double dayPart = std::floor(value);
    int64_t days = static_cast<int64_t>(dayPart) + DaysFromCivil(1899, 12, 30);
    // The fraction is rounded to whole seconds, so a value just short of midnight can round up to
    // 86400.
    int64_t seconds = std::llround((value - dayPart) * 86400.0);
    // A full day after rounding moves to 00:00:00 of the next day.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    // Civil date from days since 1970-01-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Years are counted from March, so January and February belong to the next calendar year.
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace sx::pack
