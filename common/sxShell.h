// The shell's folder browser for the target-folder stage.
#pragma once

#include <windows.h>

#include <string>

namespace sx {

// Record handed to the browser's callback; only owner and caption are used.
struct TBrowseDlgInit {
    HWND owner;
    std::string caption;
    std::string prompt;
    std::string okLabel;
    std::string cancelLabel;
};

// Runs the folder browser; true with folder set when the user chose a
// file-system folder, false (folder unchanged) otherwise.
bool BrowseForFolder(HWND owner, const std::string& caption, const std::string& prompt, std::string& folder,
                     const std::string& cancelLabel, const std::string& okLabel);

}  // namespace sx
