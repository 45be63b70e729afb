/*
 * Keeps the silent-mode log in process-wide globals. Each entry is appended to LogText and can
 * raise MaxSeverity; AddLogEntry expands line breaks first and then throws EAbort for errors, and
 * WriteLogFile saves the text at the end.
 */
#include "common/sxLog.h"

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "install/ovUtils.h"

namespace sx {

bool Silent = false;
std::string LogText;
int32_t MaxSeverity = 0;

void AppendLogEntry(int32_t severity, const std::string& caption, const std::string& text) {
    if (severity > MaxSeverity) MaxSeverity = severity;
    // A severity of 0 or below is logged as a hidden message.
    const char* kind = severity > 0 ? "Error" : "Hidden Message";
    if (LogText.empty()) LogText = "Created on " + fs::LocalDateTimeText();
    LogText += kLogSeparator;
    LogText += std::string(kind) + " (" + caption + "): \r\n\r\n" + text;
}

void AddLogEntry(int32_t severity, const std::string& caption, const std::string& text) {
    AppendLogEntry(severity, ExpandLineBreaks(caption), ExpandLineBreaks(text));
    // Thrown only after the entry is appended, so an error is in the log before the run aborts.
    if (severity > 0) throw EAbort();
}

std::string DefaultLogFileName(const std::string& programPath) {
    std::string name = ExtractFileName(programPath);
    size_t dot = name.find_last_of('.');
    // For example, D:\tools\setup.exe gives C:\setup.log.
    if (dot != std::string::npos) name.resize(dot);
    return "C:\\" + name + ".log";
}

void WriteLogFile(const std::string& fileName) {
    if (LogText.empty()) return;
    try {
        WriteTextFile(LogText, fileName);
    } catch (...) {
    }
}

void DelayWithMessages(int32_t milliseconds, const std::function<void()>& callback) {
    // For example, 120 ms runs three slices, 150 ms in all.
    for (int32_t elapsed = 0; elapsed < milliseconds; elapsed += 50) {
        fs::Sleep(50);
        if (callback) callback();
    }
}

}  // namespace sx
