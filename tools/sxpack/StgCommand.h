// sxpack stg: builds, lists, extracts, edits and compacts storage containers
// (component packages).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sx::pack {

// Runs "sxpack stg ARGS...": args are the words after "stg". Writes results
// to out and messages to err. Returns the exit code: 0 success, 1 failure,
// 2 wrong usage.
int RunStgCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sx::pack
