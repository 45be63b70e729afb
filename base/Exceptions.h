// The exception classes shared by every layer.
//
// `Exception` is the common base of all errors the system raises and also
// serves as the general exception class: code that has nothing more specific
// to say throws it with a message. `EAbort` is the silent abort: it ends the
// current operation (or the whole run) and is never shown to anybody.
#pragma once

#include <stdexcept>
#include <string>

namespace sx {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Raised to stop silently; the handler at the top of the run swallows it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// Errors of the stream layer's read-exactly and write-exactly helpers and of
// streams that cannot do what was asked.
class EReadError : public Exception {
public:
    explicit EReadError(const std::string& message = "Stream read error") : Exception(message) {}
};

class EWriteError : public Exception {
public:
    explicit EWriteError(const std::string& message = "Stream write error") : Exception(message) {}
};

class EFileError : public Exception {
public:
    explicit EFileError(const std::string& message) : Exception(message) {}
};

}  // namespace sx
