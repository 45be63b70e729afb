#include "tools/sxpack/Packer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>

#include "base/Stream.h"
#include "pe/PeResources.h"
#include "storage/ovBlowFish.h"

namespace sx::pack {

namespace stdfs = std::filesystem;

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

TDeflater::TDeflater(int level) : state_(nullptr) {
    if (level < kMinLevel || level > kMaxLevel) throw Exception("Compression level " + std::to_string(level) +
                                                                " outside 1 to 12");
    state_ = libdeflate_alloc_compressor(level);
    if (!state_) throw std::bad_alloc();
}

TDeflater::~TDeflater() { libdeflate_free_compressor(state_); }

std::vector<uint8_t> TDeflater::Compress(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(state_, size));
    const size_t length = libdeflate_zlib_compress(state_, data, size, out.data(), out.size());
    // The bound always holds the stream; 0 would mean it did not.
    if (length == 0) throw Exception("zlib compression failed");
    out.resize(length);
    return out;
}

std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size, int level) {
    TDeflater deflater(level);
    return deflater.Compress(data, size);
}

TPackedFile PackData(const uint8_t* data, size_t size, TCompression compression, TDeflater& deflater,
                     const std::string& password) {
    if (size > 0x7FFFFFFFu) throw Exception("A file larger than 2 GB cannot be packed");
    TPackedFile packed;
    packed.size = static_cast<int32_t>(size);
    if (compression != TCompression::None) {
        packed.data = deflater.Compress(data, size);
        packed.compressed = 1;
        if (compression == TCompression::Auto && packed.data.size() >= size) {
            packed.data.clear();
            packed.compressed = 0;
        }
    }
    if (!packed.compressed) packed.data.assign(data, data + size);
    if (packed.data.size() > 0x7FFFFFF0u) throw Exception("A packed file larger than 2 GB cannot be stored");
    packed.cipherSize = static_cast<int32_t>(packed.data.size());
    if (!password.empty()) {
        packed.data.resize((packed.data.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
        EncryptBuffer(packed.data.data(), static_cast<int32_t>(packed.data.size()), password);
    }
    return packed;
}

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
                if (!deflater) deflater = std::make_unique<TDeflater>(project.level);
                const std::vector<uint8_t> bytes = ReadWholeFile(project.files[i].source);
                packed[i] = PackData(bytes.data(), bytes.size(), project.compression, *deflater, project.password);
                bytesRead += bytes.size();
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(errorLock);
                if (error.empty()) error = project.files[i].source + ": " + e.what();
                next = count;
            }
            ++done;
        }
    };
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
    for (auto& worker : workers) worker.join();
    if (!error.empty()) throw Exception(error);
    if (progress) progress(count, count, bytesRead);

    TSXHeaderSL& header = *project.header;
    header.Files.clear();
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        auto info = std::make_unique<TFileInfo>();
        info->Name = project.files[i].name;
        info->Compressed = packed[i].compressed;
        info->Size = packed[i].size;
        info->CipherSize = packed[i].cipherSize;
        info->PackedSize = static_cast<int32_t>(packed[i].data.size());
        info->FolderIndex = project.files[i].folderIndex;
        total += packed[i].data.size();
        header.Files.push_back(std::move(info));
    }
    TMemoryStream head;
    WritePackageHead(head, header, project.texts);
    if (head.Size() + total > 0xF0000000u) throw Exception("The package would be larger than 3.75 GB");
    std::vector<uint8_t> package;
    package.reserve(static_cast<size_t>(head.Size() + total));
    package.insert(package.end(), head.Bytes().begin(), head.Bytes().end());
    for (TPackedFile& file : packed) {
        package.insert(package.end(), file.data.begin(), file.data.end());
        std::vector<uint8_t>().swap(file.data);
    }
    return package;
}

void BuildSetup(const TProject& project, const std::string& stub, const std::string& output, unsigned threads,
                const TProgress& progress) {
    TPeFile pe = TPeFile::Load(stub);
    std::vector<uint8_t> package = BuildPackage(project, threads, progress);
    pe.Set(TResId::Id(kRtRcData), TResId::Name(kPackageResource), 0, std::move(package));

    auto library = [&](const std::string& path, const char* resource) {
        pe.Remove(TResId::Id(kRtRcData), TResId::Name(resource));
        if (path.empty()) return;
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        pe.Set(TResId::Id(kRtRcData), TResId::Name(resource), 0,
               ZlibCompress(bytes.data(), bytes.size(), project.level));
    };
    library(project.dialogsLibrary, kDialogsResource);
    library(project.clientLibrary, kClientResource);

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
        for (const TResource& r : pe.Resources())
            if (r.type == TResId::Id(kRtVersion)) old.push_back(r.name);
        for (const TResId& name : old) pe.Remove(TResId::Id(kRtVersion), name);
        pe.Set(TResId::Id(kRtVersion), TResId::Id(1), language, BuildVersionInfo(project.version));
    }

    const std::string temporary = output + ".tmp";
    try {
        pe.SaveToFile(temporary);
        std::error_code error;
        stdfs::rename(temporary, output, error);
        if (error) throw Exception("Cannot write " + output + ": " + error.message());
    } catch (...) {
        std::error_code ignored;
        stdfs::remove(temporary, ignored);
        throw;
    }
}

}  // namespace sx::pack
