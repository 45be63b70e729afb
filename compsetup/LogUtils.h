// The trace facility of the component setup: one routine that the main
// steps call with a fixed text, and the process-wide trace list beside it.
// The routine records nothing; the trace points stay in the code so that a
// build that wants a trace only has to change TraceMessage.
#pragma once

#include <string>

#include "base/StringList.h"

namespace sx {

// The trace list: a plain string list without state of its own.
class TLogger : public TStringList {};

// The one trace list of the process, created before the setup run and
// destroyed at exit. It stays empty.
TLogger& Logger();

// Accepts one trace text and discards it; never fails.
void TraceMessage(const std::string& text) noexcept;

}  // namespace sx
