/*
 * Carries out a setup INF on Windows. TSetupInfFile::Process opens the INI file and a registry
 * object for the length of one call. It then runs the registry, link, COM registration, attribute
 * and delete sections in order, stopping at the first that returns false. Registry lines are
 * parsed by ParseRegistryLine and written by WriteRegistryValue into the root key that
 * ProcessRegistrySection has set, and sectionName_ names that root in recorded entries. With a
 * recorder attached, new keys, marked values, created links and the folders made for them are
 * appended to it.
 */
#include "install/ovINFFilesWin.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <vector>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/win32/ComPtr.h"
#include "base/win32/Handle.h"
#include "install/ovUtils.h"
#include "install/ovUtilsWin.h"

namespace sx {

namespace {

constexpr const char* kRegisterSection = "Register ActiveX";
constexpr const char* kAttributeSection = "File Attributes";
constexpr const char* kDeleteSection = "Delete Files";

// Buffer size of a special folder's path (MAX_PATH plus one, as the shell
// writes it).
constexpr size_t kFolderPathBuffer = MAX_PATH + 1;

struct TAttributeLetter {
    char letter;
    uint32_t attribute;
};

constexpr TAttributeLetter kAttributeLetters[] = {
    {'a', fs::kAttrArchive},
    {'h', fs::kAttrHidden},
    {'s', fs::kAttrSystem},
    {'r', fs::kAttrReadOnly},
};

// The path of a special folder, or empty when the shell does not know it.
std::string SpecialFolderPath(int folderId) {
    LPITEMIDLIST items = nullptr;
    // The shell's ID list is freed once the path is taken, whether or not a path was found.
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, folderId, &items)) || !items) return std::string();
    char buffer[kFolderPathBuffer] = {};
    BOOL found = ::SHGetPathFromIDListA(items, buffer);
    ::CoTaskMemFree(items);
    return found ? std::string(buffer) : std::string();
}

// The path as a wide string for IPersistFile::Save; false when it does not
// fit MAX_PATH characters with its terminator.
bool ToWidePath(const std::string& path, std::vector<wchar_t>& wide) {
    // The call with a null buffer returns the length including the terminator, so "C:\\a.lnk"
    // gives 9.
    int length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0 || length > MAX_PATH) return false;
    wide.assign(static_cast<size_t>(length), L'\0');
    return ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length) == length;
}

}  // namespace

const TRegistryRoot kRegistryRoots[3] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
};

HKEY RegistryRootByName(const std::string& name) {
    for (const TRegistryRoot& root : kRegistryRoots)
        if (SameText(root.name, name)) return root.key;
    return nullptr;
}

void TSetupInfFile::ReadEntryNames(const std::string& sectionName, TStringList& names) const {
    // The profile functions list only keys followed by "="; a path standing
    // alone on its line ("Delete Files", a server to register) counts too.
    TStringList lines;
    ini_->ReadSectionValues(sectionName, lines);
    names.Clear();
    for (int i = 0; i < lines.Count(); ++i) {
        size_t equals = lines[i].find('=');
        // Only the part before the first "=" is kept, so "C:\\x.dll=0" gives "C:\\x.dll".
        names.Add(equals == std::string::npos ? lines[i] : lines[i].substr(0, equals));
    }
}

bool CreateShellLink(const std::string& linkName, const std::string& folder, int folderId,
                     const TShellLinkProperties& properties, std::string& linkPath,
                     TStringList* createdFolders) {
    win::TComInit com;
    // An explicit folder takes precedence, and folderId is used only when folder is empty.
    std::string base = folder.empty() ? SpecialFolderPath(folderId) : folder;
    if (base.empty()) return false;

    std::string fullPath = JoinPath(base, linkName);
    // A path that does not fit the link file's name buffer is refused rather
    // than saved under a cut name that nobody records.
    std::vector<wchar_t> widePath;
    if (!ToWidePath(fullPath, widePath)) return false;
    // Folders are created only after the length check, so a refused path leaves no new folders
    // behind.
    ForceDirectories(ExtractFileDir(fullPath), createdFolders);

    win::TComPtr<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.PutVoid())))
        return false;
    win::TComPtr<IPersistFile> file;
    // The && chain stops at the first refused property, so later fields are not set and nothing is
    // saved.
    bool ready = SUCCEEDED(link->SetArguments(properties.arguments.c_str())) &&
                 SUCCEEDED(link->SetDescription(properties.description.c_str())) &&
                 SUCCEEDED(link->SetIconLocation(properties.iconFile.c_str(), properties.iconIndex)) &&
                 SUCCEEDED(link->SetPath(properties.target.c_str())) &&
                 SUCCEEDED(link->SetWorkingDirectory(properties.workingDirectory.c_str())) &&
                 SUCCEEDED(link->SetHotkey(properties.hotKey)) &&
                 SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid()));
    if (!ready) return false;
    // A link that could not be written is a failure, not a link to record.
    if (FAILED(file->Save(widePath.data(), TRUE))) return false;
    // linkPath is set only on success, so a failed link leaves the caller nothing to record.
    linkPath = fullPath;
    return true;
}

bool RegisterServer(const std::string& libraryPath, bool registerServer) {
    using TServerEntry = HRESULT(WINAPI*)();
    // Macros are expanded here, so callers pass the path as the INF gives it.
    std::string path = ExpandPathMacros(libraryPath);
    win::TScopedLibrary library(::LoadLibraryA(path.c_str()));
    if (!library.Get()) return false;
    FARPROC address =
        ::GetProcAddress(library.Get(), registerServer ? "DllRegisterServer" : "DllUnregisterServer");
    if (!address) return false;
    auto entry = reinterpret_cast<TServerEntry>(reinterpret_cast<void (*)()>(address));
    // Only S_OK counts: S_FALSE or any other success code gives false.
    return entry() == S_OK;
}

bool TSetupInfFile::Process(const std::string& infFileName) {
    // The INI and registry objects live for this call only, also when an
    // exception leaves it.
    struct TCallState {
        TSetupInfFile& owner;
        ~TCallState() {
            owner.registry_.reset();
            owner.ini_.reset();
            owner.sectionName_.clear();
        }
    } state{*this};
    ini_ = std::make_unique<win::TIniFile>(infFileName);
    registry_ = std::make_unique<win::TRegistry>();

    // Roots run in kRegistryRoots order, and a malformed line in any of them stops Process before
    // any link is made.
    for (const TRegistryRoot& root : kRegistryRoots)
        if (!ProcessRegistrySection(root.name, root.key)) return false;
    return ProcessLinkSection("ShellLinks.Desktop", kFolderDesktop) &&
           ProcessLinkSection("ShellLinks.StartMenu", kFolderStartMenu) &&
           ProcessLinkSection("ShellLinks.Programs", kFolderPrograms) &&
           ProcessLinkSection("ShellLinks.SendTo", kFolderSendTo) && ProcessRegisterSection() &&
           ProcessAttributeSection() && ProcessDeleteSection();
}

bool TSetupInfFile::ProcessRegistrySection(const std::string& sectionName, HKEY rootKey) {
    TStringList lines;
    ini_->ReadSectionValues(sectionName, lines);
    // WriteRegistryValue and RecordNewKeys depend on both the root and sectionName_ being set for
    // the current section.
    registry_->SetRootKey(rootKey);
    sectionName_ = sectionName;

    for (int i = 0; i < lines.Count(); ++i) {
        TRegistryLine line;
        if (!ParseRegistryLine(lines[i], line)) return false;
        if (line.flags & kRegFlagDeleteKey) {
            // A key or value that does not exist is skipped, not treated as an error.
            if (registry_->KeyExists(line.key)) registry_->DeleteKey(line.key);
        } else if (line.flags & kRegFlagDeleteValue) {
            // CloseKey is called only after an OpenKey that succeeded.
            if (registry_->KeyExists(line.key) && registry_->OpenKey(line.key, false)) {
                if (registry_->ValueExists(line.name)) registry_->DeleteValue(line.name);
                registry_->CloseKey();
            }
        } else {
            WriteRegistryValue(line);
        }
    }
    return true;
}

void TSetupInfFile::WriteRegistryValue(const TRegistryLine& line) {
    // Recording comes first: "-(uk)" must see which keys do not exist yet.
    if (recorder_) {
        if (line.flags & kRegFlagRecordKeys) RecordNewKeys(line.key);
        if (line.flags & kRegFlagRecordValue)
            recorder_->registryValues.Add(sectionName_ + "\\" + line.key + "=" + line.name);
    }
    // A key that cannot be opened throws, unlike the false returns of the other steps.
    if (!registry_->OpenKey(line.key, true))
        throw Exception("Failed to create key " + sectionName_ + "\\" + line.key);
    if (line.flags & kRegFlagHex) {
        // binaryBuffer_ holds kMaxBinaryValueSize bytes, the limit ParseRegistryLine checks, so a
        // line that parsed fits.
        size_t size = ParseHexItems(line.value, binaryBuffer_.data(), binaryBuffer_.size());
        registry_->WriteBinaryData(line.name, binaryBuffer_.data(), size);
    } else if (line.flags & kRegFlagDword) {
        // The 32-bit pattern is passed on as signed, so $FFFFFFFF becomes -1.
        registry_->WriteInteger(line.name, static_cast<int32_t>(ParseDwordValue(line.value)));
    } else {
        registry_->WriteString(line.name, ExpandPathMacros(line.value));
    }
    registry_->CloseKey();
}

void TSetupInfFile::RecordNewKeys(const std::string& key) {
    if (!recorder_) return;
    std::string path = key;
    for (;;) {
        // "A\B\" names the same key as "A\B"; drop the empty last element so
        // that a key is not recorded twice.
        while (!path.empty() && path.back() == '\\') path.pop_back();
        if (path.empty() || registry_->KeyExists(path)) return;
        // Example: for A\B\C where only A exists, the entries Section\A\B\C and then Section\A\B
        // are recorded, and the loop stops at A.
        recorder_->registryKeys.Add(sectionName_ + "\\" + path);
        size_t slash = path.rfind('\\');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

bool TSetupInfFile::ProcessLinkSection(const std::string& sectionName, int folderId) {
    TStringList names;
    ini_->ReadSection(sectionName, names);
    for (int i = 0; i < names.Count(); ++i) {
        // Each key's value is read separately, and an empty value parses to empty parts.
        std::string value = ini_->ReadString(sectionName, names[i], "");
        if (!CreateLink(folderId, names[i], value)) return false;
    }
    return true;
}

bool TSetupInfFile::CreateLink(int folderId, const std::string& linkName, const std::string& value) {
    TLinkValue parts;
    if (!ParseLinkValue(value, parts)) return false;
    TShellLinkProperties properties;
    properties.arguments = parts.arguments;
    // The icon file is cut to kMaxIconFileLength characters after expansion, while the target is
    // not cut.
    properties.iconFile = ExpandPathMacros(parts.iconFile).substr(0, kMaxIconFileLength);
    properties.target = ExpandPathMacros(parts.target);

    std::string fileName = LinkFileName(linkName);
    std::string linkPath;
    // Without a recorder, createdFolders is null and nothing is recorded.
    if (!recorder_) return CreateShellLink(fileName, "", folderId, properties, linkPath, nullptr);
    if (!CreateShellLink(fileName, "", folderId, properties, linkPath, &recorder_->folders)) return false;
    // The link is recorded only after it was saved, whereas its folders were appended while it was
    // being created.
    recorder_->files.Add(linkPath);
    return true;
}

bool TSetupInfFile::ProcessRegisterSection() {
    TStringList paths;
    ReadEntryNames(kRegisterSection, paths);
    for (int i = 0; i < paths.Count(); ++i) {
        // With true as the default, a path standing alone registers the server.
        bool registerServer = ini_->ReadBool(kRegisterSection, paths[i], true);
        if (!RegisterServer(paths[i], registerServer)) return false;
    }
    return true;
}

bool TSetupInfFile::ProcessAttributeSection() {
    TStringList paths;
    ReadEntryNames(kAttributeSection, paths);
    for (int i = 0; i < paths.Count(); ++i) {
        std::string path = ExpandPathMacros(paths[i]);
        std::string letters = LowerCase(ini_->ReadString(kAttributeSection, paths[i], ""));
        uint32_t attributes = fs::GetAttributes(path);
        // A file that does not exist is skipped without failing the section.
        if (attributes == fs::kInvalidAttributes) continue;
        for (const TAttributeLetter& entry : kAttributeLetters)
            if (letters.find(entry.letter) != std::string::npos) attributes |= entry.attribute;
        // "Normal" means "no other attribute" and is only valid alone.
        if (attributes != fs::kAttrNormal) attributes &= ~fs::kAttrNormal;
        // Example: a Normal file with letters "rh" ends as ReadOnly|Hidden once Normal is cleared.
        // A result of 0 is not written.
        if (attributes != 0) fs::SetAttributes(path, attributes);
    }
    return true;
}

bool TSetupInfFile::ProcessDeleteSection() {
    TStringList paths;
    ReadEntryNames(kDeleteSection, paths);
    // Deletion results are ignored, so this section always succeeds.
    for (int i = 0; i < paths.Count(); ++i) fs::RemoveFile(ExpandPathMacros(paths[i]));
    return true;
}

}  // namespace sx
