#include "tools/sxpack/Inspect.h"

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "base/Stream.h"
#include "package/sxDecode.h"
#include "tools/sxpack/Project.h"

namespace sx::pack {

namespace stdfs = std::filesystem;

namespace {

const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : AnsiToUtf8(text)) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string JsonList(const TStringList& list) {
    std::string out = "[";
    for (int i = 0; i < list.Count(); ++i) out += (i ? ", " : "") + Json(list[i]);
    return out + "]";
}

// A sink that only counts what is written to it.
class TCountingStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { throw EReadError(); }
    int32_t Write(const void*, int32_t count) override {
        CheckCount(count);
        size_ += count;
        return count;
    }
    int64_t Seek(int64_t offset, int origin) override {
        if (offset != 0 || origin == kFromBeginning) throw Exception("Invalid stream operation");
        return size_;
    }
    int64_t Written() const { return size_; }

private:
    int64_t size_ = 0;
};

// Decodes file i into destination and checks its length. One decoder serves
// every file of a setup, as in the setup program.
void DecodeChecked(TFileDecoder& decoder, const TSetupView& view, size_t i, const std::string& password,
                   TStream& destination) {
    const TFileInfo& info = *view.header.Files[i];
    TReadOnlyMemoryStream source(view.storage->data.data() + view.fileOffsets[i], info.PackedSize);
    const std::string what = "file " + std::to_string(i) + " \"" + info.Name + "\"";
    int64_t written;
    try {
        written = decoder.Decode(source, destination, password, info);
    } catch (const std::exception& error) {
        throw Exception(view.fileName + ": " + what + ": damaged data (" + error.what() + ")");
    }
    if (written != info.Size)
        throw Exception(view.fileName + ": " + what + ": damaged data (" + std::to_string(written) +
                        " bytes decoded, the file table says " + std::to_string(info.Size) + ")");
}

}  // namespace

std::string AnsiToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        uint32_t code = (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : c;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::unique_ptr<TSetupView> OpenSetup(const std::string& fileName) {
    auto view = std::make_unique<TSetupView>();
    view->fileName = fileName;
    try {
        view->pe = std::make_unique<TPeFile>(TPeFile::Load(fileName));
    } catch (const EPeError& error) {
        throw Exception(fileName + ": damaged or not a Windows program (" + error.what() + ")");
    }
    view->storage = view->pe->Find(TResId::Id(kRtRcData), TResId::Name(kPackageResource));
    if (!view->storage) throw Exception(fileName + ": no SX_STORAGE resource; not a setup program");
    TReadOnlyMemoryStream stream(view->storage->data.data(), static_cast<int64_t>(view->storage->data.size()));
    try {
        view->dataOffset = ReadPackage(stream, view->header, view->texts);
    } catch (const EPackageError& error) {
        throw Exception(fileName + ": " + error.what() + " (" + error.Detail() + ")");
    }
    int64_t offset = view->dataOffset;
    for (const auto& info : view->header.Files) {
        view->fileOffsets.push_back(offset);
        offset += info->PackedSize;
    }
    return view;
}

void ListSetup(const TSetupView& view, bool json, std::ostream& out) {
    const TSXHeaderSL& h = view.header;
    std::vector<std::string> options;
    for (const TFlagName& flag : kFlagNames)
        if (h.HasFlag(flag.byte, flag.mask)) options.push_back(flag.name);
    auto textRole = [](int i) { return kTextRoles[i] ? std::string(kTextRoles[i]) : "Text" + std::to_string(i); };
    const std::string fileTime = h.StampFileTimes ? FormatDateTime(h.FileTime) : "";

    if (json) {
        out << "{\n  \"file\": " << Json(view.fileName) << ",\n  \"packageSize\": " << view.storage->data.size()
            << ",\n  \"dataOffset\": " << view.dataOffset << ",\n  \"flags1\": " << int(h.Flags1)
            << ",\n  \"flags2\": " << int(h.Flags2) << ",\n  \"options\": [";
        for (size_t i = 0; i < options.size(); ++i) out << (i ? ", " : "") << Json(options[i]);
        out << "],\n  \"passwordCheckLength\": " << h.PasswordCheckLength
            << ",\n  \"tempFolderIndex\": " << h.TempFolderIndex << ",\n  \"setupInfIndex\": " << h.SetupInfIndex
            << ",\n  \"defaultFolder\": " << Json(h.DefaultFolder) << ",\n  \"command\": " << Json(h.Command)
            << ",\n  \"commandParams\": " << Json(h.CommandParams) << ",\n  \"folders\": " << JsonList(h.Folders)
            << ",\n  \"removeProducts\": " << JsonList(h.RemoveProducts)
            << ",\n  \"uninstallFolderMask\": " << h.UninstallFolderMask
            << ",\n  \"uninstallFolder\": " << Json(h.UninstallFolder) << ",\n  \"uninstallIcon\": "
            << Json(h.UninstallIcon) << ",\n  \"afterUninstall\": " << Json(h.AfterUninstall)
            << ",\n  \"afterUninstallParams\": " << Json(h.AfterUninstallParamString)
            << ",\n  \"components\": " << JsonList(h.Components)
            << ",\n  \"componentList\": " << JsonList(h.ComponentList)
            << ",\n  \"stampFileTimes\": " << int(h.StampFileTimes) << ",\n  \"fileTime\": "
            << std::setprecision(17) << h.FileTime << ",\n  \"cacheSetup\": " << int(h.CacheSetup)
            << ",\n  \"cachePath\": " << Json(h.CachePath) << ",\n  \"cacheKey\": " << Json(h.CacheKey)
            << ",\n  \"texts\": {";
        for (int i = 0; i < view.texts.Count(); ++i)
            out << (i ? "," : "") << "\n    " << Json(i < 22 ? textRole(i) : "Text" + std::to_string(i)) << ": "
                << Json(view.texts[i]);
        out << "\n  },\n  \"files\": [";
        for (size_t i = 0; i < h.Files.size(); ++i) {
            const TFileInfo& f = *h.Files[i];
            out << (i ? "," : "") << "\n    {\"name\": " << Json(f.Name) << ", \"folderIndex\": " << f.FolderIndex
                << ", \"compressed\": " << int(f.Compressed) << ", \"size\": " << f.Size
                << ", \"cipherSize\": " << f.CipherSize << ", \"packedSize\": " << f.PackedSize
                << ", \"offset\": " << view.fileOffsets[i] << "}";
        }
        out << "\n  ]\n}\n";
        return;
    }

    out << "Setup program: " << view.fileName << "\n";
    out << "Package: " << view.storage->data.size() << " bytes, data area at offset " << view.dataOffset << "\n";
    out << "Flags: Flags1=0x" << std::hex << std::setw(2) << std::setfill('0') << int(h.Flags1) << " Flags2=0x"
        << std::setw(2) << int(h.Flags2) << std::dec << std::setfill(' ') << "\n";
    out << "Options:";
    for (const std::string& option : options) out << " " << option;
    out << (options.empty() ? " (none)\n" : "\n");
    out << "Password check block: " << h.PasswordCheckLength << " bytes\n";
    out << "Default folder: " << AnsiToUtf8(h.DefaultFolder) << "\n";
    out << "Command: " << AnsiToUtf8(h.Command) << "\nCommand parameters: " << AnsiToUtf8(h.CommandParams) << "\n";
    out << "Temporary folder index: " << h.TempFolderIndex << "\nSetup INF index: " << h.SetupInfIndex << "\n";
    out << "Folders (" << h.Folders.Count() << "):\n";
    for (int i = 0; i < h.Folders.Count(); ++i) out << "  [" << i << "] " << AnsiToUtf8(h.Folders[i]) << "\n";
    out << "Products to remove (" << h.RemoveProducts.Count() << "):\n";
    for (int i = 0; i < h.RemoveProducts.Count(); ++i) out << "  " << AnsiToUtf8(h.RemoveProducts[i]) << "\n";
    out << "Uninstall: folder mask 0x" << std::hex << h.UninstallFolderMask << std::dec << ", folder "
        << AnsiToUtf8(h.UninstallFolder) << ", icon " << AnsiToUtf8(h.UninstallIcon) << ", after uninstall "
        << AnsiToUtf8(h.AfterUninstall) << " " << AnsiToUtf8(h.AfterUninstallParamString) << "\n";
    out << "Components (" << h.Components.Count() << "):";
    for (int i = 0; i < h.Components.Count(); ++i) out << " " << AnsiToUtf8(h.Components[i]);
    out << "\nComponent list: " << h.ComponentList.Count() << " lines\n";
    out << "File time: " << (h.StampFileTimes ? fileTime : "not stamped") << "\n";
    out << "Cache: " << (h.CacheSetup ? "path " + AnsiToUtf8(h.CachePath) + ", key " + AnsiToUtf8(h.CacheKey) : "no")
        << "\n";
    out << "Texts (" << view.texts.Count() << " lines):\n";
    for (int i = 0; i < view.texts.Count(); ++i)
        out << "  " << std::setw(2) << i << " " << std::left << std::setw(21)
            << (i < 22 ? textRole(i) : "Text" + std::to_string(i)) << std::right << " " << AnsiToUtf8(view.texts[i])
            << "\n";
    out << "Files (" << h.Files.size() << "):\n";
    out << "  " << std::setw(5) << "#" << std::setw(7) << "folder" << std::setw(12) << "size" << std::setw(12)
        << "packed" << std::setw(6) << "zlib" << "  name\n";
    uint64_t size = 0, packed = 0;
    for (size_t i = 0; i < h.Files.size(); ++i) {
        const TFileInfo& f = *h.Files[i];
        out << "  " << std::setw(5) << i << std::setw(7) << f.FolderIndex << std::setw(12) << f.Size << std::setw(12)
            << f.PackedSize << std::setw(6) << (f.Compressed ? "yes" : "no") << "  " << AnsiToUtf8(f.Name) << "\n";
        size += static_cast<uint64_t>(f.Size);
        packed += static_cast<uint64_t>(f.PackedSize);
    }
    out << "Total: " << size << " bytes in " << h.Files.size() << " files, " << packed << " bytes packed\n";
}

std::string CheckedPassword(const TSetupView& view, const std::string& password) {
    if (!view.header.HasFlag(0, kFlag1PasswordProtected)) return "";
    if (password.empty()) throw Exception(view.fileName + ": the setup is password protected; give --password");
    if (!view.header.CheckPassword(password)) throw Exception(view.fileName + ": wrong password");
    return password;
}

void VerifySetup(const TSetupView& view, const std::string& password, std::ostream& out) {
    const std::string key = CheckedPassword(view, password);
    uint64_t total = 0;
    TFileDecoder decoder;
    for (size_t i = 0; i < view.header.Files.size(); ++i) {
        TCountingStream sink;
        DecodeChecked(decoder, view, i, key, sink);
        total += static_cast<uint64_t>(sink.Written());
    }
    out << view.fileName << ": OK, " << view.header.Files.size() << " files, " << total << " bytes\n";
}

std::string FolderToRelativePath(const std::string& folder) {
    std::string result, element;
    auto flush = [&] {
        if (element == "..") throw Exception("the folder \"" + folder + "\" leaves the extraction folder");
        if (!element.empty() && element != ".") result += (result.empty() ? "" : "/") + element;
        element.clear();
    };
    for (char c : folder) {
        if (c == '\\' || c == '/') flush();
        else if (c != '<' && c != '>' && c != ':') element += c;
    }
    flush();
    return result;
}

void ExtractSetup(const TSetupView& view, const std::string& folder, const std::string& password, std::ostream& out) {
    const std::string key = CheckedPassword(view, password);
    const TSXHeaderSL& h = view.header;
    std::vector<std::string> subfolders;
    for (int i = 0; i < h.Folders.Count(); ++i) subfolders.push_back(FolderToRelativePath(h.Folders[i]));
    TFileDecoder decoder;
    for (size_t i = 0; i < h.Files.size(); ++i) {
        const TFileInfo& info = *h.Files[i];
        std::string name = info.Name;
        std::replace(name.begin(), name.end(), '\\', '/');
        stdfs::path target = stdfs::path(folder);
        if (!subfolders.empty() && info.FolderIndex != -1) target /= subfolders[static_cast<size_t>(info.FolderIndex)];
        target /= name;
        std::error_code error;
        stdfs::create_directories(target.parent_path(), error);
        if (error) throw Exception("Cannot create the folder " + target.parent_path().string());
        TFileStream file(target.string(), fs::OpenMode::Create);
        DecodeChecked(decoder, view, i, key, file);
    }
    out << "Extracted " << h.Files.size() << " files to " << folder << "\n";
}

}  // namespace sx::pack
