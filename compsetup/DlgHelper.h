// Thin wrappers over the list view, image list and common-control calls of
// the download dialog. comctl32 is reached at run time (the program does not
// import it), so the image-list functions are looked up by name.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace sx {

// Looks up InitCommonControlsEx in comctl32 (loaded at run time) once and
// calls it with the flags; when it is missing or fails, InitCommonControls.
void InitCommonControl(DWORD classFlags);

// Image lists of 16 x 16 icons with mask; null when comctl32 lacks them.
HIMAGELIST CreateSmallImageList(int initial, int grow);
void DestroyImageList(HIMAGELIST list);
// ImageList_ReplaceIcon with index -1: the new image's index, -1 on failure.
int AddIconToImageList(HIMAGELIST list, HICON icon);

void ListViewSetSmallImageList(HWND listView, HIMAGELIST list);
int ListViewInsertColumn(HWND listView, int index, const std::string& caption, int width);
int ListViewInsertItem(HWND listView, const LVITEMA& item);
void ListViewDeleteAllItems(HWND listView);

}  // namespace sx
