/*
 * Builds a setup program from a stub and a project. BuildPackage packs the project's files in
 * parallel: each is stored, compressed or encrypted by PackData, or, when neither compression nor
 * a password applies, only measured and later copied straight into the package. The file table is
 * then rebuilt in the shared header and the package is assembled in file order. BuildSetup then
 * stores a checksum of the finished package bytes and the package itself as resources. After that
 * it applies the text encoding, embeds the helper libraries and the uninstaller (signing them when
 * asked), and sets the icon and version. Finally it writes the program beside the output, signs it
 * there and moves it into place.
 */
#include "tools/sxpack/Packer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>

#include "base/ReplacementFile.h"
#include "base/Stream.h"
#include "package/sxChecksum.h"
#include "pe/Manifest.h"
#include "pe/PeResources.h"
#include "pe/PeSignature.h"
#include "storage/ovBlowFish.h"

namespace sx::pack {

namespace stdfs = std::filesystem;

namespace {

// Reads exactly size bytes of the file at path into out.
void ReadFileInto(const std::string& path, uint8_t* out, size_t size) {
    // Opened at the end so that the size can be compared with the one DirectFile measured; a
    // different size means the file changed between measuring and copying.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw Exception("Cannot open " + path);
    if (in.tellg() != static_cast<std::streamoff>(size)) throw Exception(path + " changed while it was packed");
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size)))
        throw Exception("Cannot read " + path);
}

// A file that is stored as it is, only measured now.
TPackedFile DirectFile(const std::string& path) {
    std::error_code error;
    // Only the size is taken now; the bytes are read later by ReadFileInto straight into the
    // package, and size equals cipherSize because nothing is compressed or encrypted.
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw Exception("Cannot read " + path);
    if (size > 0x7FFFFFF0u) throw Exception("A file larger than 2 GB cannot be packed");
    TPackedFile packed;
    packed.size = packed.cipherSize = static_cast<int32_t>(size);
    packed.direct = true;
    return packed;
}

}  // namespace

// Opening at the end gives the size from tellg; a negative value means the position could not be
// read.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw Exception("Cannot open " + path);
    const std::streamoff size = in.tellg();
    if (size < 0) throw Exception("Cannot read " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw Exception("Cannot read " + path);
    return bytes;
}

// The level is checked before the compressor is allocated; a failed allocation is reported as
// std::bad_alloc.
TDeflater::TDeflater(int level) : state_(nullptr) {
    if (level < kMinLevel || level > kMaxLevel) throw Exception("Compression level " + std::to_string(level) +
                                                                " outside 1 to 12");
    state_ = libdeflate_alloc_compressor(level);
    if (!state_) throw std::bad_alloc();
}

TDeflater::~TDeflater() { libdeflate_free_compressor(state_); }

std::vector<uint8_t> TDeflater::Compress(const uint8_t* data, size_t size) {
    // The buffer starts at the compressor's worst-case bound for this input and is then trimmed to
    // the real length.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(state_, size));
    const size_t length = libdeflate_zlib_compress(state_, data, size, out.data(), out.size());
    // The bound always holds the stream; 0 would mean it did not.
    if (length == 0) throw Exception("zlib compression failed");
    out.resize(length);
    return out;
}

// A compressor is made and freed for each call, which suits single resources; BuildPackage keeps
// one per worker instead.
std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size, int level) {
    TDeflater deflater(level);
    return deflater.Compress(data, size);
}

// Compression comes first and encryption second. With Auto, a result that is not smaller is
// dropped, so 100 bytes that compress to 108 are stored as they are.
TPackedFile PackData(std::vector<uint8_t> bytes, TCompression compression, TDeflater& deflater,
                     const std::string& password) {
    const size_t size = bytes.size();
    if (size > 0x7FFFFFFFu) throw Exception("A file larger than 2 GB cannot be packed");
    TPackedFile packed;
    packed.size = static_cast<int32_t>(size);
    if (compression != TCompression::None) {
        packed.data = deflater.Compress(bytes.data(), size);
        packed.compressed = 1;
        if (compression == TCompression::Auto && packed.data.size() >= size) packed.compressed = 0;
    }
    // A stored file keeps the bytes it was given: no copy of a large file.
    if (!packed.compressed) packed.data = std::move(bytes);
    // The compressed form may exceed the input, so its length is checked again, here against the
    // 0x7FFFFFF0 limit that DirectFile also uses.
    if (packed.data.size() > 0x7FFFFFF0u) throw Exception("A packed file larger than 2 GB cannot be stored");
    packed.cipherSize = static_cast<int32_t>(packed.data.size());
    // cipherSize keeps the length before padding; the data is then zero-padded up to a whole
    // number of kCipherBlock blocks before it is encrypted in place.
    if (!password.empty()) {
        packed.data.resize((packed.data.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
        EncryptBuffer(packed.data.data(), static_cast<int32_t>(packed.data.size()), password);
    }
    return packed;
}

// Workers claim indexes with next++, and the first error stops them by setting next to count;
// error keeps only the first message, under errorLock.
std::vector<uint8_t> BuildPackage(const TProject& project, unsigned threads, const TProgress& progress) {
    const size_t count = project.files.size();
    std::vector<TPackedFile> packed(count);
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<uint64_t> bytesRead{0};
    std::mutex errorLock;
    std::string error;

    // Each worker takes the next file; results land at their own index, so
    // the package does not depend on which worker packed what.
    auto work = [&] {
        std::unique_ptr<TDeflater> deflater;
        for (size_t i = next++; i < count; i = next++) {
            try {
                // With no compression and no password a file is only measured; continue skips the
                // shared ++done, so it is counted here instead.
                if (project.compression == TCompression::None && project.password.empty()) {
                    packed[i] = DirectFile(project.files[i].source);
                    bytesRead += static_cast<uint64_t>(packed[i].size);
                    ++done;
                    continue;
                }
                // Each worker makes its own compressor on its first file that needs one, so no
                // compressor is shared between threads.
                if (!deflater) deflater = std::make_unique<TDeflater>(project.level);
                std::vector<uint8_t> bytes = ReadWholeFile(project.files[i].source);
                bytesRead += bytes.size();
                packed[i] = PackData(std::move(bytes), project.compression, *deflater, project.password);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(errorLock);
                if (error.empty()) error = project.files[i].source + ": " + e.what();
                next = count;
            }
            ++done;
        }
    };
    // Zero threads means one per hardware thread, at least one; the count is then capped at the
    // number of files, so 8 threads for 3 files start 3.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(count, 1)));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    // The calling thread only reports while the workers pack.
    while (progress && done < count) {
        progress(done, count, bytesRead);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(errorLock);
        if (!error.empty()) break;
    }
    // Every worker is joined before an error is thrown, so none of them outlives the local state
    // they refer to.
    for (auto& worker : workers) worker.join();
    if (!error.empty()) throw Exception(error);
    if (progress) progress(count, count, bytesRead);

    // The file table in the project's shared header is rebuilt here in file order;
    // WritePackageHead needs it complete before the head can be written.
    TSXHeaderSL& header = *project.header;
    header.Files.clear();
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        auto info = std::make_unique<TFileInfo>();
        info->Name = project.files[i].name;
        info->Compressed = packed[i].compressed;
        info->Size = packed[i].size;
        info->CipherSize = packed[i].cipherSize;
        // A direct file's packed size is its plain size, since its bytes are not held yet.
        info->PackedSize = packed[i].direct ? packed[i].size : static_cast<int32_t>(packed[i].data.size());
        info->FolderIndex = project.files[i].folderIndex;
        total += static_cast<uint64_t>(info->PackedSize);
        header.Files.push_back(std::move(info));
    }
    TMemoryStream head;
    WritePackageHead(head, header, project.texts);
    // The limit counts the head and every packed file, and it is checked before any memory is
    // reserved for the package.
    if (head.Size() + total > 0xF0000000u) throw Exception("The package would be larger than 3.75 GB");
    // Each packed file is let go once copied, and stored files are read
    // straight into place, so the package is held about once.
    // Reserved, not filled: memory is taken only as the pieces arrive.
    std::vector<uint8_t> package;
    package.reserve(static_cast<size_t>(head.Size() + total));
    package.insert(package.end(), head.Bytes().begin(), head.Bytes().end());
    // Files are appended in index order, which matches the offsets the header implies.
    for (size_t i = 0; i < count; ++i) {
        TPackedFile& file = packed[i];
        if (file.direct) {
            const size_t at = package.size();
            package.resize(at + static_cast<size_t>(file.size));
            ReadFileInto(project.files[i].source, package.data() + at, static_cast<size_t>(file.size));
        } else {
            package.insert(package.end(), file.data.begin(), file.data.end());
            // Swapping with an empty vector frees each packed file's buffer as soon as it has been
            // copied.
            std::vector<uint8_t>().swap(file.data);
        }
    }
    return package;
}

// UTF-8 sets the manifest code page and writes the encoding mark; ANSI removes any mark and
// refuses a stub whose manifest makes UTF-8 the active code page.
void ApplyEncoding(TPeFile& pe, TTextEncoding encoding) {
    const TResId type = TResId::Id(kRtRcData), mark = TResId::Name(kEncodingResource);
    if (encoding == TTextEncoding::Utf8) {
        SetUtf8CodePage(pe);
        pe.Set(type, mark, 0, std::vector<uint8_t>(kEncodingUtf8, kEncodingUtf8 + std::strlen(kEncodingUtf8)));
        return;
    }
    // A setup program built before as UTF-8 may serve as the stub: its mark
    // goes, and its manifest would show the 8-bit texts as UTF-8.
    pe.Remove(type, mark);
    std::string codePage;
    try {
        codePage = ActiveCodePage(pe);
    } catch (const EPeError&) {
        // A manifest this reader does not follow is kept as it is, as before.
    }
    if (SameText(codePage, "UTF-8"))
        throw Exception("the stub's manifest sets the active code page to UTF-8, which garbles the 8-bit texts of "
                        "an ANSI setup: build with Encoding=utf-8 or on another stub");
}

std::string FindUninstaller(const TProject& project, const std::string& stub) {
    // No uninstaller is looked for unless the header's WriteUninstall flag (byte 1) is set and the
    // project allows one; an explicit path wins over the file beside the stub.
    if (!project.header->HasFlag(1, kFlag2WriteUninstall) || project.noUninstaller) return std::string();
    if (!project.uninstaller.empty()) return project.uninstaller;
    const std::string beside = (stdfs::path(stub).parent_path() / kUninstallerFileName).string();
    if (stdfs::is_regular_file(beside)) return beside;
    throw Exception("the package writes uninstall information (WriteUninstall), but there is no uninstaller: " +
                    beside + " (beside the setup program) is missing; give --uninstaller FILE or Uninstaller= in "
                    "[Setup], or Uninstaller=none to build without one");
}

// The program is parsed only to prove that it is a PE file, and is then stored as one zlib stream,
// which ReadUninstaller inflates.
void EmbedUninstaller(TPeFile& setup, const std::string& fileName, const std::vector<uint8_t>& program, int level) {
    try {
        TPeFile check(program);
    } catch (const EPeError& error) {
        throw Exception(fileName + ": the uninstaller is not a Windows program (" + error.what() + ")");
    }
    setup.Set(TResId::Id(kRtRcData), TResId::Name(kUninstallerResource), 0,
              ZlibCompress(program.data(), program.size(), level));
}

namespace {

// A library that travels in the setup program is signed with the same key,
// unless it carries a signature of its own (which stays as it is). scratch is
// a file name to sign it under.
std::vector<uint8_t> SignedLibrary(std::vector<uint8_t> bytes, const std::string& name, const std::string& scratch,
                                   const TSignOptions& signing) {
    // An already signed program and bytes that are not a PE file are both returned as they are;
    // only unsigned programs are signed.
    try {
        if (FindSignature(TPeFile(bytes)).Signed()) return bytes;
    } catch (const EPeError&) {
        return bytes;  // not a program: nothing that Windows would check
    }
    // Signing works on a file, so the bytes go through the scratch file, which is removed on both
    // the success and the failure path.
    try {
        TMemoryStream copy;
        copy.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        copy.SaveToFile(scratch);
        SignFile(scratch, signing);
        bytes = ReadWholeFile(scratch);
    } catch (const std::exception& error) {
        std::remove(scratch.c_str());
        throw Exception("Cannot sign " + name + ": " + error.what());
    }
    std::remove(scratch.c_str());
    return bytes;
}

}  // namespace

// The uninstaller is looked for before anything is packed, so a missing one fails the build before
// the slow part.
void BuildSetup(const TProject& project, const std::string& stub, const std::string& output, unsigned threads,
                const TProgress& progress, const TSignOptions* signing) {
    const std::string uninstaller = FindUninstaller(project, stub);
    TPeFile pe = TPeFile::Load(stub);
    std::vector<uint8_t> package = BuildPackage(project, threads, progress);
    // The checksum is taken over the final package bytes before they are moved into the storage
    // resource.
    pe.Set(TResId::Id(kRtRcData), TResId::Name(kChecksumResource), 0,
           MakePackageChecksum(package.data(), package.size()));
    pe.Set(TResId::Id(kRtRcData), TResId::Name(kPackageResource), 0, std::move(package));
    try {
        ApplyEncoding(pe, project.encoding);
    } catch (const Exception& error) {
        throw Exception(stub + ": " + error.what());
    }

    // A resource left over from the stub is removed first, so an empty path leaves the setup
    // without that library.
    auto library = [&](const std::string& path, const char* resource) {
        pe.Remove(TResId::Id(kRtRcData), TResId::Name(resource));
        if (path.empty()) return;
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        if (signing) bytes = SignedLibrary(std::move(bytes), path, output + "." + resource + ".tmp", *signing);
        pe.Set(TResId::Id(kRtRcData), TResId::Name(resource), 0,
               ZlibCompress(bytes.data(), bytes.size(), project.level));
    };
    library(project.dialogsLibrary, kDialogsResource);
    library(project.clientLibrary, kClientResource);
    // The uninstaller resource is likewise cleared first, so that one from a stub built earlier
    // never survives.
    pe.Remove(TResId::Id(kRtRcData), TResId::Name(kUninstallerResource));
    if (!uninstaller.empty()) {
        std::vector<uint8_t> program = ReadWholeFile(uninstaller);
        if (signing) program = SignedLibrary(std::move(program), uninstaller, output + ".uninstaller.tmp", *signing);
        EmbedUninstaller(pe, uninstaller, program, project.level);
    }

    if (!project.icon.empty()) {
        try {
            pe.SetIcon(ReadWholeFile(project.icon));
        } catch (const EPeError& error) {
            throw Exception(project.icon + ": " + error.what());
        }
    }
    if (project.hasVersion) {
        uint16_t language = 0x0409;
        std::vector<TResId> old;
        // Every version resource is removed, whatever its name, so that only the one built from
        // the project remains.
        for (const TResource& r : pe.Resources())
            if (r.type == TResId::Id(kRtVersion)) old.push_back(r.name);
        for (const TResId& name : old) pe.Remove(TResId::Id(kRtVersion), name);
        pe.Set(TResId::Id(kRtVersion), TResId::Id(1), language, BuildVersionInfo(project.version));
    }

    // Written beside the output, signed there, and put in its place only
    // when complete.
    TReplacementFile file(output);
    // The program is saved to the replacement file's temporary path, and the output itself is
    // untouched until Commit.
    pe.SaveToStream(file);
    if (signing) {
        // The stream is closed before signing so that the signer sees the complete file.
        file.CloseStream();
        try {
            SignFile(file.TempPath(), *signing);
        } catch (const Exception& error) {
            throw Exception("Cannot sign " + output + ": " + error.what());
        }
    }
    // Commit runs only after saving and signing have succeeded, so a failure leaves any earlier
    // output in place.
    file.Commit();
}

}  // namespace sx::pack
