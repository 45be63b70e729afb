/*
 * Reads and writes one container region through a TPipeline whose filters are chosen by the flag
 * byte. The constructor rewinds the stream and stacks the filters in table order, and only the
 * cipher gets the password. Open and Close bracket use. Writes enter at the top filter, and
 * extraction runs the whole chain into a target. The destructor closes an open pipeline and frees
 * it, then frees the stream when it owns it.
 */
#include "storage/ovsFile.h"

#include "base/FileSystem.h"
#include "storage/ovsZIP.h"

namespace sx {

namespace {

// The filters of a piped file in stacking order, chosen by flag bit.
struct TPipedFilterEntry {
    uint8_t flag;
    TDataFilterClass filterClass;
    bool takesPassword;
};

// Order matters: each filter goes on top of those before it, so zip ends as the top filter that
// WriteData and WriteFrom feed.
const TPipedFilterEntry kPipedFilters[] = {
    {kPipeBlowFish, &TBlowFishFilter::Create, true},
    {kPipeXORScrambler, &TXORScramblerFilter::Create, false},
    {kPipeZip, &TZipFilter::Create, false},
};

}  // namespace

TPipedFile::TPipedFile(TovFileStg* storage, const std::string& password, bool ownsStream, uint8_t filterFlags,
                       TStream* stream)
    : stream_(stream), ownsStream_(ownsStream), storage_(storage) {
    if (!stream_) throw EAbort();
    stream_->SetPosition(0);
    pipeline_ = std::make_unique<TPipeline>(*stream_, filterFlags);
    for (const auto& entry : kPipedFilters) {
        if ((filterFlags & entry.flag) == 0) continue;
        if (entry.takesPassword)
            pipeline_->AddProtectedFilter(entry.filterClass, password);
        else
            pipeline_->AddFilter(entry.filterClass);
    }
}

TPipedFile::~TPipedFile() {
    if (open_) {
        try {
            Close();
        } catch (...) {
        }
    }
    // The pipeline is freed before the stream it works on.
    pipeline_.reset();
    if (ownsStream_) delete stream_;
}

void TPipedFile::Open(uint8_t mode) {
    mode_ = mode;
    pipeline_->Open(mode);
    open_ = true;
}

void TPipedFile::Close() {
    open_ = false;
    pipeline_->Close();
}

void TPipedFile::WriteData(const void* buffer, int32_t count) { pipeline_->TopFilter().WriteBuffer(buffer, count); }

void TPipedFile::WriteFrom(TStream& source, int64_t count) {
    CopyStreamData(source, pipeline_->TopFilter(), -1, -1, count);
}

void TPipedFile::ExtractTo(TStream& destination) { pipeline_->ExtractTo(destination); }

void TPipedFile::ExtractToFile(const std::string& fileName) {
    if (fs::FileExists(fileName)) fs::SetAttributes(fileName, fs::kAttrArchive);
    TFileStream file(fileName, fs::OpenMode::Create);
    pipeline_->ExtractTo(file);
}

int64_t TPipedFile::RegionSize() const {
    return static_cast<int64_t>(pipeline_->DataOffset()) + pipeline_->SourceFilter().GetStoredSize();
}

}  // namespace sx
