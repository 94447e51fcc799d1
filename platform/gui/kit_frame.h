#pragma once
// The root of a view tree and its window. The frame owns the back buffer (a PixelImage of the frame's
// size) into which the tree is composited, the native window that shows it (X11 on Linux, Win32 on
// Windows; none off screen), the mouse capture, the keyboard focus and the modal popup of an option menu.
//
// Off screen (no parent window, or kitSetOffscreenOnly): nothing is shown; tests drive the frame with the
// dispatch* calls, call idle() and read getBackBuffer().
//
// Thread: editor (the thread that made the frame) for everything but isEditorThread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "gui/kit_overlay.h"
#include "gui/kit_pixel_image.h"
#include "gui/kit_view.h"

class COptionMenu;
class KitNativeWindow;
class KitOverlay;
class KitPopup;

class CFrame : public CViewContainer {
public:
    // size: the window's size (its width and height; children are placed relative to its top-left
    // corner). systemWindow: the host's parent window (an HWND, or an X11 Window id cast to a pointer) in
    // which the frame opens its own child window; null for an off-screen frame. editor: whatever owns the
    // frame (normally the AEffGUIEditor), kept for getEditor; may be null.
    // The whole frame is dirty at first: the first idle paints everything.
    CFrame(const CRect& size, void* systemWindow, void* editor);
    // Closes an open popup, drops capture and focus, releases every child (removed, then forgotten) and
    // the background, and destroys the native window.
    ~CFrame() override;

    // ---- drawing ----
    // The whole frame redraws at the next idle (with false: nothing).
    void setDirty(bool dirty = true) override;
    bool isDirty() const override { return dirtyFlag; }
    // Redraws rect (frame coordinates) at the next idle.
    void invalidFrameRect(const CRect& rect);
    // Pumps the window's events into the views, then redraws what is dirty or invalidated and shows it.
    void idle();
    // Redraws what is dirty or invalidated and shows it, without pumping events.
    void updateNow();
    // The composited picture (frame size, rows from the top). Off screen this is the frame's output.
    const PixelImage& getBackBuffer() const { return backBuffer; }
    // Paints the whole tree into image (resized to the frame), regardless of dirty marks.
    void renderAll(PixelImage& image);

    // ---- window ----
    // The native window, or null off screen (or when it could not be made).
    KitNativeWindow* getNativeWindow() const { return nativeWindow.get(); }
    // The native child window's handle (HWND / X11 Window id), null off screen.
    void* getNativeHandle() const;
    // True when the frame was given a parent window but could not make its own inside it (no display,
    // or the parent is not a window); false for a frame meant to run off screen.
    bool isWindowMissing() const { return windowMissing; }
    // The host's parent window given to the constructor.
    void* getSystemWindow() const { return systemWindow; }
    void* getEditor() const { return editor; }
    // Whether the calling thread is the editor thread (the one that made the frame). No lock, no
    // allocation. Thread: any.
    bool isEditorThread() const { return std::this_thread::get_id() == editorThread; }

    // ---- events (frame coordinates); the back-ends and the tests call these ----
    // A press: an open popup or dialog takes it; otherwise the views under the point, topmost first,
    // until one answers handled, which then holds the capture until the release.
    int32_t dispatchMouseDown(CPoint where, int32_t buttons);
    // A move: to the capturing view (even outside the window), else to the view under the point.
    int32_t dispatchMouseMoved(CPoint where, int32_t buttons);
    // A release: to the capturing view, which then loses the capture.
    int32_t dispatchMouseUp(CPoint where, int32_t buttons);
    // The system took the mouse away while a view held it (no release will come): the view is told.
    void dispatchMouseCaptureLost();
    // A key: to the popup or dialog when one is open, else to the focus view. True when used.
    bool dispatchKeyDown(const KitKey& key);
    CView* getMouseCapture() const { return mouseCapture; }

    // ---- keyboard focus ----
    // Gives view (null: nobody) the keys; the previous focus view is told looseFocus first.
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    // Whether something of ours takes keys now: a dialog or a popup shows, or a view has the focus. The
    // window has the system's keyboard from the moment this becomes true, and takes it again at every
    // press while it is (the host may have taken it meanwhile); it gives it back when this ends.
    bool holdsKeyboard() const { return focusView != nullptr || popup != nullptr || !dialogs.empty(); }

    // ---- popup of an option menu ----
    // Opens menu's modal popup below anchor (frame coordinates); a popup already open is closed first.
    // False when the menu has no entries. A choice calls setValue(index) on the menu holding the entry,
    // then that menu's listener.
    bool openPopup(COptionMenu* menu, const CRect& anchor);
    bool isPopupOpen() const { return popup != nullptr; }
    // The root menu of the open popup, null when none.
    COptionMenu* getPopupMenu() const;
    // Chooses entry index of menu (the popup's root menu or one of its submenus) as a click on it would,
    // and closes the popup. False (popup unchanged) when no popup is open, menu is not part of it, or the
    // index names no choosable entry (a submenu entry is not choosable).
    bool choosePopupEntry(COptionMenu* menu, int32_t index);
    // Closes the popup without a choice.
    void closePopup();

    // ---- dialogs drawn inside the window ----
    // Shows overlay on top of everything and returns at once: nothing waits for the user. While it shows
    // it takes the mouse and the keys (the views underneath get none); once it is answered it goes and
    // answered(overlay) runs, inside the event that answered it. A dialog asked for while another shows
    // waits its turn. Dialogs still unanswered when the frame is deleted go with it, unanswered.
    void showDialog(std::unique_ptr<KitOverlay> overlay, std::function<void(KitOverlay&)> answered);
    // The dialog showing, or null.
    KitOverlay* getModalOverlay() const { return dialogs.empty() ? nullptr : dialogs.front().overlay.get(); }

    // ---- used by the kit ----
    // A view leaving the tree: closes a popup of it, drops capture and focus if it holds them.
    void viewRemoved(CView* view);
    // A view being deleted while it still reaches the frame: forgets every pointer to it.
    void viewDestroyed(CView* view);
    // The open popup (null when none), for tests that click its entries.
    KitPopup* getPopup() const;
    // Records the handling view of the press being dispatched; the first call (from the innermost
    // container) decides, null meaning that nothing captures.
    void proposeMouseCapture(CView* view);

private:
    void composite(const CRect& area);
    void present(const CRect& area);
    void releaseCapture();
    void choosePopupEntryNow(COptionMenu* menu, int32_t index);
    // Closes the popup once it is done and carries out its choice, when it made one.
    void finishPopup();

    PixelImage backBuffer;
    std::vector<CRect> invalidAreas;
    std::unique_ptr<KitNativeWindow> nativeWindow;
    void* systemWindow;
    void* editor;
    bool windowMissing = false;
    std::thread::id editorThread;
    CView* mouseCapture = nullptr;   // remembered while held
    CView* pendingCapture = nullptr; // during a press dispatch
    bool dispatchingPress = false;
    bool captureDecided = false;
    CView* focusView = nullptr;      // remembered while held
    std::unique_ptr<KitPopup> popup;
    // Takes the dialog in front away once it is answered and runs its answer (which may show another).
    void serveAnsweredDialogs();
    // The keyboard goes to our window while a dialog or popup shows or a view has the focus, and back
    // when none does.
    void updateKeyboardFocus();
    // After a press: takes the keyboard again while something of ours holds it.
    void retakeKeyboard();
    bool keyboardTaken = false;  // what the window was last asked
    struct Dialog {
        std::unique_ptr<KitOverlay> overlay;
        std::function<void(KitOverlay&)> answered;
    };
    std::deque<Dialog> dialogs;  // the front one shows
};
