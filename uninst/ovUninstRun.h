// One run of the uninstaller: reads the uninstall INF named on its command
// line, asks whether to remove the product, removes it inside a progress
// dialog and ends with a notice of what could not be removed. In silent
// mode it asks and shows nothing: every notice and error becomes an entry
// of the log, and the highest severity is the exit code.
//
// Log entries (caption, severity):
//   "Uninstall Error Code 264"    8  no usable command line or INF: nothing removed
//   "Uninstall Item Code 265"     8  an entry that could not be removed or was refused
//   "Uninstall Restart Code 266"  4  an entry that is removed at the next restart
//   "Uninstall Kept Code 267"     0  a folder kept for the files it holds
//   "Uninstall Message Code 268"  0  the outcome; the uninstaller's own removal
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/sxCommandLine.h"
#include "install/ovUninstInf.h"
#include "install/ovUninstRemove.h"

namespace sx {

constexpr int32_t kSeverityError = 8;
constexpr int32_t kSeverityRestart = 4;

class TUninstallRun {
public:
    // commandLine: the whole command line, the program name first.
    explicit TUninstallRun(const std::string& commandLine);
    // The whole run; reports everything itself and raises nothing.
    void Execute();
    // Where the silent-mode log goes (/LOG= or the default).
    const std::string& LogPath() const { return logPath_; }

private:
    bool ReadCommand();
    bool ReadPlan();
    bool Confirm();
    void Remove();
    void RemoveWithProgress();
    void ReportOutcome();
    // A failure that ends the run before anything is removed.
    void Fail(const std::string& text);
    std::string Caption() const;

    std::string commandLine_;
    std::string logPath_;
    TUninstallOptions command_;
    TUninstallPlan plan_;
    std::unique_ptr<TProductRemoval> removal_;
};

}  // namespace sx
