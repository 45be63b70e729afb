// The process log of silent mode, shared by the setup program and the
// uninstaller.
//
// In silent mode every notice and error that would be shown becomes an entry
// of LogText; the program entry writes the log at exit and ends with
// MaxSeverity as its exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sx {

// Process-wide state, living for the whole process.
extern bool Silent;
extern std::string LogText;
extern int32_t MaxSeverity;

constexpr const char* kLogSeparator =
    "\r\n\r\n\r\n********************************************************************************\r\n";

// Appends one entry to LogText (preceded by "Created on ..." before the
// first one) and raises EAbort when severity is above 0.
void AddLogEntry(int32_t severity, const std::string& caption, const std::string& text);

// Waits milliseconds rounded up to whole 50 ms slices, calling callback (if
// set) after each slice.
void DelayWithMessages(int32_t milliseconds, const std::function<void()>& callback);

}  // namespace sx
