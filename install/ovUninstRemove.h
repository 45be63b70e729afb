// The removal of an installed product, as its uninstall INF records it, in
// this order: the files (and shell links), the folders in reverse creation
// order when they are empty, the registry keys and values, the product's
// entry in the list of installed programs with its icon entry, the
// AfterUninstall program, and last the INF itself. Folders that only the INF
// kept from being empty go after it. Every path and key passes the guard
// rails first (ovUninstGuard.h); an entry that cannot be removed is reported
// and the rest goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/ovUninstGuard.h"
#include "install/ovUninstInf.h"

namespace sx {

// What became of an entry that was not simply removed (or already gone).
enum class TRemovalOutcome {
    AtRestart,  // in use: deleted at the next restart
    Kept,       // a folder that holds files the setup did not install
    Refused,    // the guard rails do not allow it
    Failed,     // the system refused it
};

struct TRemovalIssue {
    TRemovalOutcome outcome;
    std::string item;    // a path, a registry key or value, a program
    std::string reason;  // for the user: why it is still there
};

class TProductRemoval {
public:
    // Called after every entry with the entries done and their total, and
    // while the AfterUninstall program runs; the dialog keeps itself alive
    // there.
    using TProgress = std::function<void(int done, int total)>;

    // infPath is the INF's full path; uninstallerPath the shared
    // uninstaller whose use count the product's removal lowers.
    TProductRemoval(TUninstallPlan plan, std::string infPath, TRemovalGuard guard, std::string uninstallerPath);

    int Total() const;
    void Run(const TProgress& progress);

    const std::vector<TRemovalIssue>& Issues() const { return issues_; }
    bool RestartNeeded() const;
    // True when an entry failed or was refused.
    bool Failed() const;
    // After Run: whether the product was counted as a user of the shared
    // uninstaller and the count was lowered; the count left then.
    bool ReleasedUninstaller() const { return released_; }
    int32_t UninstallerUsesLeft() const { return usesLeft_; }

private:
    void Step();
    void Report(TRemovalOutcome outcome, const std::string& item, const std::string& reason);
    bool Allowed(TPathVerdict verdict, const std::string& item);
    void RemoveFile(const std::string& path);
    void RemoveFolder(const std::string& path);
    void RemoveRegistryEntry(const TRegistryRemoval& entry);
    void RemoveProductEntry(const std::string& fullKey);
    void RemoveIconEntry();
    void RunAfterUninstall();
    // The folders still there after the INF is gone: removed, scheduled
    // with the files in them that wait for the restart, or kept.
    void FinishFolders();
    bool HoldsPendingItem(const std::string& folder) const;

    TUninstallPlan plan_;
    std::string infPath_;
    TRemovalGuard guard_;
    std::string uninstallerPath_;
    std::vector<TRemovalIssue> issues_;
    std::vector<std::string> pending_;          // deleted at the next restart
    std::vector<std::string> remainingFolders_; // not empty at their turn
    bool counted_ = false;
    bool released_ = false;
    int32_t usesLeft_ = 0;
    int done_ = 0;
    TProgress progress_;
};

// The guard rails of this machine: its Windows, system, Program Files,
// Common Files and user-profile folders (also the 32-bit ones and those of
// all users), only fixed or removable drives as local, short names
// expanded, and the shared uninstaller kept.
TRemovalGuard MachineRemovalGuard(const std::string& uninstallerPath);

// Lowers the shared-use count of the uninstaller; at zero the count is
// removed and the uninstaller and then its folder are scheduled for
// deletion at the next restart (the uninstaller is running). Returns the
// count left.
int32_t ReleaseUninstaller(const std::string& uninstallerPath);

}  // namespace sx
