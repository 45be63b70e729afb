/*
 * Builds a new storage container in one pass. WriteContainer checks the version, derives the
 * header flags and the pipeline flags from the options, and writes a first header. It then writes
 * each entry as its own pipeline region directly after the previous one and collects a directory
 * entry for each. After the last region the header is written again with the total data size, and
 * the directory follows the data. CreateContainer owns the output file and deletes it when
 * anything raises.
 */
#include "storage/ovsMake.h"

#include <memory>

#include "base/FileSystem.h"
#include "storage/ovsFile.h"
#include "storage/ovsPipe.h"

namespace sx {

static void WriteContainer(TFileStream& out, const TStgCreateOptions& options,
                           const std::vector<TStgNewEntry>& entries) {
    if (options.version != kStgVersion100 && options.version != kStgVersion101)
        throw Exception("Unsupported container version");
    // Only the three filter bits survive; any other bits in options.filters are dropped before
    // they reach the header.
    const uint16_t filters = options.filters & (kStgFlagBlowFish | kStgFlagZip | kStgFlagXOR);
    uint16_t flags = filters;
    if (options.passwordProtected) flags |= kStgFlagPassword;
    if (options.compactOnOpen) flags |= kStgFlagCompact;
    const uint8_t pipeFlags = PipelineFlagsOf(flags);

    TStgHeader header;
    header.SetSignature(kStgSignature);
    header.SetVersion(options.version);
    header.SetFlags(flags);
    if (options.passwordProtected) {
        uint8_t verifier[16];
        MakePasswordVerifier(options.password, verifier);
        header.SetVerifier(verifier);
    }
    if (options.version == kStgVersion101) {
        header.extensionLength = static_cast<int32_t>(options.extension.size());
        header.extension = options.extension;
    }
    const uint32_t regionHeader = RegionHeaderSizeOf(pipeFlags);
    header.SetRegionHeaderSize(regionHeader);
    // Written now so that the regions can start after it; it is written again after the loop, once
    // the data size is known.
    header.Write(out);

    // Openers key the cipher with the first 16 characters of the password.
    const std::string password = options.password.substr(0, 16);
    TStringList directory;
    const int64_t dataStart = header.HeaderSize();
    int64_t position = dataStart;
    for (const TStgNewEntry& item : entries) {
        if (item.name.size() > static_cast<size_t>(TStgEntry::kMaxName))
            throw Exception("Entry name longer than 64 characters: " + item.name);
        // The reserved bytes and the header slots start out as zeros.
        const std::vector<uint8_t> zeros(regionHeader, 0);
        out.SetPosition(position);
        out.WriteBuffer(zeros.data(), static_cast<int32_t>(zeros.size()));

        // Wraps the region so that the pipeline's offsets count from the region's start, which is
        // what its header slots and data offset assume.
        TConnectedStream region(out, position);
        TPipedFile piped(nullptr, password, false, pipeFlags, &region);
        // Checks that the region header size recorded in the container header is the layout this
        // pipeline really uses for its slots.
        if (piped.DataOffset() != regionHeader) throw Exception("Pipeline layout mismatch");
        piped.OpenWrite();
        if (!item.sourceFile.empty()) {
            TFileStream source(item.sourceFile, fs::OpenMode::Read);
            piped.WriteFrom(source, -1);
        } else if (!item.data.empty()) {
            TReadOnlyMemoryStream source(item.data.data(), static_cast<int64_t>(item.data.size()));
            piped.WriteFrom(source, -1);
        }
        piped.Close();
        // The bytes the source filter wrote after the data offset, that is the region's size
        // without its reserved bytes and header slots.
        const int64_t stored = piped.Pipeline().SourceFilter().GetStoredSize();

        auto entry = std::make_shared<TStgEntry>();
        entry->SetName(item.name);
        entry->SetId(item.id);
        entry->SetPosition(static_cast<uint32_t>(position));
        entry->SetStoredSize(static_cast<uint32_t>(stored));
        entry->SetAttributes(item.attributes);
        directory.AddObject(item.name, entry);
        // The next region starts right after this one's header part and stored bytes.
        position += regionHeader + stored;
        // Entry positions and sizes are stored as 32-bit fields, so the running position must stay
        // within 4 GiB; the check runs after each region is written.
        if (position > 0xFFFFFFFFll) throw Exception("Container larger than 4 GiB");
    }
    header.SetDataSize(static_cast<uint32_t>(position - dataStart));
    header.Write(out);
    WriteStgDirectory(out, position, directory);
}

void CreateContainer(const std::string& fileName, const TStgCreateOptions& options,
                     const std::vector<TStgNewEntry>& entries) {
    try {
        TFileStream out(fileName, fs::OpenMode::Create);
        WriteContainer(out, options, entries);
    } catch (...) {
        fs::RemoveFile(fileName);
        throw;
    }
}

}  // namespace sx
