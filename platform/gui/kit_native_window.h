#pragma once
// What a native window does for a frame. One implementation per system, in a platform-suffixed file:
// native_window_x11.cpp (Linux) and native_window_win32.cpp (Windows). The frame makes its window through
// kitCreateNativeWindow and deletes it when it closes (the destructor destroys the window and leaves
// nothing behind). The frame stays usable off screen when no window could be made.
//
// The window shows the frame's back buffer, delivers the system's input to the frame (pumpEvents, called by
// the frame's idle) and repaints exposed areas from the back buffer. Mouse points go to
// CFrame::dispatchMouseDown / dispatchMouseMoved / dispatchMouseUp in frame coordinates (window client
// pixels) with the kit's button bits (kLButton, kRButton, kControl); keys to CFrame::dispatchKeyDown
// (printable ASCII as characters, the special keys of KitVirtualKey).
//
// Thread: editor for everything.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/kit_types.h"

struct PixelImage;
class CFrame;

// What a save dialog asks. Paths may use either separator.
struct KitSaveDialogRequest {
    std::string title;  // empty: the system's own title
    // (description, pattern) pairs, e.g. ("Tavro Presets (*.tvp)", "*.tvp"); the first is selected.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string defaultExtension;  // without the dot, appended by the system's rules when the name has none
    std::string proposedPath;      // folder and file name the dialog starts with
};

class KitNativeWindow {
public:
    explicit KitNativeWindow(CFrame* owner) : frame(owner) {}
    // Destroys the window.
    virtual ~KitNativeWindow() = default;
    KitNativeWindow(const KitNativeWindow&) = delete;
    KitNativeWindow& operator=(const KitNativeWindow&) = delete;

    // The native child window (HWND, or X11 Window id cast to a pointer).
    virtual void* getHandle() const = 0;
    // Copies area (frame coordinates, already inside the buffer) of the back buffer to the screen.
    virtual void present(const PixelImage& backBuffer, const CRect& area) = 0;
    // Delivers every pending system event to the frame and repaints exposed areas; returns without
    // waiting.
    virtual void pumpEvents() = 0;
    // Waits up to timeoutMs for a system event for this window; false when the window can no longer get
    // any (closed or broken connection).
    virtual bool waitForEvents(int32_t timeoutMs) = 0;
    // Keeps the mouse going to this window while a button is held over a view (on) or lets it go (off).
    virtual void setMouseCapture(bool on) = 0;
    // Takes the system's keyboard (a text field starts editing or is clicked again, a popup or dialog
    // shows or is clicked), remembering which window had it, or gives it back to that window (to the
    // parent when that one is gone) unless another window took it meanwhile.
    virtual void setKeyboardFocus(bool on) {}

    // Whether the system has dialogs of its own for the calls below (Windows: modal dialogs owned by this
    // window, whose loop keeps the host painting). Without them (X11: a plug-in must not start a toolkit
    // of its own in the host) the kit shows its dialogs as overlays inside the frame, which never wait.
    virtual bool hasSystemDialogs() const { return false; }
    // The system's dialogs, modal: each returns when the user answered. Only called when
    // hasSystemDialogs(); the defaults answer cancel and No at once.
    // True with path set when a file was chosen; false when cancelled.
    virtual bool saveFileDialog(const KitSaveDialogRequest& request, std::string& path) { return false; }
    // An information message with an OK button.
    virtual void messageBox(const std::string& text, const std::string& caption) {}
    // A question with a warning look and the buttons Yes and No; true for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& caption) { return false; }

protected:
    CFrame* frame;
};

// Makes the frame's window as a child of parentWindow (HWND, or X11 Window id cast to a pointer) of
// width x height pixels, shown at the parent's top-left corner. Null when it cannot.
KitNativeWindow* kitCreateNativeWindow(CFrame* frame, void* parentWindow, int32_t width, int32_t height);
