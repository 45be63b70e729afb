#include "common/sxLog.h"

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "install/ovUtils.h"

namespace sx {

bool Silent = false;
std::string LogText;
int32_t MaxSeverity = 0;

void AddLogEntry(int32_t severity, const std::string& caption, const std::string& text) {
    if (severity > MaxSeverity) MaxSeverity = severity;
    const char* kind = severity > 0 ? "Error" : "Hidden Message";
    if (LogText.empty()) LogText = "Created on " + fs::LocalDateTimeText();
    LogText += kLogSeparator;
    LogText += ExpandLineBreaks(std::string(kind) + " (" + caption + "): \\n\\n" + text);
    if (severity > 0) throw EAbort();
}

void DelayWithMessages(int32_t milliseconds, const std::function<void()>& callback) {
    for (int32_t elapsed = 0; elapsed < milliseconds; elapsed += 50) {
        fs::Sleep(50);
        if (callback) callback();
    }
}

}  // namespace sx
