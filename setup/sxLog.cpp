/*
 * Holds the process-wide silent-mode log and the severity that becomes the exit code. It also
 * reads and writes the package's two-byte length-prefixed strings and provides a sliced wait.
 */
#include "setup/sxLog.h"

#include <chrono>
#include <thread>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Stream.h"
#include "install/ovUtils.h"

namespace sx {

bool Silent = false;
std::string LogText;
int32_t MaxSeverity = 0;

void AddLogEntry(int32_t severity, const std::string& caption, const std::string& text) {
    // Keeps the highest severity seen so far.
    if (severity > MaxSeverity) MaxSeverity = severity;
    const char* kind = severity > 0 ? "Error" : "Hidden Message";
    if (LogText.empty()) LogText = "Created on " + fs::LocalDateTimeText();
    LogText += kLogSeparator;
    LogText += ExpandLineBreaks(std::string(kind) + " (" + caption + "): \\n\\n" + text);
    // Raised after the entry is appended, so the log keeps the error that ended the run.
    if (severity > 0) throw EAbort();
}

std::string ReadString(TStream& stream) {
    uint8_t length[2];
    stream.ReadBuffer(length, 2);
    // Low byte first: bytes 0x34, 0x12 give 0x1234, which is 4660.
    int32_t size = length[0] | (length[1] << 8);
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0) stream.ReadBuffer(&text[0], size);
    return text;
}

void WriteString(TStream& stream, const std::string& text) {
    if (text.size() > 0xFFFF) throw Exception("String too long for the package (" + std::to_string(text.size()) +
                                              " bytes, at most 65535)");
    uint8_t length[2] = {static_cast<uint8_t>(text.size() & 0xFF), static_cast<uint8_t>(text.size() >> 8)};
    stream.WriteBuffer(length, 2);
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

void DelayWithMessages(int32_t milliseconds, const std::function<void()>& callback) {
    // Counts whole 50 ms slices, so 120 ms gives three slices (150 ms), and zero or less does not
    // wait.
    for (int32_t elapsed = 0; elapsed < milliseconds; elapsed += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (callback) callback();
    }
}

}  // namespace sx
