// Windows back-end: a child window of the host's window that shows the frame's back buffer through a DIB
// section, feeds the mouse and the text-field keys to the frame, and uses the system's dialogs.
#include "gui/kit_native_window.h"

#include "os/os_win32.h"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui/kit_frame.h"
#include "os/os.h"
#include "gui/kit_pixel_image.h"

namespace {

// The file buffer of the save dialog.
constexpr size_t kSaveDialogBufferSize = 2048;

// The window class belongs to this module: registered with the first window, unregistered with the last,
// so that the module can be unloaded and loaded again.
int32_t windowCount = 0;
ATOM windowClass = 0;

HINSTANCE moduleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
    return module;
}

int32_t kitButtons(WPARAM keys) {
    int32_t buttons = 0;
    if (keys & MK_LBUTTON) buttons |= kLButton;
    if (keys & MK_RBUTTON) buttons |= kRButton;
    if (keys & MK_CONTROL) buttons |= kControl;
    return buttons;
}

KitVirtualKey kitVirtualKey(WPARAM key) {
    switch (key) {
        case VK_BACK: return kKitKeyBack;
        case VK_RETURN: return kKitKeyReturn;
        case VK_ESCAPE: return kKitKeyEscape;
        case VK_LEFT: return kKitKeyLeft;
        case VK_RIGHT: return kKitKeyRight;
        case VK_HOME: return kKitKeyHome;
        case VK_END: return kKitKeyEnd;
        case VK_DELETE: return kKitKeyDelete;
        case VK_TAB: return kKitKeyTab;
        case VK_UP: return kKitKeyUp;
        case VK_DOWN: return kKitKeyDown;
        default: return kKitKeyNone;
    }
}

class Win32Window : public KitNativeWindow {
public:
    Win32Window(CFrame* owner, HWND parent, int32_t width, int32_t height) : KitNativeWindow(owner) {
        const HINSTANCE instance = moduleInstance();
        if (windowCount == 0) {
            WNDCLASSEXW description{};
            description.cbSize = sizeof description;
            description.style = CS_DBLCLKS;
            description.lpfnWndProc = &Win32Window::windowProc;
            description.hInstance = instance;
            description.hCursor = LoadCursor(nullptr, IDC_ARROW);
            description.lpszClassName = className();
            windowClass = RegisterClassExW(&description);
        }
        ++windowCount;
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = width;
        format.bmiHeader.biHeight = -height;  // rows from the top, as the back buffer
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        memoryContext = CreateCompatibleDC(nullptr);
        dib = CreateDIBSection(memoryContext, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (memoryContext && dib) oldBitmap = SelectObject(memoryContext, dib);
        this->width = width;
        this->height = height;
        if (windowClass && bits) {
            handle = CreateWindowExW(0, className(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
                                     height, parent, nullptr, instance, this);
        }
    }

    ~Win32Window() override {
        if (handle) {
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            DestroyWindow(handle);
        }
        if (memoryContext) {
            if (oldBitmap) SelectObject(memoryContext, oldBitmap);
            DeleteDC(memoryContext);
        }
        if (dib) DeleteObject(dib);
        if (--windowCount == 0 && windowClass) {
            UnregisterClassW(className(), moduleInstance());
            windowClass = 0;
        }
    }

    bool isOpen() const { return handle != nullptr; }

    void* getHandle() const override { return handle; }

    void present(const PixelImage& backBuffer, const CRect& area) override {
        const CRect r = area.intersection(CRect(0, 0, std::min(width, backBuffer.width),
                                                std::min(height, backBuffer.height)));
        if (r.isEmpty() || !bits) return;
        // The DIB's 32-bit pixels are 0x00RRGGBB words, the back buffer's 0xAARRGGBB: one block copy per row.
        auto* target = static_cast<uint32_t*>(bits);
        const size_t rowBytes = static_cast<size_t>(r.getWidth()) * sizeof(uint32_t);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(r.left);
            const size_t source = static_cast<size_t>(y) * static_cast<size_t>(backBuffer.width) +
                                  static_cast<size_t>(r.left);
            std::memcpy(target + offset, backBuffer.pixels.data() + source, rowBytes);
        }
        GdiFlush();
        if (HDC window = GetDC(handle)) {
            BitBlt(window, r.left, r.top, r.getWidth(), r.getHeight(), memoryContext, r.left, r.top, SRCCOPY);
            ReleaseDC(handle, window);
        }
    }

    void pumpEvents() override {
        MSG message;
        while (handle && PeekMessageW(&message, handle, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    bool waitForEvents(int32_t timeoutMs) override {
        if (!handle || !IsWindow(handle)) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::max(timeoutMs, 0)), QS_ALLINPUT);
        return IsWindow(handle) != FALSE;
    }

    void setMouseCapture(bool on) override {
        if (on)
            SetCapture(handle);
        else if (GetCapture() == handle)
            ReleaseCapture();
    }

    void setKeyboardFocus(bool on) override {
        if (on) {
            // Remember who had the keyboard (a window of the host, normally): it gets it back.
            const HWND before = SetFocus(handle);
            if (before && before != handle) previousFocus = before;
            return;
        }
        const HWND back = previousFocus;
        previousFocus = nullptr;
        // Only while we still have it: a musician who clicked into the host meanwhile keeps it there.
        if (GetFocus() != handle) return;
        // The window that had it may be gone by now: then the host's parent window.
        if (!back || !IsWindow(back) || !SetFocus(back)) SetFocus(GetParent(handle));
    }

    bool hasSystemDialogs() const override { return true; }

    bool saveFileDialog(const KitSaveDialogRequest& request, std::string& path) override {
        // The filter: description and pattern of each pair, each ending in a zero, and one more zero.
        std::string filter;
        for (const auto& pair : request.filters) {
            filter += osAnsiText(pair.first);
            filter.push_back('\0');
            filter += pair.second;
            filter.push_back('\0');
        }
        filter.push_back('\0');
        // The proposed path, cut so that the buffer always ends in a zero within its size.
        std::vector<char> file(kSaveDialogBufferSize, '\0');
        const std::string proposed = osAnsiText(osNativePath(request.proposedPath));
        std::memcpy(file.data(), proposed.data(), std::min(proposed.size(), kSaveDialogBufferSize - 1));
        const std::string title = osAnsiText(request.title);

        OPENFILENAMEA dialog;
        std::memset(&dialog, 0, sizeof dialog);
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = handle;
        dialog.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(kSaveDialogBufferSize);
        dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
        dialog.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
        // The dialog starts in the proposed path's folder, where a name typed without a folder lands.
        // OFN_NOCHANGEDIR: browsing to another folder must not move the host's working folder.
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!GetSaveFileNameA(&dialog)) return false;
        file.back() = '\0';
        // The system answers in its ANSI code page; the kit speaks UTF-8.
        path = osUtf8FromAnsi(file.data());
        return !path.empty();
    }

    void messageBox(const std::string& text, const std::string& caption) override {
        if (osAppendMessageLog(caption, text)) return;
        MessageBoxW(handle, osWideText(text).c_str(), osWideText(caption).c_str(), MB_OK);
    }

    bool askYesNo(const std::string& text, const std::string& caption) override {
        // Unattended (the message log set), the question is logged and answered No: nothing is overwritten.
        if (osAppendMessageLog(caption, text)) return false;
        return MessageBoxW(handle, osWideText(text).c_str(), osWideText(caption).c_str(), MB_ICONWARNING | MB_YESNO) ==
               IDYES;
    }

private:
    static const wchar_t* className() { return L"KutremTavroKitWindow"; }

    // Keys are ours while a text field is edited or a popup shows (the system's dialogs take their own).
    bool wantsKeys() const { return frame->holdsKeyboard(); }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) return self->handleMessage(window, message, wParam, lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }

    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        const CPoint where(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                HDC context = BeginPaint(window, &paint);
                const RECT& r = paint.rcPaint;
                BitBlt(context, r.left, r.top, r.right - r.left, r.bottom - r.top, memoryContext, r.left, r.top,
                       SRCCOPY);
                EndPaint(window, &paint);
                return 0;
            }
            case WM_ERASEBKGND:
                return 1;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK: {
                const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
                frame->dispatchMouseDown(where, (left ? kLButton : kRButton) | (wParam & MK_CONTROL ? kControl : 0));
                return 0;
            }
            case WM_MOUSEMOVE:
                frame->dispatchMouseMoved(where, kitButtons(wParam));
                return 0;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: {
                const bool left = message == WM_LBUTTONUP;
                frame->dispatchMouseUp(where, (left ? kLButton : kRButton) | (wParam & MK_CONTROL ? kControl : 0));
                return 0;
            }
            case WM_CAPTURECHANGED:
                // Another window took the mouse while a view held it: no release will come.
                if (reinterpret_cast<HWND>(lParam) != window) frame->dispatchMouseCaptureLost();
                return 0;
            case WM_GETDLGCODE:
                // A text field being edited, or an open popup, wants every key, Return and Tab included.
                return wantsKeys() ? DLGC_WANTALLKEYS | DLGC_WANTCHARS : 0;
            case WM_KEYDOWN: {
                if (!wantsKeys()) break;
                const bool control = GetKeyState(VK_CONTROL) < 0;
                const KitVirtualKey key = kitVirtualKey(wParam);
                if (key != kKitKeyNone) {
                    KitKey k = KitKey::fromVirtual(key);
                    if (control) k.modifiers = kControl;
                    if (frame->dispatchKeyDown(k)) return 0;
                } else if (control && wParam >= 'A' && wParam <= 'Z') {
                    // Control and a letter (its WM_CHAR is a control character, which is not passed on).
                    KitKey k = KitKey::fromChar(static_cast<char>('a' + (wParam - 'A')));
                    k.modifiers = kControl;
                    if (frame->dispatchKeyDown(k)) return 0;
                }
                break;
            }
            case WM_CHAR:
                // Printable ASCII only; the special keys came as WM_KEYDOWN.
                if (wParam >= 0x20 && wParam < 0x7F && wantsKeys() &&
                    frame->dispatchKeyDown(KitKey::fromChar(static_cast<char>(wParam))))
                    return 0;
                break;
            default:
                break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND handle = nullptr;
    HWND previousFocus = nullptr;  // had the keyboard before we took it, until it is given back
    HDC memoryContext = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    void* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

}  // namespace

KitNativeWindow* kitCreateNativeWindow(CFrame* frame, void* parentWindow, int32_t width, int32_t height) {
    if (!parentWindow || width <= 0 || height <= 0) return nullptr;
    auto* window = new Win32Window(frame, static_cast<HWND>(parentWindow), width, height);
    if (!window->isOpen()) {
        delete window;
        return nullptr;
    }
    return window;
}
