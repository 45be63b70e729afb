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
// first one), with every "\n" of caption and text turned into a line
// break, and raises EAbort when severity is above 0.
void AddLogEntry(int32_t severity, const std::string& caption, const std::string& text);
// Appends one entry with caption and text as they are (a path in them
// keeps its backslashes) and goes on: for a run that reports a failure and
// carries on. MaxSeverity grows as with AddLogEntry.
void AppendLogEntry(int32_t severity, const std::string& caption, const std::string& text);

// The default log of a program: "C:\" + the program file's name with its
// extension changed to ".log" (programPath may carry a folder).
std::string DefaultLogFileName(const std::string& programPath);
// Writes LogText, when there is any, to fileName; an error is ignored (the
// log is the last thing a run does and has nobody left to tell).
void WriteLogFile(const std::string& fileName);

// Waits milliseconds rounded up to whole 50 ms slices, calling callback (if
// set) after each slice.
void DelayWithMessages(int32_t milliseconds, const std::function<void()>& callback);

}  // namespace sx
