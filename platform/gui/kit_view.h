#pragma once
// Views of the kit: the reference-counted base, CView, CControl with its listener, and CViewContainer.
//
// Ownership: a new view starts with reference count 1. CViewContainer::addView takes that reference
// over; remember() adds one, forget() drops one and deletes the view at zero. A view may also be
// deleted directly when nothing else refers to it.
//
// Drawing: views are transparent; the frame composites from the root down into its back buffer (the
// root's background, the containers' backgrounds, earlier siblings, then the view). A view's drawing is
// clipped to its container (and to the area being redrawn), not to the view itself. setValue, setDirty
// and the other setters never draw: the frame's idle redraws what is dirty or invalidated.
//
// Threads: the view tree is touched on the editor thread only (the thread that made the frame). The
// exceptions, marked "Thread: editor/host", are single-word writes without a lock that the next idle
// picks up: CControl::setValue / getValue, setDirty / isDirty, invalid (which then only marks dirty),
// the display colour setters and COptionMenu::setCurrent / checkEntry / checkEntryAlone. Anything that
// allocates (texts, entries, adding and removing views) belongs to the editor thread: other threads
// record the change and the editor's idle applies it (CFrame::isEditorThread tells them apart).

#include <cstdint>
#include <vector>

#include "gui/kit_types.h"

class CBitmap;
class CDrawContext;
class CFrame;
class CViewContainer;
class CControl;

// remember / forget reference counting shared by views and bitmaps. Thread: editor.
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++nbReference; }
    // Drops one reference; the last one deletes the object.
    void forget();
    int32_t getNbReference() const { return nbReference; }

private:
    int32_t nbReference = 1;
};

class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    // Leaves the frame's capture and focus when it still holds them (it does not, when the view was
    // removed before: removal drops both).
    ~CView() override;

    // ---- geometry (parent coordinates) ----
    const CRect& getViewSize() const { return size; }
    // Sets the rectangle; the mouseable area follows it. With invalidate, the old and the new areas are
    // redrawn at the next idle.
    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    // Hit tests use this area, not the size. Set to the size by the constructor and by setViewSize.
    void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    const CRect& getMouseableArea() const { return mouseableArea; }
    // A view that is not mouse-enabled is skipped by hit tests (the view below it gets the press).
    void setMouseEnabled(bool enabled) { mouseEnabled = enabled; }
    bool getMouseEnabled() const { return mouseEnabled; }
    // The area this view may paint and that invalidation redraws, in parent coordinates. The default is
    // the view's size grown by one pixel on every side (knobs, kick buttons and displays paint from
    // (left - 1, top - 1)); a view that paints further out (a film-strip knob wider than its view)
    // overrides it.
    virtual CRect getDrawBounds() const;

    // ---- drawing ----
    // Paints the view; context carries the offset of the parent's coordinates and the clip. The default
    // draws nothing.
    virtual void draw(CDrawContext* context);
    // Marks the view for redrawing at the next idle (or clears the mark). Never draws.
    // Thread: editor/host.
    virtual void setDirty(bool dirty = true) { dirtyFlag = dirty; }
    // Whether the next idle redraws the view. The frame clears the mark (setDirty(false)) just before
    // redrawing a dirty view; a draw may clear or set it again. Thread: editor/host.
    virtual bool isDirty() const { return dirtyFlag; }
    // Redraws the view's draw bounds at the next idle (whether dirty or not). Does nothing while the
    // view reaches no frame. Called off the editor thread it only marks the view dirty.
    void invalid();
    // Redraws rect (parent coordinates) at the next idle.
    void invalidRect(const CRect& rect);

    // ---- tree ----
    // Called when the view becomes part of a tree that may reach a frame: a container's addView (at once
    // when the container is attached, else when it becomes attached) or a view forwarding its own
    // attach to a view it holds (a menu's root menu). Overrides call the base first and return true.
    virtual bool attached(CView* parent);
    // Called when the view leaves the tree (removeView, the container's own detach, the frame's close).
    virtual bool removed(CView* parent);
    bool isAttached() const { return parentView != nullptr; }
    CView* getParentView() const { return parentView; }
    // The frame reached through the parent chain; null while detached.
    CFrame* getFrame() const;
    // Converts a point or rectangle from this view's parent coordinates to frame coordinates (and back).
    CPoint localToFrame(CPoint p) const;
    CRect localToFrame(CRect r) const;
    CPoint frameToLocal(CPoint p) const;

    // ---- mouse: points in parent coordinates; buttons a combination of kLButton, kRButton, kControl.
    // A press answered kMouseEventHandled captures the moves and the release (even outside the view,
    // even outside the window); a press answered kMouseEventNotHandled falls through to the view
    // below. Moves without a capture go to the view under the pointer, possibly with buttons 0.
    // The defaults answer kMouseEventNotHandled.
    virtual int32_t onMouseDown(CPoint where, int32_t buttons);
    virtual int32_t onMouseMoved(CPoint where, int32_t buttons);
    virtual int32_t onMouseUp(CPoint where, int32_t buttons);

    // ---- keys: only the focus view (a text field being edited) gets keys; true when used.
    virtual bool onKeyDown(const KitKey& key) { return false; }
    // The frame gives the view the keyboard focus, or takes it away (another view took it, the view was
    // removed, the window closes).
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    // The view leaves the tree, or the window closes, while it has the focus: it should drop what the user
    // had not confirmed and call no listener (the owner may be tearing down). The default calls looseFocus.
    virtual void abandonFocus() { looseFocus(); }
    // The view held the mouse (its press was handled) and lost it without a release: a popup or dialog
    // opened, the view left the tree, the system took the mouse. What the press started ends here.
    virtual void onMouseCaptureLost() {}

    // Copies of views are not supported by the kit; subclasses may answer null too.
    virtual CView* newCopy() const { return nullptr; }
    virtual bool isContainer() const { return false; }

protected:
    CRect size;
    CRect mouseableArea;
    CView* parentView = nullptr;
    bool mouseEnabled = true;
    bool dirtyFlag = false;
};

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // A control's value was changed by the user (or a popup choice, or a committed text).
    virtual void valueChanged(CControl* control) = 0;
    // A user's gesture on a control starts (a press that drags the value) and ends (the release, or
    // the press cut short); the changes between belong to it. Each begin gets exactly one end.
    virtual void controlBeginEdit(CControl* control) {}
    virtual void controlEndEdit(CControl* control) {}
};

// A view with a value. value, minimum and maximum start at 0, 0 and 1.
class CControl : public CView {
public:
    // background (may be null) is remembered.
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0, CBitmap* background = nullptr);
    ~CControl() override;  // forgets the background

    // Stores the value as given: no clamping (values may be plain indices). Never draws.
    // Thread: editor/host.
    virtual void setValue(float v) { value = v; }
    virtual float getValue() const { return value; }
    virtual void setMin(float v) { vmin = v; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float v) { vmax = v; }
    virtual float getMax() const { return vmax; }
    // Only stores the value (nothing is reset to it).
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    // Clamps the value into [min, max].
    virtual void bounceValue();

    void setTag(int32_t t) { tag = t; }
    int32_t getTag() const { return tag; }
    void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }

    // Remembers the new bitmap, forgets the old one (either may be null).
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    // Brackets a user's gesture for the listener (controlBeginEdit, controlEndEdit): a begin while one is
    // open, or an end while none is, does nothing. A gesture still open when the control loses the mouse
    // without a release ends then.
    void beginEdit();
    void endEdit();
    bool isGestureOpen() const { return gestureOpen; }
    void onMouseCaptureLost() override { endEdit(); }

    // Dirty when the flag is set or the value differs from the value it had when last marked clean.
    bool isDirty() const override;
    // false also records the current value as the clean value.
    void setDirty(bool dirty = true) override;

protected:
    CControlListener* listener;
    int32_t tag;
    CBitmap* background = nullptr;
    float value = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float defaultValue = 0.5f;
    float oldValue = 0.0f;
    bool gestureOpen = false;
};

// A view holding views. Children are drawn in the order added and hit-tested topmost (last added)
// first; their rectangles are relative to the container's top-left corner.
class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    // Releases (forgets) every child and the background.
    ~CViewContainer() override;

    // Takes the view's reference over and appends it. Calls attached(this) at once when the container
    // itself is attached, otherwise when it becomes attached. False (nothing taken) for null, for the
    // container itself and for a view that already has a parent.
    virtual bool addView(CView* view);
    // Removes a child: removed(this) is called, and with withForget its reference is dropped; without,
    // the view stays alive for the caller (page switching). A view that is not a child: nothing happens,
    // false. Safe during mouse dispatch.
    virtual bool removeView(CView* view, bool withForget = true);
    // Removes every child as removeView does.
    virtual void removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    int32_t getNbViews() const { return static_cast<int32_t>(children.size()); }
    CView* getView(int32_t index) const;
    // The topmost mouse-enabled child whose mouseable area holds where (container's parent coordinates,
    // like the container's own rectangle); null when none. Not recursive.
    CView* getViewAt(CPoint where) const;

    // Remembers the new background, forgets the old one. Drawn from its top-left pixel at the
    // container's top-left corner, blended by its own alpha.
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }
    // An opaque fill under the background (by default a container paints no ground of its own).
    void setBackgroundColor(CColor color);
    void clearBackgroundColor() { hasBackgroundColor = false; }

    // Paints the ground (colour, background bitmap), then every child whose draw bounds meet the clip.
    void draw(CDrawContext* context) override;
    // Paints the container's own ground into rect (parent coordinates).
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);

    // Dispatches a press to the children under the point, topmost first, until one answers handled; that
    // child (or a deeper one) gets the capture. Children added or removed meanwhile are respected: a
    // removed child gets no further events. Moves without capture go to the topmost child under the
    // point.
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    int32_t onMouseMoved(CPoint where, int32_t buttons) override;

    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    bool isContainer() const override { return true; }

    // When this container or a descendant is dirty, adds the frame areas to redraw to areas and clears
    // the marks. Used by the frame's idle.
    void collectDirtyAreas(std::vector<CRect>& areas);

protected:
    std::vector<CView*> children;
    CBitmap* background = nullptr;
    CColor backgroundColor = kBlackCColor;
    bool hasBackgroundColor = false;
};
