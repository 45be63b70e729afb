/*
 * Implements the driver declared in GuiDriver.h: window operations that work across threads and
 * processes through window messages, a bounded reader for DIALOG and DIALOGEX templates, and
 * screen capture into BMP files. Synchronous operations go through Send, whose timeout keeps a
 * hung target from blocking a test, while key presses and closing are posted and return at once.
 * ReadDialogTemplate feeds TDialogQuery::ForTemplate, whose query FindDialog and WaitForDialog
 * match against visible top-level dialogs, and every wait is a WaitUntil poll. Tree-view and
 * folder-browser messages, whose parameters point at memory, use TRemoteBuffer to place that
 * memory inside the target process.
 */
#include "tests/gui/GuiDriver.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace sx::gui {

namespace {
// Bounds each synchronous message, so a hung or dead target thread makes the call fail instead of
// blocking the test.
constexpr DWORD kSendTimeoutMs = 5000;
constexpr DWORD kPollMs = 10;

// Returns the message's result, or 0 when it was not handled in time; ok, when given, tells those
// apart, since 0 is also a valid result.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* ok = nullptr) {
    DWORD_PTR result = 0;
    LRESULT sent = ::SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result);
    if (ok) *ok = sent != 0;
    return static_cast<LRESULT>(result);
}

// Asks for the size first, then converts to the ANSI code page; passing the explicit length keeps
// the terminator out of the result.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                          nullptr);
    return result;
}

// Bounded little-endian reader over a template resource.
class TTemplateReader {
public:
    TTemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    uint16_t Word() {
        Need(2);
        // Little-endian: bytes 0x34 0x12 give 0x1234.
        uint16_t value = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return value;
    }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    uint32_t Dword() {
        // The low word is read in its own statement because the evaluation order of the operands
        // of | is unspecified.
        uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    uint8_t Byte() {
        Need(1);
        return data_[pos_++];
    }
    std::wstring WideString() {
        std::wstring text;
        // Reads UTF-16 units up to a zero unit, which is consumed; a lone zero gives an empty
        // string, and a missing terminator ends in the truncation error.
        for (uint16_t c = Word(); c != 0; c = Word()) text += static_cast<wchar_t>(c);
        return text;
    }
    // A string or an ordinal (0xFFFF, then the number).
    std::string NameOrOrdinal(uint16_t* ordinal = nullptr) {
        // Checked before peeking at two bytes, so a template ending here throws instead of reading
        // past it; bytes FF FF 82 00 give "#130" with ordinal 130.
        Need(2);
        if (data_[pos_] == 0xFF && data_[pos_ + 1] == 0xFF) {
            Word();
            uint16_t number = Word();
            if (ordinal) *ordinal = number;
            return "#" + std::to_string(number);
        }
        // A string leaves ordinal at 0, which matches none of ControlClass's cases.
        if (ordinal) *ordinal = 0;
        return Narrow(WideString());
    }
    void Skip(size_t count) {
        Need(count);
        pos_ += count;
    }
    // Pads to a four-byte boundary counted from the start of the resource: at offset 18 it skips
    // 2, at offset 20 none.
    void AlignDword() { Skip((4 - pos_ % 4) % 4); }

private:
    void Need(size_t count) const {
        // Compares against the bytes left instead of computing pos_ + count, which cannot overflow
        // because pos_ never exceeds size_.
        if (count > size_ - pos_) throw std::runtime_error("dialog template is truncated");
    }
    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Predefined classes are stored as atoms 0x80 to 0x85; any other ordinal stays "#N" and a string
// stays the class name.
std::string ControlClass(TTemplateReader& reader) {
    uint16_t atom = 0;
    std::string name = reader.NameOrOrdinal(&atom);
    switch (atom) {
        case 0x80: return "BUTTON";
        case 0x81: return "EDIT";
        case 0x82: return "STATIC";
        case 0x83: return "LISTBOX";
        case 0x84: return "SCROLLBAR";
        case 0x85: return "COMBOBOX";
        default: return name;
    }
}
}  // namespace

// Unsigned subtraction keeps the elapsed time right across a wrap of the tick count. At the
// deadline the condition runs once more, so one that became true during the last sleep still
// counts, and its side effects happen again.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount() - start >= timeoutMs) return condition();
        ::Sleep(kPollMs);
    }
}

bool DisplayAvailable() {
    HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return false;
    ::DestroyWindow(probe);
    return true;
}

TDialogTemplate ReadDialogTemplate(HMODULE module, const char* name) {
    HRSRC resource = ::FindResourceA(module, name, MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    if (!resource) throw std::runtime_error(std::string("no dialog template ") + name);
    HGLOBAL loaded = ::LoadResource(module, resource);
    const BYTE* data = loaded ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
    if (!data) throw std::runtime_error(std::string("cannot load dialog template ") + name);
    // Every read after this is bounded by the resource's size, so a malformed template throws
    // runtime_error.
    TTemplateReader reader(data, ::SizeofResource(module, resource));

    TDialogTemplate result;
    bool extended = false;
    uint16_t first = reader.Word();
    uint16_t second = reader.Word();
    size_t count;
    // A DIALOGEX template opens with version 1 and signature 0xFFFF; otherwise these two words are
    // the low and high halves of the style.
    if (first == 1 && second == 0xFFFF) {
        extended = true;
        reader.Dword();  // help id
        reader.Dword();  // extended style
        result.style = reader.Dword();
    } else {
        result.style = first | static_cast<uint32_t>(second) << 16;
        reader.Dword();  // extended style
    }
    count = reader.Word();
    result.x = reader.Short();
    result.y = reader.Short();
    result.cx = reader.Short();
    result.cy = reader.Short();
    // Read only to move past them; each is a string, an ordinal or a single zero word.
    reader.NameOrOrdinal();  // menu
    reader.NameOrOrdinal();  // class
    result.title = Narrow(reader.WideString());
    // Font fields exist only with DS_SETFONT; the extended form puts weight, italic and charset
    // before the face name.
    if (result.style & DS_SETFONT) {
        result.fontSize = reader.Word();
        if (extended) {
            reader.Word();  // weight
            reader.Byte();  // italic
            reader.Byte();  // charset
        }
        result.fontName = Narrow(reader.WideString());
    }
    for (size_t i = 0; i < count; ++i) {
        // Each item starts on a DWORD boundary after the variable-length strings and creation data
        // of the item before it.
        reader.AlignDword();
        TTemplateItem item;
        if (extended) {
            reader.Dword();  // help id
            reader.Dword();  // extended style
            item.style = reader.Dword();
        } else {
            item.style = reader.Dword();
            reader.Dword();  // extended style
        }
        item.x = reader.Short();
        item.y = reader.Short();
        item.cx = reader.Short();
        item.cy = reader.Short();
        // The plain form stores 16 bits read signed, so 0xFFFF becomes -1; the extended form
        // stores 32 bits, so the same id arrives as 65535.
        item.id = extended ? static_cast<int>(static_cast<int32_t>(reader.Dword())) : reader.Short();
        item.className = ControlClass(reader);
        item.text = reader.NameOrOrdinal();
        // A word gives the size of the creation data, which is skipped whole; a size past the end
        // throws.
        reader.Skip(reader.Word());  // creation data
        result.items.push_back(item);
    }
    return result;
}

TDialogQuery TDialogQuery::ForTemplate(HMODULE module, const char* name, bool matchTitle) {
    TDialogTemplate dialog = ReadDialogTemplate(module, name);
    TDialogQuery query;
    if (matchTitle) query.title = dialog.title;
    for (const TTemplateItem& item : dialog.items)
        if (item.id != -1 && item.id != 0xFFFF) query.controlIds.push_back(item.id);
    return query;
}

namespace {
struct TSearch {
    const TDialogQuery* query;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TSearch*>(parameter);
    // Sixteen chars hold "#32770"; a longer class name is truncated and still fails the
    // comparison.
    char className[16] = {};
    ::GetClassNameA(window, className, sizeof(className));
    if (std::string(className) != "#32770" || !::IsWindowVisible(window)) return TRUE;
    if (search->query->processId) {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        if (processId != search->query->processId) return TRUE;
    }
    if (!search->query->title.empty() && WindowText(window) != search->query->title) return TRUE;
    for (int id : search->query->controlIds)
        if (!::GetDlgItem(window, id)) return TRUE;
    search->found = window;
    // FALSE ends the enumeration, so with several matching dialogs the first one EnumWindows
    // reaches wins.
    return FALSE;
}
}  // namespace

// Only top-level windows are searched; EnumWindows visits no child windows.
HWND FindDialog(const TDialogQuery& query) {
    TSearch search = {&query, nullptr};
    ::EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForDialog(const TDialogQuery& query, DWORD timeoutMs) {
    HWND found = nullptr;
    // found keeps the last lookup, so it is nullptr exactly when the final poll found nothing.
    WaitUntil([&] { return (found = FindDialog(query)) != nullptr; }, timeoutMs);
    return found;
}

bool WaitForClose(HWND window, DWORD timeoutMs) {
    // A hidden window counts as closed, matching FindDialog, which ignores invisible dialogs.
    return WaitUntil([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }, timeoutMs);
}

std::string WindowText(HWND window) {
    bool ok = false;
    LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0, &ok);
    if (!ok || length <= 0) return {};
    // One extra char for the terminator WM_GETTEXT writes; its count excludes the terminator, so
    // the resize drops it, and a failed or timed-out copy gives an empty string.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &ok);
    text.resize(ok && copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

std::string ItemText(HWND dialog, int itemId) {
    HWND item = ::GetDlgItem(dialog, itemId);
    return item ? WindowText(item) : std::string();
}

HWND FocusedWindow(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    // Reads the GUI state of the thread owning window, so focus in another thread or process is
    // seen.
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

bool IsEnabled(HWND dialog, int itemId) {
    HWND item = ::GetDlgItem(dialog, itemId);
    return item && ::IsWindowEnabled(item);
}

bool TypeText(HWND dialog, int itemId, const std::string& text) {
    HWND item = ::GetDlgItem(dialog, itemId);
    if (!item) return false;
    // unsigned char keeps bytes above 0x7F from sign-extending; lParam 1 is a repeat count of one.
    // On a timeout, part of text may already be typed when false comes back.
    for (unsigned char c : text) {
        bool ok = false;
        Send(item, WM_CHAR, c, 1, &ok);
        if (!ok) return false;
    }
    return true;
}

bool ReplaceText(HWND dialog, int itemId, const std::string& text) {
    HWND item = ::GetDlgItem(dialog, itemId);
    if (!item) return false;
    bool ok = false;
    // ok reports only that the message was handled in time, not what the control returned.
    Send(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &ok);
    return ok;
}

bool PressButton(HWND dialog, int itemId) {
    HWND button = ::GetDlgItem(dialog, itemId);
    if (!button) return false;
    bool ok = false;
    Send(button, BM_CLICK, 0, 0, &ok);
    return ok;
}

bool PressKey(HWND dialog, WORD virtualKey) {
    HWND target = FocusedWindow(dialog);
    // Focus outside this dialog, such as in another window of the same thread, falls back to the
    // dialog itself.
    if (!target || (target != dialog && !::IsChild(dialog, target))) target = dialog;
    UINT scan = ::MapVirtualKeyA(virtualKey, 0 /* MAPVK_VK_TO_VSC */);
    // Repeat count 1 and the scan code in bits 16 to 23; key-up adds bit 30 (was down) and bit 31
    // (released). Scan code 0x1C gives 0x001C0001 and 0xC01C0001.
    LPARAM down = 1 | static_cast<LPARAM>(scan) << 16;
    LPARAM up = down | static_cast<LPARAM>(0xC0000000u);
    // Posted, so the keys pass through the target thread's message loop as real input would.
    return ::PostMessageA(target, WM_KEYDOWN, virtualKey, down) && ::PostMessageA(target, WM_KEYUP, virtualKey, up);
}

bool PressCloseBox(HWND dialog) { return ::PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0) != 0; }

namespace {
// HDC is HDC__*, so unique_ptr<HDC__> owns it; each deleter matches its acquisition, ReleaseDC for
// GetDC and DeleteDC for CreateCompatibleDC.
struct TDcRelease {
    void operator()(HDC dc) const { ::ReleaseDC(nullptr, dc); }
};
struct TDcDelete {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct TObjectDelete {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};

void Put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void Put32(std::string& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}
}  // namespace

namespace {
// The pixels of a screen area, bottom-up rows of 24-bit BGR.
std::string CaptureScreen(const RECT& area) {
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    std::unique_ptr<HDC__, TDcRelease> screen(::GetDC(nullptr));
    std::unique_ptr<HDC__, TDcDelete> memory(::CreateCompatibleDC(screen.get()));
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // With a positive biHeight the DIB section's pixels are bottom-up and directly readable
    // through bits.
    HBITMAP bitmap = ::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return {};
    std::unique_ptr<void, TObjectDelete> ownedBitmap(bitmap);
    // The previous bitmap is selected back before anything is destroyed, since a bitmap still
    // selected into a DC cannot be deleted.
    HGDIOBJ previous = ::SelectObject(memory.get(), bitmap);
    // CAPTUREBLT includes layered windows in the copy.
    bool copied = ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top,
                           SRCCOPY | CAPTUREBLT) != 0;
    ::GdiFlush();
    ::SelectObject(memory.get(), previous);
    if (!copied) return {};
    // Rows are padded to four bytes: width 101 gives 303 bytes, rounded to 304.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    return std::string(static_cast<const char*>(bits), stride * static_cast<uint32_t>(height));
}
}  // namespace

namespace {

struct TOutsideWalk {
    HWND dialog;
    RECT client;
    std::vector<int> outside;
};

BOOL CALLBACK CollectOutside(HWND child, LPARAM data) {
    auto& walk = *reinterpret_cast<TOutsideWalk*>(data);
    // EnumChildWindows also visits grandchildren, so only visible direct children are checked.
    if (::GetParent(child) != walk.dialog || !::IsWindowVisible(child)) return TRUE;
    RECT rect = {};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, walk.dialog, reinterpret_cast<POINT*>(&rect), 2);
    if (rect.left < walk.client.left || rect.top < walk.client.top || rect.right > walk.client.right ||
        rect.bottom > walk.client.bottom)
        walk.outside.push_back(::GetDlgCtrlID(child));
    return TRUE;
}

}  // namespace

std::vector<int> ControlsOutsideClient(HWND dialog) {
    TOutsideWalk walk{dialog, {}, {}};
    ::GetClientRect(dialog, &walk.client);
    ::EnumChildWindows(dialog, CollectOutside, reinterpret_cast<LPARAM>(&walk));
    return walk.outside;
}

bool SaveScreenshot(HWND window, const std::string& bmpPath) {
    RECT area = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (window) {
        // Have everything painted that is pending, and let the window's
        // thread finish its messages.
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        // Returns once the window's thread has processed this message, or after the timeout.
        Send(window, WM_NULL, 0, 0);
        ::GetWindowRect(window, &area);
    }
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    // A minimized or empty area writes no file.
    if (width <= 0 || height <= 0) return false;
    // What a window painted reaches the screen a little later (under Wine,
    // when its surface is flushed to the X server): take pictures until the
    // area has not changed for kSteadyMs.
    constexpr DWORD kSteadyMs = 150;
    std::string pixels = CaptureScreen(area);
    DWORD steadySince = ::GetTickCount();
    // Each poll captures again; a changed picture restarts the steady clock. After 3000 ms without
    // a steady spell the latest capture is written anyway.
    WaitUntil([&] {
        std::string next = CaptureScreen(area);
        if (next != pixels) {
            pixels.swap(next);
            steadySince = ::GetTickCount();
        }
        return !pixels.empty() && ::GetTickCount() - steadySince >= kSteadyMs;
    }, 3000);
    // Empty means the latest capture failed.
    if (pixels.empty()) return false;

    // Same stride as CaptureScreen, so imageSize is the length of pixels; 101 by 2 gives 608 bytes
    // and a 662-byte file.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::string file;
    // File header: signature, total size, reserved, and offset 54 where pixels start after the
    // 40-byte info header.
    file += "BM";
    Put32(file, 14 + 40 + imageSize);
    Put32(file, 0);
    Put32(file, 14 + 40);
    Put32(file, 40);
    Put32(file, static_cast<uint32_t>(width));
    Put32(file, static_cast<uint32_t>(height));
    Put16(file, 1);
    Put16(file, 24);
    Put32(file, BI_RGB);
    Put32(file, imageSize);
    // 2835 pixels per metre is 72 DPI; zero colours used and important means no palette.
    Put32(file, 2835);
    Put32(file, 2835);
    Put32(file, 0);
    Put32(file, 0);
    file.append(pixels, 0, imageSize);

    FILE* out = std::fopen(bmpPath.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose is checked too, since buffered bytes may fail to reach the file only then.
    return std::fclose(out) == 0 && written;
}

}  // namespace sx::gui

namespace sx::gui {

namespace {

// Memory inside the process that owns a window, for messages whose
// parameters point at data.
class TRemoteBuffer {
public:
    // Valid() is true only when both the process handle and the allocation succeeded; the
    // destructor frees only what was acquired.
    TRemoteBuffer(HWND window, size_t size) {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        process_ = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
        if (process_) address_ = ::VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~TRemoteBuffer() {
        if (address_) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) ::CloseHandle(process_);
    }
    // A copy would free the same remote block twice.
    TRemoteBuffer(const TRemoteBuffer&) = delete;
    TRemoteBuffer& operator=(const TRemoteBuffer&) = delete;
    bool Valid() const { return address_ != nullptr; }
    void* Address() const { return address_; }
    // No bounds check: callers keep offset + size within the size passed to the constructor.
    bool Write(size_t offset, const void* data, size_t size) {
        return ::WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr) != 0;
    }
    bool Read(size_t offset, void* data, size_t size) {
        return ::ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr) != 0;
    }

private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
};

// The text of the tree's selected item, read inside the tree's process.
std::string SelectedTreeText(HWND tree) {
    auto item = reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return std::string();
    // Remote layout: the TVITEMA at offset 0 and a MAX_PATH text buffer right after it, which
    // pszText points at in the tree's address space.
    constexpr size_t kTextOffset = sizeof(TVITEMA);
    TRemoteBuffer remote(tree, kTextOffset + MAX_PATH);
    if (!remote.Valid()) return std::string();
    TVITEMA query = {};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = static_cast<char*>(remote.Address()) + kTextOffset;
    query.cchTextMax = MAX_PATH;
    char text[MAX_PATH] = {};
    // Reading one byte less than text keeps the local copy terminated even if the tree filled the
    // whole buffer.
    if (!remote.Write(0, &query, sizeof query) ||
        !::SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(remote.Address())) ||
        !remote.Read(kTextOffset, text, sizeof text - 1))
        return std::string();
    return text;
}

}  // namespace

bool SelectBrowserFolder(HWND browser, const std::string& path, DWORD timeoutMs) {
    HWND tree = ::FindWindowExA(browser, nullptr, "SysTreeView32", nullptr);
    // BFFM_SETSELECTIONA with TRUE takes a pointer to a path, so the path with its terminator is
    // copied into the browser's process.
    TRemoteBuffer remote(browser, path.size() + 1);
    if (!tree || !remote.Valid() || !remote.Write(0, path.c_str(), path.size() + 1)) return false;
    // With no backslash, npos + 1 wraps to 0 and the whole path is compared with the selected
    // item's text.
    std::string name = path.substr(path.find_last_of('\\') + 1);
    // The tree fills in asynchronously: select again until it shows the folder.
    return WaitUntil(
        [&] {
            ::SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote.Address()));
            return SelectedTreeText(tree) == name;
        },
        timeoutMs);
}

}  // namespace sx::gui
