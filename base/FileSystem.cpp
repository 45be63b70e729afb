// The parts of the platform interface that both back ends share.
#include "base/FileSystem.h"

#include <atomic>

#include "base/FileSystemShared.h"

namespace sx::fs {

namespace {

// Bytes that writes may still take before the simulated disk is full;
// negative when no full disk is simulated.
std::atomic<int64_t> writeBudget{-1};

}  // namespace

void SimulateFullDisk(int64_t bytes) { writeBudget = bytes < 0 ? -1 : bytes; }

int32_t ClaimWrite(int32_t count) {
    int64_t budget = writeBudget.load();
    if (budget < 0) return count;
    int32_t allowed = static_cast<int32_t>(budget < count ? budget : count);
    writeBudget = budget - allowed;
    return allowed;
}

}  // namespace sx::fs
