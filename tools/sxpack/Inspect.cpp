/*
 * Opens a built setup program and reads its package into a TSetupView, which listing, verifying
 * and extracting then use. OpenSetup loads the program and finds the storage resource, the
 * encoding mark and the checksum state. It then parses the header and texts, places each file's
 * bytes and decodes the embedded uninstaller. ListSetup prints the view as text or JSON.
 * VerifySetup and ExtractSetup first settle the password with CheckedPassword, then decode each
 * file through DecodeChecked with one shared decoder. VerifySetup sends the output to a counting
 * sink, and ExtractSetup writes it to host files. Package strings pass through ShownText, so
 * everything printed or used as a host name is UTF-8.
 */
#include "tools/sxpack/Inspect.h"

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "base/Stream.h"
#include "base/TextEncoding.h"
#include "package/sxChecksum.h"
#include "package/sxDecode.h"
#include "tools/sxpack/Project.h"

namespace sx::pack {

namespace stdfs = std::filesystem;

namespace {

// A JSON string of UTF-8 text.
std::string Json(const std::string& text) {
    std::string out = "\"";
    // RepairUtf8 runs first so the result is well-formed UTF-8; bytes of 0x80 and above then pass
    // through unchanged, and only the quote, the backslash and control bytes are escaped.
    for (unsigned char c : RepairUtf8(text)) {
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

// Each entry is converted to UTF-8 with ShownText before it is escaped; entries are joined with ",
// ", and an empty list gives [].
std::string JsonList(const TSetupView& view, const TStringList& list) {
    std::string out = "[";
    for (int i = 0; i < list.Count(); ++i) out += (i ? ", " : "") + Json(ShownText(view, list[i]));
    return out + "]";
}

// A sink that only counts what is written to it.
class TCountingStream : public TStream {
public:
    // Read always throws, so the sink can only be written to.
    int32_t Read(void*, int32_t) override { throw EReadError(); }
    int32_t Write(const void*, int32_t count) override {
        CheckCount(count);
        size_ += count;
        return count;
    }
    // Only a zero offset from the current position or the end is accepted, and the answer is the
    // byte count; this lets a caller ask for position or size without a real buffer.
    int64_t Seek(int64_t offset, int origin) override {
        if (offset != 0 || origin == kFromBeginning) throw Exception("Invalid stream operation");
        return size_;
    }
    int64_t Written() const { return size_; }

private:
    int64_t size_ = 0;
};

// A memory sink that refuses to grow beyond a limit (a crafted zlib stream
// could otherwise inflate to any size).
class TBoundedSink : public TStream {
public:
    // limit is in bytes; Write rejects any write that would take the total past it.
    explicit TBoundedSink(size_t limit) : limit_(limit) {}
    int32_t Read(void*, int32_t) override { throw EReadError(); }
    int32_t Write(const void* buffer, int32_t count) override {
        CheckCount(count);
        // The check comes before the insert, so a rejected write appends nothing; with 10 bytes
        // held and a limit of 11, a 2-byte write throws and the buffer stays at 10.
        if (bytes_.size() + static_cast<size_t>(count) > limit_) throw Exception("larger than the limit");
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), p, p + count);
        return count;
    }
    int64_t Seek(int64_t offset, int origin) override {
        if (offset != 0 || origin == kFromBeginning) throw Exception("Invalid stream operation");
        return static_cast<int64_t>(bytes_.size());
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    size_t limit_;
    std::vector<uint8_t> bytes_;
};

// Returns null only when the program has no uninstaller resource; otherwise it always returns a
// view, and a decoding or parsing failure is kept in fault so that listing can still show the
// rest.
std::unique_ptr<TUninstallerView> ReadUninstaller(const TPeFile& pe) {
    const TResource* resource = pe.Find(TResId::Id(kRtRcData), TResId::Name(kUninstallerResource));
    if (!resource) return nullptr;
    auto view = std::make_unique<TUninstallerView>();
    view->packedSize = resource->data.size();
    try {
        TReadOnlyMemoryStream source(resource->data.data(), static_cast<int64_t>(resource->data.size()));
        TBoundedSink sink(kMaxUninstallerSize);
        TFileInfo record;
        // A record with Compressed set and an empty password makes DecodeFile inflate the whole
        // resource, which matches the plain zlib stream that EmbedUninstaller stores.
        record.Compressed = 1;
        DecodeFile(source, sink, "", record);
        // The decoded bytes are parsed as a PE file first, which both checks them and yields the
        // version; program is filled only after that succeeds, so it stays empty when fault is
        // set.
        TPeFile program(sink.Bytes());
        view->version = FileVersionText(program);
        view->program = std::move(sink.Bytes());
    } catch (const std::exception& error) {
        view->fault = error.what();
    }
    return view;
}

// Decodes file i into destination and checks its length. One decoder serves
// every file of a setup, as in the setup program.
void DecodeChecked(TFileDecoder& decoder, const TSetupView& view, size_t i, const std::string& password,
                   TStream& destination) {
    // The source is exactly PackedSize bytes starting at the file's offset in the package, so a
    // decoder cannot read into the next file.
    const TFileInfo& info = *view.header.Files[i];
    TReadOnlyMemoryStream source(view.storage->data.data() + view.fileOffsets[i], info.PackedSize);
    const std::string what = "file " + std::to_string(i) + " \"" + ShownText(view, info.Name) + "\"";
    int64_t written;
    try {
        // Any decoder error is rethrown with the setup name, the file index and its shown name, so
        // the message points at the damaged entry.
        written = decoder.Decode(source, destination, password, info);
    } catch (const std::exception& error) {
        throw Exception(view.fileName + ": " + what + ": damaged data (" + error.what() + ")");
    }
    // A decode that succeeds but yields a length other than the table's Size also counts as
    // damage; for example, 900 bytes decoded against a table Size of 1000 is reported.
    if (written != info.Size)
        throw Exception(view.fileName + ": " + what + ": damaged data (" + std::to_string(written) +
                        " bytes decoded, the file table says " + std::to_string(info.Size) + ")");
}

// The message for a package that does not match its checksum.
std::string DamagedMessage(const TSetupView& view) {
    return view.fileName +
           ": the package does not match its checksum; the setup program is damaged (an incomplete download or "
           "a damaged disk)";
}

// None when there is no checksum resource; otherwise the whole storage resource, header and file
// data together, is compared with the checksum.
TChecksumState CheckPackage(const TPeFile& pe, const TResource& storage) {
    const TResource* checksum = pe.Find(TResId::Id(kRtRcData), TResId::Name(kChecksumResource));
    if (!checksum) return TChecksumState::None;
    return PackageMatchesChecksum(checksum->data.data(), checksum->data.size(), storage.data.data(),
                                  storage.data.size())
               ? TChecksumState::Matches
               : TChecksumState::Damaged;
}

// The same words serve the text listing and the JSON "checksum" field; None falls out of the
// switch to "none".
const char* ChecksumText(TChecksumState state) {
    switch (state) {
        case TChecksumState::Matches: return "matches";
        case TChecksumState::Damaged: return "does not match: damaged";
        case TChecksumState::None: break;
    }
    return "none";
}

}  // namespace

// The view's encoding decides how every package string becomes UTF-8; without an encoding mark it
// stays Ansi, and strings are read as Windows-1252.
std::string ShownText(const TSetupView& view, const std::string& text) {
    return view.encoding == TTextEncoding::Utf8 ? RepairUtf8(text) : Cp1252ToUtf8(text);
}

// The PE load error and a missing storage resource are turned into messages that name the file; an
// encoding mark is optional, but one that cannot be parsed is an error.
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
    if (const TResource* mark = view->pe->Find(TResId::Id(kRtRcData), TResId::Name(kEncodingResource))) {
        if (!ParseEncodingMark(mark->data.data(), mark->data.size(), view->encoding))
            throw Exception(fileName + ": the resource " + kEncodingResource + " names no known text encoding");
    }
    // The checksum is settled before the package is parsed, so that a parse failure on a package
    // that fails its checksum is reported as damage instead of as the parser's own message.
    view->checksum = CheckPackage(*view->pe, *view->storage);
    TReadOnlyMemoryStream stream(view->storage->data.data(), static_cast<int64_t>(view->storage->data.size()));
    try {
        view->dataOffset = ReadPackage(stream, view->header, view->texts);
    } catch (const EPackageError& error) {
        if (view->checksum == TChecksumState::Damaged) throw Exception(DamagedMessage(*view));
        throw Exception(fileName + ": " + error.what() + " (" + error.Detail() + ")");
    }
    // Files lie back to back after the data offset, in table order; with a dataOffset of 1000 and
    // PackedSize values of 300 and 50, the offsets are 1000 and 1300.
    int64_t offset = view->dataOffset;
    for (const auto& info : view->header.Files) {
        view->fileOffsets.push_back(offset);
        offset += info->PackedSize;
    }
    // The uninstaller and the signature are read last; neither throws for a damaged part here,
    // since faults are recorded in the view.
    view->uninstaller = ReadUninstaller(*view->pe);
    view->signature = ReadSignature(*view->pe);
    return view;
}

// An unsigned program is summed up in one word; for a mismatch the time stamp is left out and the
// problem text ends the line; otherwise the time stamp or its absence is followed by "matches the
// file".
std::string SignatureSummary(const TSignatureInfo& signature) {
    if (!signature.isSigned) return "unsigned";
    std::string text = signature.subject.empty() ? "signed" : "signed by " + signature.subject;
    if (!signature.digest.empty()) text += "; " + signature.digest;
    if (!signature.matches) return text + "; signature does not match: " + signature.problem;
    text += signature.timestamp.empty() ? "; no time stamp" : "; time-stamped " + signature.timestamp;
    return text + "; matches the file";
}

// Shared values are worked out once for both formats: option names for every flag set in the
// header, a role name per text index, and the file time only when times are stamped.
void ListSetup(const TSetupView& view, bool json, std::ostream& out) {
    const TSXHeaderSL& h = view.header;
    std::vector<std::string> options;
    for (const TFlagName& flag : kFlagNames)
        if (h.HasFlag(flag.byte, flag.mask)) options.push_back(flag.name);
    // A null entry in kTextRoles gives a generic name, for example index 5 gives Text5.
    auto textRole = [](int i) { return kTextRoles[i] ? std::string(kTextRoles[i]) : "Text" + std::to_string(i); };
    const std::string fileTime = h.StampFileTimes ? FormatDateTime(h.FileTime) : "";
    auto show = [&view](const std::string& text) { return ShownText(view, text); };
    auto jsonText = [&view](const std::string& text) { return Json(ShownText(view, text)); };
    const bool utf8 = view.encoding == TTextEncoding::Utf8;

    if (json) {
        const TSignatureInfo& sig = view.signature;
        out << "{\n  \"file\": " << Json(view.fileName) << ",\n  \"encoding\": \""
            << (utf8 ? "utf-8" : "windows-1252") << "\",\n  \"signature\": {\"signed\": "
            << (sig.isSigned ? "true" : "false");
        // The subject, digest, time stamp, match state and problem appear only for a signed
        // program; an empty time stamp becomes JSON null.
        if (sig.isSigned)
            out << ", \"subject\": " << Json(sig.subject) << ", \"digest\": " << Json(sig.digest)
                << ", \"timestamp\": " << (sig.timestamp.empty() ? "null" : Json(sig.timestamp))
                << ", \"matches\": " << (sig.matches ? "true" : "false") << ", \"problem\": " << Json(sig.problem);
        out << "}";
        out << ",\n  \"packageSize\": " << view.storage->data.size()
            << ",\n  \"checksum\": " << Json(ChecksumText(view.checksum))
            << ",\n  \"dataOffset\": " << view.dataOffset << ",\n  \"flags1\": " << int(h.Flags1)
            << ",\n  \"flags2\": " << int(h.Flags2) << ",\n  \"options\": [";
        for (size_t i = 0; i < options.size(); ++i) out << (i ? ", " : "") << Json(options[i]);
        // FileTime is written with 17 significant digits, and the flags are written as plain
        // decimal numbers next to their option names.
        out << "],\n  \"passwordCheckLength\": " << h.PasswordCheckLength
            << ",\n  \"tempFolderIndex\": " << h.TempFolderIndex << ",\n  \"setupInfIndex\": " << h.SetupInfIndex
            << ",\n  \"defaultFolder\": " << jsonText(h.DefaultFolder) << ",\n  \"command\": " << jsonText(h.Command)
            << ",\n  \"commandParams\": " << jsonText(h.CommandParams) << ",\n  \"folders\": " << JsonList(view, h.Folders)
            << ",\n  \"removeProducts\": " << JsonList(view, h.RemoveProducts)
            << ",\n  \"uninstallFolderMask\": " << h.UninstallFolderMask
            << ",\n  \"uninstallFolder\": " << jsonText(h.UninstallFolder) << ",\n  \"uninstallIcon\": "
            << jsonText(h.UninstallIcon) << ",\n  \"afterUninstall\": " << jsonText(h.AfterUninstall)
            << ",\n  \"afterUninstallParams\": " << jsonText(h.AfterUninstallParamString)
            << ",\n  \"components\": " << JsonList(view, h.Components)
            << ",\n  \"componentList\": " << JsonList(view, h.ComponentList)
            << ",\n  \"stampFileTimes\": " << int(h.StampFileTimes) << ",\n  \"fileTime\": "
            << std::setprecision(17) << h.FileTime << ",\n  \"cacheSetup\": " << int(h.CacheSetup)
            << ",\n  \"cachePath\": " << jsonText(h.CachePath) << ",\n  \"cacheKey\": " << jsonText(h.CacheKey)
            << ",\n  \"uninstaller\": ";
        // null stands for a program without an uninstaller; a sound uninstaller has an empty fault
        // string.
        if (const TUninstallerView* u = view.uninstaller.get())
            out << "{\"size\": " << u->program.size() << ", \"packedSize\": " << u->packedSize
                << ", \"version\": " << Json(u->version) << ", \"fault\": " << Json(u->fault) << "}";
        else
            out << "null";
        out << ",\n  \"texts\": {";
        // Texts are keyed by role name for the first 22 indexes and by TextN after that, so no key
        // is ever empty.
        for (int i = 0; i < view.texts.Count(); ++i)
            out << (i ? "," : "") << "\n    " << Json(i < 22 ? textRole(i) : "Text" + std::to_string(i)) << ": "
                << jsonText(view.texts[i]);
        out << "\n  },\n  \"files\": [";
        for (size_t i = 0; i < h.Files.size(); ++i) {
            const TFileInfo& f = *h.Files[i];
            out << (i ? "," : "") << "\n    {\"name\": " << jsonText(f.Name) << ", \"folderIndex\": " << f.FolderIndex
                << ", \"compressed\": " << int(f.Compressed) << ", \"size\": " << f.Size
                << ", \"cipherSize\": " << f.CipherSize << ", \"packedSize\": " << f.PackedSize
                << ", \"offset\": " << view.fileOffsets[i] << "}";
        }
        out << "\n  ]\n}\n";
        return;
    }

    out << "Setup program: " << view.fileName << "\n";
    out << "Encoding: " << (utf8 ? "UTF-8" : "ANSI (8-bit texts, shown as Windows-1252)") << "\n";
    out << "Signature: " << SignatureSummary(view.signature) << "\n";
    out << "Package: " << view.storage->data.size() << " bytes, data area at offset " << view.dataOffset << "\n";
    out << "Checksum: " << ChecksumText(view.checksum) << "\n";
    // setw(2) with a '0' fill prints a flag byte of 5 as 0x05; setw lasts for one field only, so
    // it is given again for Flags2, and decimal output and the space fill are restored afterwards.
    out << "Flags: Flags1=0x" << std::hex << std::setw(2) << std::setfill('0') << int(h.Flags1) << " Flags2=0x"
        << std::setw(2) << int(h.Flags2) << std::dec << std::setfill(' ') << "\n";
    out << "Options:";
    for (const std::string& option : options) out << " " << option;
    out << (options.empty() ? " (none)\n" : "\n");
    out << "Password check block: " << h.PasswordCheckLength << " bytes\n";
    out << "Default folder: " << show(h.DefaultFolder) << "\n";
    out << "Command: " << show(h.Command) << "\nCommand parameters: " << show(h.CommandParams) << "\n";
    out << "Temporary folder index: " << h.TempFolderIndex << "\nSetup INF index: " << h.SetupInfIndex << "\n";
    out << "Folders (" << h.Folders.Count() << "):\n";
    for (int i = 0; i < h.Folders.Count(); ++i) out << "  [" << i << "] " << show(h.Folders[i]) << "\n";
    out << "Products to remove (" << h.RemoveProducts.Count() << "):\n";
    for (int i = 0; i < h.RemoveProducts.Count(); ++i) out << "  " << show(h.RemoveProducts[i]) << "\n";
    // The folder mask is printed in hex without padding, then the stream goes back to decimal for
    // the later counts.
    out << "Uninstall: folder mask 0x" << std::hex << h.UninstallFolderMask << std::dec << ", folder "
        << show(h.UninstallFolder) << ", icon " << show(h.UninstallIcon) << ", after uninstall "
        << show(h.AfterUninstall) << " " << show(h.AfterUninstallParamString) << "\n";
    out << "Components (" << h.Components.Count() << "):";
    for (int i = 0; i < h.Components.Count(); ++i) out << " " << show(h.Components[i]);
    out << "\nComponent list: " << h.ComponentList.Count() << " lines\n";
    out << "File time: " << (h.StampFileTimes ? fileTime : "not stamped") << "\n";
    out << "Cache: " << (h.CacheSetup ? "path " + show(h.CachePath) + ", key " + show(h.CacheKey) : "no")
        << "\n";
    out << "Uninstaller: ";
    if (const TUninstallerView* u = view.uninstaller.get()) {
        if (u->fault.empty())
            out << u->program.size() << " bytes (" << u->packedSize << " packed), version "
                << (u->version.empty() ? "none" : u->version) << "\n";
        else
            out << "damaged (" << u->fault << ")\n";
    } else {
        out << "none\n";
    }
    out << "Texts (" << view.texts.Count() << " lines):\n";
    // Index in two columns, role left-aligned in 21 columns, then std::right is restored so the
    // later right-aligned columns line up.
    for (int i = 0; i < view.texts.Count(); ++i)
        out << "  " << std::setw(2) << i << " " << std::left << std::setw(21)
            << (i < 22 ? textRole(i) : "Text" + std::to_string(i)) << std::right << " " << show(view.texts[i])
            << "\n";
    out << "Files (" << h.Files.size() << "):\n";
    // The header widths match the row widths below, so each heading sits above its column.
    out << "  " << std::setw(5) << "#" << std::setw(7) << "folder" << std::setw(12) << "size" << std::setw(12)
        << "packed" << std::setw(6) << "zlib" << "  name\n";
    // The totals are 64-bit, so adding many sizes of up to 2 GB each cannot wrap.
    uint64_t size = 0, packed = 0;
    for (size_t i = 0; i < h.Files.size(); ++i) {
        const TFileInfo& f = *h.Files[i];
        out << "  " << std::setw(5) << i << std::setw(7) << f.FolderIndex << std::setw(12) << f.Size << std::setw(12)
            << f.PackedSize << std::setw(6) << (f.Compressed ? "yes" : "no") << "  " << show(f.Name) << "\n";
        size += static_cast<uint64_t>(f.Size);
        packed += static_cast<uint64_t>(f.PackedSize);
    }
    out << "Total: " << size << " bytes in " << h.Files.size() << " files, " << packed << " bytes packed\n";
}

// A package without the password flag (byte 0) decodes with an empty key whatever the caller
// gives; with the flag, the password is returned only after the header accepts it.
std::string CheckedPassword(const TSetupView& view, const std::string& password) {
    if (!view.header.HasFlag(0, kFlag1PasswordProtected)) return "";
    if (password.empty()) throw Exception(view.fileName + ": the setup is password protected; give --password");
    if (!view.header.CheckPassword(password)) throw Exception(view.fileName + ": wrong password");
    return password;
}

// Order: the signature first, then the password, then each file, then the checksum, and finally
// the uninstaller, so the first failure found is the one reported.
void VerifySetup(const TSetupView& view, const std::string& password, std::ostream& out) {
    if (view.signature.isSigned && !view.signature.matches)
        throw Exception(view.fileName + ": signature does not match: " + view.signature.problem);
    out << view.fileName << ": signature: " << SignatureSummary(view.signature) << "\n";
    const std::string key = CheckedPassword(view, password);
    uint64_t total = 0;
    // One decoder serves every file in turn, as DecodeChecked expects.
    TFileDecoder decoder;
    for (size_t i = 0; i < view.header.Files.size(); ++i) {
        // Each file is decoded into a fresh counting sink, so nothing is held in memory and only
        // its length is kept for the total.
        TCountingStream sink;
        DecodeChecked(decoder, view, i, key, sink);
        total += static_cast<uint64_t>(sink.Written());
    }
    // Decoding finds damage in packed files; the checksum also in stored
    // ones and in the header.
    if (view.checksum == TChecksumState::Damaged) throw Exception(DamagedMessage(view));
    const TUninstallerView* uninstaller = view.uninstaller.get();
    // An uninstaller that is present but damaged fails verification, while a program without one
    // passes.
    if (uninstaller && !uninstaller->fault.empty())
        throw Exception(view.fileName + ": the uninstaller is damaged (" + uninstaller->fault + ")");
    out << view.fileName << ": OK, " << view.header.Files.size() << " files, " << total << " bytes";
    if (uninstaller) out << ", uninstaller " << uninstaller->program.size() << " bytes";
    out << ", " << (view.checksum == TChecksumState::Matches ? "checksum matches" : "no checksum") << "\n";
}

// Each element is flushed at a separator and at the end: empty and "." elements are dropped and
// ".." throws; for example ".\a\\b" gives "a/b". Bracket removal happens first, so "<..>" becomes
// ".." and also throws.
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

// A package that fails its checksum is refused before the password is checked or any file is
// written.
void ExtractSetup(const TSetupView& view, const std::string& folder, const std::string& password, std::ostream& out) {
    if (view.checksum == TChecksumState::Damaged) throw Exception(DamagedMessage(view));
    const std::string key = CheckedPassword(view, password);
    const TSXHeaderSL& h = view.header;
    std::vector<std::string> subfolders;
    // Host names are UTF-8, whatever the encoding of the package.
    for (int i = 0; i < h.Folders.Count(); ++i)
        subfolders.push_back(FolderToRelativePath(ShownText(view, h.Folders[i])));
    TFileDecoder decoder;
    for (size_t i = 0; i < h.Files.size(); ++i) {
        const TFileInfo& info = *h.Files[i];
        // Package names use backslashes, and they become '/' so that they nest as host path
        // elements.
        std::string name = ShownText(view, info.Name);
        std::replace(name.begin(), name.end(), '\\', '/');
        stdfs::path target = stdfs::path(folder);
        // A FolderIndex of -1 puts the file directly under the target; the subfolder is used only
        // when the package lists folders.
        if (!subfolders.empty() && info.FolderIndex != -1) target /= subfolders[static_cast<size_t>(info.FolderIndex)];
        target /= name;
        std::error_code error;
        // Each file's parent folders are created on demand, so the folders follow the files and
        // only folders that hold files are made.
        stdfs::create_directories(target.parent_path(), error);
        if (error) throw Exception("Cannot create the folder " + target.parent_path().string());
        // The file is created, and DecodeChecked then fills it and checks its length, so a damaged
        // file throws after its host file has been started.
        TFileStream file(target.string(), fs::OpenMode::Create);
        DecodeChecked(decoder, view, i, key, file);
    }
    out << "Extracted " << h.Files.size() << " files to " << folder << "\n";
}

}  // namespace sx::pack
