#include "gui/kit_frame.h"

#include <algorithm>

#include "gui/kit_bitmap.h"
#include "gui/kit_controls.h"
#include "gui/kit_draw_context.h"
#include "gui/kit_native_window.h"
#include "gui/kit_popup.h"
#include "gui/kit_testing.h"

namespace {
// More separate areas than this are redrawn as their union.
constexpr size_t kMaxSeparateAreas = 24;
}  // namespace

CFrame::CFrame(const CRect& rect, void* parentWindow, void* owner)
    : CViewContainer(CRect(0, 0, std::max(rect.getWidth(), 0), std::max(rect.getHeight(), 0))),
      backBuffer(std::max(rect.getWidth(), 0), std::max(rect.getHeight(), 0)),
      systemWindow(parentWindow),
      editor(owner),
      editorThread(std::this_thread::get_id()) {
    std::fill(backBuffer.pixels.begin(), backBuffer.pixels.end(), kBlackCColor.toPixel());
    dirtyFlag = true;
    if (systemWindow && !kitIsOffscreenOnly() && !size.isEmpty()) {
        nativeWindow.reset(kitCreateNativeWindow(this, systemWindow, size.getWidth(), size.getHeight()));
        windowMissing = !nativeWindow;
    }
}

CFrame::~CFrame() {
    dialogs.clear();  // unanswered
    popup.reset();
    releaseCapture();
    if (focusView) {
        CView* v = focusView;
        focusView = nullptr;
        v->abandonFocus();
        v->forget();
    }
    updateKeyboardFocus();  // back to the host before the window goes
    // Children first: while they are removed they may still talk to the frame (capture, focus, popup).
    removeAll(true);
    if (background) {
        background->forget();
        background = nullptr;
    }
    nativeWindow.reset();
}

void* CFrame::getNativeHandle() const { return nativeWindow ? nativeWindow->getHandle() : nullptr; }

// ---- drawing ----

void CFrame::setDirty(bool dirty) {
    dirtyFlag = dirty;
    if (!dirty)
        invalidAreas.clear();
}

void CFrame::invalidFrameRect(const CRect& rect) {
    const CRect r = rect.intersection(size);
    if (r.isEmpty())
        return;
    for (const CRect& a : invalidAreas) {
        if (a.intersection(r) == r)
            return;  // already covered
    }
    invalidAreas.push_back(r);
}

void CFrame::idle() {
    if (nativeWindow)
        nativeWindow->pumpEvents();
    updateNow();
}

void CFrame::updateNow() {
    std::vector<CRect> areas;
    collectDirtyAreas(areas);
    for (const CRect& a : areas)
        invalidFrameRect(a);
    if (dirtyFlag) {
        dirtyFlag = false;
        invalidAreas.clear();
        invalidAreas.push_back(size);
    }
    if (invalidAreas.empty())
        return;
    areas.swap(invalidAreas);
    invalidAreas.clear();
    if (areas.size() > kMaxSeparateAreas) {
        CRect all;
        for (const CRect& a : areas)
            all = all.united(a);
        areas.assign(1, all);
    }
    for (const CRect& a : areas)
        composite(a);
    for (const CRect& a : areas)
        present(a);
}

void CFrame::composite(const CRect& area) {
    const CRect r = area.intersection(CRect(0, 0, backBuffer.width, backBuffer.height));
    if (r.isEmpty())
        return;
    CDrawContext context(this, &backBuffer, CPoint(0, 0));
    context.setTargetClip(r);
    // The window's ground, then the tree, then what floats over it.
    context.setFillColor(kBlackCColor);
    context.drawRect(r, kDrawFilled);
    CViewContainer::draw(&context);
    context.setOffset(CPoint(0, 0));
    context.setTargetClip(r);
    if (popup)
        popup->draw(&context);
    context.setOffset(CPoint(0, 0));
    context.setTargetClip(r);
    if (KitOverlay* dialog = getModalOverlay())
        dialog->draw(&context);
}

void CFrame::present(const CRect& area) {
    if (nativeWindow)
        nativeWindow->present(backBuffer, area);
}

void CFrame::renderAll(PixelImage& image) {
    // Paint the back buffer whole (dirty marks stay as they are), then copy it.
    composite(size);
    image = backBuffer;
}

// ---- mouse ----

void CFrame::proposeMouseCapture(CView* view) {
    // The innermost handler decides (null: nobody captures, the handler left during its press).
    if (!dispatchingPress || captureDecided)
        return;
    captureDecided = true;
    if (view) {
        // Held until the dispatch ends: the view may leave (and be released) before that.
        view->remember();
        pendingCapture = view;
    }
}

void CFrame::releaseCapture() {
    if (!mouseCapture)
        return;
    CView* v = mouseCapture;
    mouseCapture = nullptr;
    if (nativeWindow)
        nativeWindow->setMouseCapture(false);
    v->onMouseCaptureLost();
    v->forget();
}

void CFrame::dispatchMouseCaptureLost() { releaseCapture(); }

int32_t CFrame::dispatchMouseDown(CPoint where, int32_t buttons) {
    if (KitOverlay* dialog = getModalOverlay()) {
        dialog->onMouseDown(where, buttons);
        serveAnsweredDialogs();
        retakeKeyboard();
        return kMouseEventHandled;
    }
    if (popup) {
        popup->onMouseDown(where, buttons);
        if (popup->isDone())
            finishPopup();  // done by a press: a press outside closes, so nothing was chosen
        retakeKeyboard();
        return kMouseEventHandled;
    }
    if (mouseCapture) {
        // Another button while one is held goes to the view holding the mouse.
        CView* v = mouseCapture;
        v->remember();
        const int32_t r = v->onMouseDown(v->frameToLocal(where), buttons);
        v->forget();
        return r;
    }
    // A press outside the field being edited ends the edit.
    if (focusView) {
        const CRect focusArea = focusView->localToFrame(focusView->getMouseableArea());
        if (!focusArea.pointInside(where))
            setFocusView(nullptr);
    }
    dispatchingPress = true;
    captureDecided = false;
    pendingCapture = nullptr;
    const int32_t result = CViewContainer::onMouseDown(where, buttons);
    dispatchingPress = false;
    CView* v = pendingCapture;
    pendingCapture = nullptr;
    // A press into the field being edited (or one that opened a popup or dialog) takes the keyboard,
    // also when the host took it since the edit started.
    retakeKeyboard();
    // A popup opened by the press takes the mouse; a view removed meanwhile gets no capture.
    if (v) {
        if (result == kMouseEventHandled && !popup && dialogs.empty() && v->getFrame() == this) {
            mouseCapture = v;  // takes over the reference
            if (nativeWindow)
                nativeWindow->setMouseCapture(true);
        } else {
            v->forget();
        }
    }
    return result;
}

int32_t CFrame::dispatchMouseMoved(CPoint where, int32_t buttons) {
    if (KitOverlay* dialog = getModalOverlay()) {
        dialog->onMouseMoved(where, buttons);
        serveAnsweredDialogs();
        return kMouseEventHandled;
    }
    if (popup) {
        popup->onMouseMoved(where, buttons);
        return kMouseEventHandled;
    }
    if (mouseCapture) {
        CView* v = mouseCapture;
        v->remember();
        const int32_t r = v->onMouseMoved(v->frameToLocal(where), buttons);
        v->forget();
        return r;
    }
    return CViewContainer::onMouseMoved(where, buttons);
}

int32_t CFrame::dispatchMouseUp(CPoint where, int32_t buttons) {
    if (KitOverlay* dialog = getModalOverlay()) {
        dialog->onMouseUp(where, buttons);
        serveAnsweredDialogs();
        return kMouseEventHandled;
    }
    if (popup) {
        popup->onMouseUp(where, buttons);
        if (popup->isDone())
            finishPopup();
        return kMouseEventHandled;
    }
    if (!mouseCapture)
        return kMouseEventNotHandled;
    CView* v = mouseCapture;
    mouseCapture = nullptr;
    if (nativeWindow)
        nativeWindow->setMouseCapture(false);
    const int32_t r = v->onMouseUp(v->frameToLocal(where), buttons);
    v->forget();
    return r;
}

bool CFrame::dispatchKeyDown(const KitKey& key) {
    if (KitOverlay* dialog = getModalOverlay()) {
        const bool used = dialog->onKeyDown(key);
        serveAnsweredDialogs();
        return used;
    }
    if (popup) {
        const bool used = popup->onKeyDown(key);
        if (popup->isDone())
            finishPopup();
        return used;
    }
    if (!focusView)
        return false;
    CView* v = focusView;
    v->remember();
    const bool used = v->onKeyDown(key);
    v->forget();
    return used;
}

// ---- focus ----

void CFrame::setFocusView(CView* view) {
    if (view == focusView)
        return;
    CView* old = focusView;
    focusView = nullptr;
    if (old) {
        old->looseFocus();
        old->forget();
    }
    if (view && view->getFrame() == this) {
        view->remember();
        focusView = view;
        view->takeFocus();
    }
    updateKeyboardFocus();
}

void CFrame::viewRemoved(CView* view) {
    if (popup && (popup->getMenu() == view || popup->getOpenSubMenu() == view))
        closePopup();
    if (mouseCapture == view)
        releaseCapture();
    if (focusView == view) {
        focusView = nullptr;
        view->abandonFocus();
        updateKeyboardFocus();
        view->forget();
    }
}

void CFrame::viewDestroyed(CView* view) {
    // The view is going away under its owner's delete: drop the pointers without touching it.
    if (popup && (popup->getMenu() == view || popup->getOpenSubMenu() == view)) {
        invalidFrameRect(popup->getBounds());
        popup.reset();
        updateKeyboardFocus();
    }
    if (mouseCapture == view) {
        mouseCapture = nullptr;
        if (nativeWindow)
            nativeWindow->setMouseCapture(false);
    }
    if (focusView == view) {
        focusView = nullptr;
        updateKeyboardFocus();
    }
}

// ---- popup ----

bool CFrame::openPopup(COptionMenu* menu, const CRect& anchor) {
    if (!menu || menu->getNbEntries() == 0)
        return false;
    closePopup();
    releaseCapture();
    popup.reset(new KitPopup(this, menu, anchor));
    invalidFrameRect(popup->getBounds());
    // The popup takes the keyboard while it shows (arrows, Return, Escape), away from the host.
    updateKeyboardFocus();
    return true;
}

COptionMenu* CFrame::getPopupMenu() const { return popup ? popup->getMenu() : nullptr; }

KitPopup* CFrame::getPopup() const { return popup.get(); }

bool CFrame::choosePopupEntry(COptionMenu* menu, int32_t index) {
    if (!popup || !menu)
        return false;
    COptionMenu* root = popup->getMenu();
    bool found = menu == root;
    for (int32_t i = 0; !found && i < root->getNbEntries(); ++i)
        found = root->getSubMenuOfEntry(i) == menu;
    if (!found || index < 0 || index >= menu->getNbEntries() || menu->getSubMenuOfEntry(index))
        return false;
    closePopup();
    choosePopupEntryNow(menu, index);
    return true;
}

void CFrame::choosePopupEntryNow(COptionMenu* menu, int32_t index) {
    // The holding menu's value first, then its listener (which may switch pages or refill menus).
    menu->remember();
    CControlListener* l = menu->getListener();
    menu->setValue(static_cast<float>(index));
    if (l)
        l->valueChanged(menu);
    menu->forget();
}

void CFrame::closePopup() {
    if (!popup)
        return;
    invalidFrameRect(popup->getBounds());
    popup.reset();
    updateKeyboardFocus();
}

void CFrame::finishPopup() {
    COptionMenu* menu = popup->chosenMenu;
    const int32_t index = popup->chosenIndex;
    closePopup();
    if (menu)
        choosePopupEntryNow(menu, index);
}

// ---- dialogs ----

void CFrame::showDialog(std::unique_ptr<KitOverlay> overlay, std::function<void(KitOverlay&)> answered) {
    if (!overlay)
        return;
    if (dialogs.empty()) {
        // The dialog takes the mouse and keys from here on.
        closePopup();
        releaseCapture();
        setDirty(true);  // it shades the whole window
    }
    dialogs.push_back(Dialog{std::move(overlay), std::move(answered)});
    updateKeyboardFocus();
}

void CFrame::serveAnsweredDialogs() {
    while (!dialogs.empty() && dialogs.front().overlay->isDone()) {
        Dialog answered = std::move(dialogs.front());
        dialogs.pop_front();
        setDirty(true);
        updateKeyboardFocus();
        if (answered.answered)
            answered.answered(*answered.overlay);
    }
}

void CFrame::updateKeyboardFocus() {
    const bool wanted = holdsKeyboard();
    if (wanted == keyboardTaken)
        return;
    keyboardTaken = wanted;
    if (nativeWindow)
        nativeWindow->setKeyboardFocus(wanted);
}

void CFrame::retakeKeyboard() {
    if (!holdsKeyboard())
        return;
    keyboardTaken = true;
    if (nativeWindow)
        nativeWindow->setKeyboardFocus(true);
}
