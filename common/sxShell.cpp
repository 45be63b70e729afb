/*
 * Shows the shell's folder-browse dialog. BrowseForFolder hands a TBrowseDlgInit to BrowseCallback
 * through lParam; once the dialog is initialized, the callback sets its caption and centers it on
 * its owner. The chosen item is then turned into a path and freed.
 */
#include "common/sxShell.h"

#include <shlobj.h>

#include <memory>

#include "install/ovUtilsWin.h"

namespace sx {

static int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        const auto* init = reinterpret_cast<const TBrowseDlgInit*>(data);
        if (!init->caption.empty()) ::SetWindowTextA(window, init->caption.c_str());
        CenterWindow(init->owner, window);
    }
    return 0;
}

bool BrowseForFolder(HWND owner, const std::string& caption, const std::string& prompt, std::string& folder,
                     const std::string& cancelLabel, const std::string& okLabel) {
    auto init = std::make_unique<TBrowseDlgInit>(TBrowseDlgInit{owner, caption, prompt, okLabel, cancelLabel});
    char displayName[MAX_PATH] = {};
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = init->prompt.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(init.get());
    LPITEMIDLIST item = ::SHBrowseForFolderA(&info);
    // The callback's data points into init, so init is released only after SHBrowseForFolderA has
    // returned.
    init.reset();
    char path[MAX_PATH + 1] = {};
    bool chosen = item != nullptr && ::SHGetPathFromIDListA(item, path);
    // On cancel, or for an item with no file-system path, folder keeps its old value.
    if (chosen) folder = path;
    if (item) ::CoTaskMemFree(item);
    return chosen;
}

}  // namespace sx
