// The process log of silent mode and the length-prefixed strings of the
// package format.
//
// In silent mode every notice and error that would be shown becomes an entry
// of LogText; the program entry writes the log at exit and ends with
// MaxSeverity as its exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sx {

class TStream;

// Process-wide state, living for the whole process.
extern bool Silent;
extern std::string LogText;
extern int32_t MaxSeverity;

constexpr const char* kLogSeparator =
    "\r\n\r\n\r\n********************************************************************************\r\n";

// Appends one entry to LogText (preceded by "Created on ..." before the
// first one) and raises EAbort when severity is above 0.
void AddLogEntry(int32_t severity, const std::string& caption, const std::string& text);

// A 16-bit little-endian length, then that many bytes. ReadString raises
// EReadError when the stream runs short; WriteString raises Exception for a
// string longer than 65,535 bytes.
std::string ReadString(TStream& stream);
void WriteString(TStream& stream, const std::string& text);

// Waits milliseconds rounded up to whole 50 ms slices, calling callback (if
// set) after each slice.
void DelayWithMessages(int32_t milliseconds, const std::function<void()>& callback);

}  // namespace sx
