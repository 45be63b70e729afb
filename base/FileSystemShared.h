// What the back ends of the platform interface share (not for its users).
#pragma once

#include <cstdint>

namespace sx::fs {

// How many of count bytes a write may take under a simulated full disk
// (SimulateFullDisk): count when none is simulated; the bytes are taken from
// what is left.
int32_t ClaimWrite(int32_t count);

}  // namespace sx::fs
