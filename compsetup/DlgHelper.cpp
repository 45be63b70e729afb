/*
 * Wraps comctl32 image-list and common-control initialisation, plus list-view messages, for the
 * download dialog. Each comctl32 function is looked up by name on its first use and kept in a
 * function-local static, and all lookups share one module handle. When the module or an entry
 * point is missing, each wrapper returns null or -1, or does nothing.
 */
#include "compsetup/DlgHelper.h"

namespace sx {

namespace {

// Null when the load fails; every Lookup then returns null.
HMODULE CommonControlsModule() {
    // Stays loaded for the life of the process.
    static HMODULE module = ::LoadLibraryA("comctl32.dll");
    return module;
}

template <typename Fn>
Fn Lookup(const char* name) {
    HMODULE module = CommonControlsModule();
    // Casting through void* turns the GetProcAddress result into the requested pointer type; it is
    // null for a missing module or name.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

}  // namespace

void InitCommonControl(DWORD classFlags) {
    using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    using InitFn = void(WINAPI*)();
    static InitExFn initEx = Lookup<InitExFn>("InitCommonControlsEx");
    // The first member is dwSize, so the callee can tell which structure layout it was given.
    INITCOMMONCONTROLSEX record = {sizeof record, classFlags};
    // Only a missing entry point or a FALSE result falls through to the older InitCommonControls,
    // which takes no class flags.
    if (initEx && initEx(&record)) return;
    static InitFn init = Lookup<InitFn>("InitCommonControls");
    if (init) init();
}

HIMAGELIST CreateSmallImageList(int initial, int grow) {
    using CreateFn = HIMAGELIST(WINAPI*)(int, int, UINT, int, int);
    static CreateFn create = Lookup<CreateFn>("ImageList_Create");
    // Creates a masked 8-bit list; initial and grow are image counts, for example (4, 4) for the
    // dialog model.
    return create ? create(16, 16, ILC_MASK | ILC_COLOR8, initial, grow) : nullptr;
}

void DestroyImageList(HIMAGELIST list) {
    using DestroyFn = BOOL(WINAPI*)(HIMAGELIST);
    static DestroyFn destroy = Lookup<DestroyFn>("ImageList_Destroy");
    if (destroy && list) destroy(list);
}

int AddIconToImageList(HIMAGELIST list, HICON icon) {
    using ReplaceFn = int(WINAPI*)(HIMAGELIST, int, HICON);
    static ReplaceFn replace = Lookup<ReplaceFn>("ImageList_ReplaceIcon");
    // Index -1 appends, so the first icon in an empty list returns 0.
    return (replace && list && icon) ? replace(list, -1, icon) : -1;
}

void ListViewSetSmallImageList(HWND listView, HIMAGELIST list) {
    ::SendMessageA(listView, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
}

int ListViewInsertColumn(HWND listView, int index, const std::string& caption, int width) {
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    // const_cast is needed because LVCOLUMNA holds a non-const pointer; caption must outlive the
    // synchronous SendMessage.
    column.pszText = const_cast<char*>(caption.c_str());
    return static_cast<int>(::SendMessageA(listView, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column)));
}

int ListViewInsertItem(HWND listView, const LVITEMA& item) {
    return static_cast<int>(::SendMessageA(listView, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void ListViewDeleteAllItems(HWND listView) { ::SendMessageA(listView, LVM_DELETEALLITEMS, 0, 0); }

}  // namespace sx
