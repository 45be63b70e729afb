#include "compsetup/LogUtils.h"

namespace sx {

TLogger& Logger() {
    // A function-local object: constructed on first use (the program entry
    // touches it at start) and destroyed at exit.
    static TLogger logger;
    return logger;
}

void TraceMessage(const std::string& text) noexcept {
    // Trace points are kept, their texts are not recorded.
    (void)text;
}

}  // namespace sx
