/*
 * Portable helpers for the setup. Path macros are expanded through a value function that the
 * caller supplies. Windows-form paths are split, joined and trimmed as plain strings, and folder
 * chains are created one element at a time. Texts are formatted for display, INI sections and
 * whole text files are rewritten, and free temporary names are found by probing a counter.
 * DeleteOrDefer and DropPendingDeletions build and prune the source and target lists that the
 * restart-time routines in ovUtilsWin.cpp use.
 */
#include "install/ovUtils.h"

#include <cstdio>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/ReplacementFile.h"
#include "base/Stream.h"

namespace sx {

const char* const kPathMacros[6] = {"<ProgramFilesDir>", "<CommonFilesDir>", "<WindowsDir>",
                                    "<SystemDir>",       "<TempDir>",        "<ThisDir>"};

// Each pass expands one macro; a value that itself holds a macro token could
// otherwise keep the expansion going for ever.
constexpr int kMaxMacroPasses = 32;

// Each pass replaces every occurrence of the first table macro that the text contains, and the
// loop stops once no macro or no '<' is left. Example: "<TempDir>\x.tmp" with the value "C:\Temp\"
// first gives "C:\Temp\\x.tmp", and the backslash collapse then turns it into "C:\Temp\x.tmp".
std::string ExpandPathMacrosWith(const std::string& text, const MacroValueFn& valueOf) {
    std::string result = text;
    for (int pass = 0; pass < kMaxMacroPasses; ++pass) {
        const char* found = nullptr;
        for (const char* macro : kPathMacros) {
            if (result.find(macro) != std::string::npos) {
                found = macro;
                break;
            }
        }
        if (!found) return result;
        result = ReplaceAll(result, found, valueOf(found));
        result = ReplaceAll(result, "\\\\", "\\");
        if (result.find('<') == std::string::npos) return result;
    }
    return result;
}

bool DirectoryExists(const std::string& path) {
    // The bare drive forms "C:" and "C:\" count as existing without asking the file system; any
    // other path is checked with its trailing backslash removed.
    if (path.size() < 2) return false;
    if (path.size() == 2 && path[1] == ':') return true;
    if (path.size() == 3 && path[1] == ':' && path[2] == '\\') return true;
    return fs::IsDirectory(StripTrailingBackslash(path));
}

bool ForceDirectories(const std::string& path, TStringList* created) {
    bool result = !path.empty();
    std::string folder = StripTrailingBackslash(path);
    if (DirectoryExists(folder)) return result;
    TStringList elements = SplitPath(folder);
    // Starting at 1 skips the root element, so a drive is never created. For "C:\A\B" the elements
    // are "C:\", "A" and "B", and the prefixes tried are "C:\A" and then "C:\A\B".
    for (int i = 1; i < elements.Count(); ++i) {
        std::string prefix = JoinPathPrefix(elements, i);
        if (DirectoryExists(prefix)) continue;
        if (!fs::CreateDir(prefix)) return false;
        if (created) created->Add(prefix);
    }
    return result;
}

std::string StripTrailingBackslash(const std::string& path) {
    if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
    return path;
}

TStringList SplitPath(const std::string& path) {
    TStringList elements;
    size_t start = 0;
    // substr(0, 3) takes the drive together with its backslash. A relative path gets an empty
    // first element, and a single leading backslash is skipped, so "\A" rejoins as "\A".
    if (path.size() >= 2 && path[1] == ':') {
        elements.Add(path.substr(0, 3));
        start = 3;
    } else {
        elements.Add("");
        if (!path.empty() && path[0] == '\\') start = 1;
    }
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            elements.Add(path.substr(start));
            break;
        }
        elements.Add(path.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}

std::string JoinPathPrefix(const TStringList& elements, int n) {
    // The root's trailing backslash is stripped so that each element, the first included, is added
    // after exactly one backslash: "C:\" and "A" give "C:\A".
    std::string result = elements.Empty() ? std::string() : StripTrailingBackslash(elements[0]);
    for (int i = 1; i <= n && i < elements.Count(); ++i) result += "\\" + elements[i];
    return result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

std::string ExtractFileDir(const std::string& path) {
    size_t last = path.find_last_of("\\:");
    if (last == std::string::npos) return std::string();
    size_t end = last + 1;
    // The backslash is dropped unless it belongs to a root or a double backslash: "C:\Dir\a.txt"
    // gives "C:\Dir", while "C:\a.txt" keeps "C:\".
    if (last > 0 && path[last] == '\\' && path[last - 1] != '\\' && path[last - 1] != ':') end = last;
    return path.substr(0, end);
}

std::string ExtractFileName(const std::string& path) {
    size_t last = path.find_last_of("\\:");
    return last == std::string::npos ? path : path.substr(last + 1);
}

// The folder part with its trailing backslash, as a prefix for new names.
static std::string ExtractFilePath(const std::string& path) {
    size_t last = path.find_last_of("\\:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return text;
    std::string result;
    result.reserve(text.size());
    size_t start = 0;
    for (;;) {
        // Matches are found left to right and never overlap, and the replacement is not searched
        // again, so a run of three backslashes collapses to two.
        size_t found = text.find(pattern, start);
        if (found == std::string::npos) break;
        result.append(text, start, found - start);
        result += replacement;
        start = found + pattern.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::string ExpandLineBreaks(const std::string& text) { return ReplaceAll(text, "\\n", "\r\n"); }

void RemoveEmptyLines(TStringList& list) {
    // Walking backwards keeps the indices of the lines not yet visited valid after a Delete.
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list[i].empty()) list.Delete(i);
}

std::string FormatDuration(int32_t seconds) {
    int32_t h = seconds / 3600;
    int32_t m = seconds / 60 - 60 * h;
    // The seconds are the remainder within the hour minus the whole minutes. For 3725: h 1, m 62 -
    // 60 = 2, s 125 - 120 = 5, which gives "1 hour 2 min 5 sec". Under an hour the hour part is
    // left out, so 75 gives "1 min 15 sec".
    int32_t s = (seconds % 3600) - 60 * m;
    char text[64];
    if (h <= 0)
        std::snprintf(text, sizeof text, "%d min %d sec", m, s);
    else
        std::snprintf(text, sizeof text, "%d hour %d min %d sec", h, m, s);
    return text;
}

// One decimal, thousands separated by commas: 1953.125 -> "1,953.1".
static std::string FormatThousands(double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.1f", value);
    std::string text = digits;
    size_t point = text.find('.');
    size_t first = (text[0] == '-') ? 1 : 0;
    // Commas go in every three digits leftwards from the point, never before the first digit or
    // after a minus sign. "1953.1" has its point at 4, so a single comma goes in at 1.
    for (size_t i = point; i > first + 3; i -= 3) text.insert(i - 3, ",");
    return text;
}

std::string FormatByteSize(int32_t bytes) {
    if (bytes == 0) return "None";
    if (bytes < 1024) return std::to_string(bytes) + "B";
    // Kilobytes are truncated (5000 gives "4K"). Megabytes use 1024000 bytes and one decimal, so
    // 2000000 gives "2.0M".
    if (bytes < 1024000) return std::to_string(bytes / 1024) + "K";
    return FormatThousands(bytes / 1024000.0) + "M";
}

std::string QuoteProgramPath(const std::string& path) {
    if (path.find(' ') != std::string::npos) return "\"" + path + "\" ";
    return path + " ";
}

TCommandLine BuildCommandLine(const std::string& program, const std::string& parameters,
                              const std::string& folder) {
    TCommandLine result;
    // An empty result, or a folder that does not exist, falls back to the current folder below.
    if (!folder.empty())
        result.workingFolder = folder;
    else if (!program.empty())
        result.workingFolder = ExtractFileDir(program);
    else
        result.workingFolder = ExtractFileDir(parameters);
    if (!DirectoryExists(result.workingFolder)) result.workingFolder = fs::CurrentDir();
    // A whole command given as the parameters (an uninstall command) is used
    // as it stands: a leading space would make process creation fail.
    if (program.empty())
        result.commandLine = parameters;
    else
        result.commandLine = QuoteProgramPath(program) + parameters;
    return result;
}

void WriteIniSection(const std::string& fileName, const std::string& sectionName, const TStringList& lines) {
    TStringList file;
    try {
        // A missing or unreadable file starts an empty list, so the section is written as a new
        // file.
        file.LoadFromFile(fileName);
    } catch (const Exception&) {
        file.Clear();
    }
    std::string header = "[" + sectionName + "]";
    int start = file.IndexOf(header);
    if (start >= 0) {
        file.Delete(start);
        while (start < file.Count() && (file[start].empty() || file[start][0] != '[')) file.Delete(start);
    }
    file.Add(header);
    file.AddStrings(lines);
    file.SaveToFile(fileName);
}

void WriteTextFile(const std::string& text, const std::string& fileName) {
    // WriteBuffer takes a 32-bit length, so longer text is refused before the file is touched.
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError();
    TReplacementFile file(fileName);
    file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    file.Commit();
}

std::string GetTempDir() {
    std::string folder = fs::TempFolder();
    if (folder.empty() || folder.back() != fs::NativeSeparator()) folder += fs::NativeSeparator();
    return folder;
}

std::string MakeTempName(const std::string& folder, const std::string& extension) {
    std::string base = folder;
    if (base.empty())
        base = GetTempDir();
    else if (base.size() < 3)
        throw EAbort();
    // The first candidate is "ov~00000" plus the extension. Invalid attributes mean that no file
    // or folder has that name, and the counter climbs until it finds one.
    std::string prefix = base + (base.back() == '\\' || base.back() == fs::NativeSeparator() ? "ov~" : "\\ov~");
    for (unsigned long long counter = 0;; ++counter) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%05llu", counter);
        std::string candidate = prefix + digits + extension;
        if (fs::GetAttributes(candidate) == fs::kInvalidAttributes) return candidate;
    }
}

std::string MakeTempFileName(const std::string& folder) { return MakeTempName(folder, ".tmp"); }

void DeleteOrDefer(std::string& fileName, TStringList* sources, TStringList* targets) {
    if (!fs::FileExists(fileName)) return;
    // Resetting the attributes to archive only lets a read-only file be deleted.
    fs::SetAttributes(fileName, fs::kAttrArchive);
    if (fs::RemoveFile(fileName)) return;
    if (!sources || !targets) return;
    // The two lists grow in step, so targets[i] is the original and sources[i] a free temporary
    // name in its folder, which fileName now names. SchedulePendingOperations(sources, &targets)
    // moves the temporary over the original at the next restart.
    targets->Add(fileName);
    fileName = MakeTempFileName(ExtractFilePath(fileName));
    sources->Add(fileName);
}

int DropPendingDeletions(std::vector<std::string>& operations, const TStringList& paths) {
    if (operations.size() % 2 != 0) return 0;
    auto plain = [](const std::string& path) { return path.compare(0, 4, "\\??\\") == 0 ? path.substr(4) : path; };
    int dropped = 0;
    for (size_t i = 0; i < operations.size();) {
        if (operations[i + 1].empty() && paths.IndexOf(plain(operations[i])) >= 0) {
            operations.erase(operations.begin() + static_cast<long>(i), operations.begin() + static_cast<long>(i) + 2);
            ++dropped;
        } else {
            i += 2;
        }
    }
    return dropped;
}

}  // namespace sx
