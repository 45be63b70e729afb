/*
 * Decides whether the uninstaller may act on a file, folder or registry key named by an uninstall
 * INF. TRemovalGuard first checks a path's shape, then puts it in long form through the optional
 * longPath hook and lower case, and compares it with the protected folders and files handed in.
 * CheckFile runs every CheckFolder rule before it tests the file list. Registry keys are
 * lower-cased, stripped of outer backslashes, folded out of the Wow6432Node view and matched whole
 * against fixed lists. IsProductUninstallKey accepts one entry name directly below the Uninstall
 * key of HKEY_LOCAL_MACHINE.
 */
#include "install/ovUninstGuard.h"

#include <cctype>

#include "base/StringList.h"
#include "install/ovINFFiles.h"
#include "install/ovUninstInt.h"

namespace sx {

namespace {

// Keys below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER that belong to the
// system (lower case; a 32-bit view's "Software\Wow6432Node\" is read as
// "Software\").
const char* const kSystemKeys[] = {
    "software\\microsoft",
    "software\\microsoft\\windows",
    "software\\microsoft\\windows\\currentversion",
    "software\\microsoft\\windows\\currentversion\\uninstall",
    "software\\microsoft\\windows\\currentversion\\run",
    "software\\microsoft\\windows\\currentversion\\runonce",
    "software\\microsoft\\windows\\currentversion\\app paths",
    "software\\microsoft\\windows\\currentversion\\shareddlls",
    "software\\microsoft\\windows\\currentversion\\explorer",
    "software\\microsoft\\windows nt",
    "software\\microsoft\\windows nt\\currentversion",
    "software\\classes",
    "software\\policies",
    "software\\wow6432node",
    "software\\ovelto systems",
    "software\\ovelto systems\\uninstall icons",
    "system\\currentcontrolset",
    "system\\currentcontrolset\\control",
    "system\\currentcontrolset\\services",
};

// Keys below HKEY_CLASSES_ROOT (and Software\Classes) that every program
// shares.
const char* const kClassesKeys[] = {
    "*",       "allfilesystemobjects", "appid",   "clsid",   "directory", "drive",  "folder", "interface",
    "typelib", "exefile",              "dllfile", "lnkfile", ".exe",      ".dll",   ".lnk",   ".bat",
    ".cmd",    ".com",                 ".sys",    ".inf",    ".ini",      ".txt",
};

// The trailing backslash keeps "software\wow6432node" on its own from being folded, so it still
// matches its own entry in kSystemKeys.
constexpr const char* kWow64Software = "software\\wow6432node\\";
constexpr const char* kClassesPrefix = "software\\classes\\";

// When text is shorter than prefix, compare takes all of text, which cannot equal prefix, so the
// result is false rather than an out-of-range read.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

template <size_t N>
bool Listed(const char* const (&list)[N], const std::string& key) {
    for (const char* entry : list)
        if (key == entry) return true;
    return false;
}

// Lower case without trailing backslashes ("c:\" becomes "c:").
std::string Normalized(const std::string& path) {
    std::string result = LowerCase(path);
    while (!result.empty() && result.back() == '\\') result.pop_back();
    return result;
}

// a is b or a folder that holds b (both normalized).
bool SameOrAncestor(const std::string& a, const std::string& b) {
    // The backslash test keeps "c:\prog" from counting as an ancestor of "c:\program files";
    // "c:\program files" holds "c:\program files\common files".
    return a == b || (b.size() > a.size() && StartsWith(b, a) && b[a.size()] == '\\');
}

// One path element between backslashes; the character test also rejects a colon inside an element,
// such as "a:b".
bool UsableElement(const std::string& element) {
    if (element.empty() || element == "." || element == "..") return false;
    // Windows drops trailing dots and blanks, so "C:\Windows." names C:\Windows.
    if (element.back() == '.' || element.back() == ' ') return false;
    for (unsigned char c : element)
        if (c < 32 || std::string("*?\"<>|:/").find(static_cast<char>(c)) != std::string::npos) return false;
    return true;
}

}  // namespace

// "\\server\share", "C:foo" and "\\?\C:\x" all fail the test of the first three characters.
// isLocalDrive is given the letter in upper case.
bool TRemovalGuard::IsLocalAbsolute(const std::string& path) const {
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
        return false;
    if (isLocalDrive && !isLocalDrive(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))))
        return false;
    std::string rest = path.substr(3);
    // Only one trailing backslash is dropped, so "c:\a\\" leaves "a\" and its empty last element
    // is rejected.
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();  // one trailing backslash of a folder
    if (rest.empty()) return true;                             // the root itself
    size_t start = 0;
    // Splits rest at each backslash; a doubled backslash yields an empty element, which
    // UsableElement rejects.
    for (;;) {
        size_t end = rest.find('\\', start);
        if (!UsableElement(rest.substr(start, end == std::string::npos ? std::string::npos : end - start)))
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

TPathVerdict TRemovalGuard::CheckFolder(const std::string& path) const {
    if (!IsLocalAbsolute(path)) return TPathVerdict::NotLocal;
    // The shape is checked before longPath runs, so the hook only ever sees a drive-letter path;
    // expanding short names before the comparison stops "c:\progra~1" from slipping past
    // "c:\program files".
    const std::string folder = Normalized(longPath ? longPath(path) : path);
    // A drive root normalizes to two characters: "c:\" becomes "c:".
    if (folder.size() <= 2) return TPathVerdict::Protected;  // "c:"
    // Only the folder itself or a folder holding a protected one is refused; "c:\program
    // files\app" is allowed even though "c:\program files" is protected, because the longer path
    // is not an ancestor.
    for (const std::string& kept : protectedFolders)
        if (!kept.empty() && SameOrAncestor(folder, Normalized(kept))) return TPathVerdict::Protected;
    return TPathVerdict::Allowed;
}

// Every folder rule applies to a file path too, so a drive root or a protected folder given as a
// file is refused before the exact match against protectedFiles.
TPathVerdict TRemovalGuard::CheckFile(const std::string& path) const {
    TPathVerdict verdict = CheckFolder(path);
    if (verdict != TPathVerdict::Allowed) return verdict;
    const std::string file = Normalized(longPath ? longPath(path) : path);
    for (const std::string& kept : protectedFiles)
        if (file == Normalized(kept)) return TPathVerdict::Protected;
    return TPathVerdict::Allowed;
}

// Returns true for an empty key, a doubled backslash, an unknown root, or a key with no backslash
// directly below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
bool IsProtectedRegistryKey(const std::string& root, const std::string& key) {
    std::string path = LowerCase(key);
    while (!path.empty() && path.front() == '\\') path.erase(0, 1);
    while (!path.empty() && path.back() == '\\') path.pop_back();
    if (path.empty() || path.find("\\\\") != std::string::npos) return true;
    // Below HKEY_CLASSES_ROOT only the listed shared keys are refused, so "clsid" is protected but
    // "clsid\{...}" and a product's own ".abc" are not.
    if (SameText(root, "HKEY_CLASSES_ROOT")) {
        // 12 is the length of "wow6432node\".
        if (StartsWith(path, "wow6432node\\")) path.erase(0, 12);
        return Listed(kClassesKeys, path);
    }
    if (!SameText(root, "HKEY_LOCAL_MACHINE") && !SameText(root, "HKEY_CURRENT_USER")) return true;
    // "software\wow6432node\microsoft" becomes "software\microsoft", which is listed, so both
    // views are refused alike.
    if (StartsWith(path, kWow64Software)) path = "software\\" + path.substr(std::string(kWow64Software).size());
    if (path.find('\\') == std::string::npos) return true;
    // Software\Classes under either root is checked against the same shared list as
    // HKEY_CLASSES_ROOT: "software\classes\clsid" is refused.
    if (StartsWith(path, kClassesPrefix) && Listed(kClassesKeys, path.substr(std::string(kClassesPrefix).size())))
        return true;
    return Listed(kSystemKeys, path);
}

bool IsProductUninstallKey(const std::string& fullKey) {
    const std::string prefix = std::string("HKEY_LOCAL_MACHINE\\") + kUninstallRoot;
    if (fullKey.size() <= prefix.size() || !SameText(fullKey.substr(0, prefix.size()), prefix)) return false;
    const std::string name = fullKey.substr(prefix.size());
    return name.find('\\') == std::string::npos && TrimText(name) == name;
}

}  // namespace sx
