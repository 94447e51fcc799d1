/*
 * Implements the kit's rectangle maths, reference counting, and the view, control and container
 * behaviour. A view finds its frame by walking parent pointers to the root and converts
 * coordinates by adding up the corners of the containers above it. Redraw requests reach the frame
 * either at once (invalidRect on the editor thread) or as dirty marks that collectDirtyAreas
 * gathers at idle. Containers own their children by reference count, and mouse dispatch pins the
 * children in a snapshot so that handlers may remove views during the walk. Controls and
 * containers swap background bitmaps through replaceBitmap.
 */
#include "gui/kit_view.h"

#include <algorithm>

#include "gui/kit_bitmap.h"
#include "gui/kit_draw_context.h"
#include "gui/kit_frame.h"

namespace {

// Points slot at bitmap, remembering the new one and forgetting the old; false when nothing changed.
bool replaceBitmap(CBitmap*& slot, CBitmap* bitmap) {
    // The same pointer, both null included, leaves the counts alone and tells the caller that
    // nothing needs redrawing.
    if (bitmap == slot)
        return false;
    if (bitmap)
        bitmap->remember();
    if (slot)
        slot->forget();
    slot = bitmap;
    return true;
}

}  // namespace

// ---- CRect ----

CRect CRect::intersection(const CRect& o) const {
    // Example: (0,0,10,10) with (5,5,20,20) gives (5,5,10,10); disjoint (0,0,5,5) with
    // (10,10,20,20) gives the inverted (10,10,5,5), which is returned as the all-zero rectangle.
    CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom));
    if (r.isEmpty())
        return CRect();
    return r;
}

CRect CRect::united(const CRect& o) const {
    // Empty operands are ignored so that an empty (0,0,0,0) does not pull the union to the origin:
    // (0,0,0,0) united with (5,5,10,10) gives (5,5,10,10), not (0,0,10,10).
    if (isEmpty())
        return o.isEmpty() ? CRect() : o;
    if (o.isEmpty())
        return *this;
    return CRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
}

// ---- CReferenceCounter ----

void CReferenceCounter::forget() {
    // The count starts at 1, so an object that was never remembered is deleted by its first
    // forget.
    if (--nbReference <= 0)
        delete this;
}

// ---- CView ----

CView::CView(const CRect& rect) : size(rect), mouseableArea(rect) {}

CView::~CView() {
    // A view deleted while still in a tree (deleted directly by its owner) must not stay in the frame's
    // capture or focus.
    if (CFrame* frame = getFrame())
        frame->viewDestroyed(this);
}

// Invalidating before and after the change redraws both the old and the new draw bounds, so
// nothing is left behind where the view used to be.
void CView::setViewSize(const CRect& rect, bool invalidate) {
    if (invalidate)
        invalid();
    size = rect;
    mouseableArea = rect;
    if (invalidate)
        invalid();
}

// Example: size (10,10,20,20) gives (9,9,21,21). An empty size gives no bounds, so invalid() on a
// zero-sized view requests nothing.
CRect CView::getDrawBounds() const {
    CRect r = size;
    if (r.isEmpty())
        return CRect();
    return r.inset(-1, -1);
}

void CView::draw(CDrawContext*) {}

void CView::invalid() { invalidRect(getDrawBounds()); }

void CView::invalidRect(const CRect& rect) {
    if (rect.isEmpty())
        return;
    CFrame* frame = getFrame();
    if (!frame)
        return;
    // Off the editor thread the frame's lists are not ours to touch: the dirty mark brings the view
    // back at the next idle instead.
    if (!frame->isEditorThread()) {
        setDirty(true);
        return;
    }
    frame->invalidFrameRect(localToFrame(rect));
}

bool CView::attached(CView* parent) {
    parentView = parent;
    return true;
}

bool CView::removed(CView* parent) {
    if (CFrame* frame = getFrame())
        frame->viewRemoved(this);
    parentView = nullptr;
    return true;
}

CFrame* CView::getFrame() const {
    // Walk up to the root; the root of an attached tree is the frame.
    const CView* v = this;
    while (v->parentView)
        v = v->parentView;
    // A detached plain view has no frame. A root container reaches the cast, which yields the
    // frame only when that root is a CFrame.
    if (v == this && !isContainer())
        return nullptr;
    return dynamic_cast<CFrame*>(const_cast<CView*>(v));
}

// A view's point is in its parent's coordinates: each container up the chain adds its own top-left corner
// (the frame adds nothing: its children are in window coordinates).
CPoint CView::localToFrame(CPoint p) const {
    // The loop stops before the root (the view with no parent), so the frame's rectangle is never
    // added. Example: a view in a container at (100,50) under the frame maps (3,4) to (103,54).
    for (const CView* c = parentView; c && c->parentView; c = c->parentView) {
        if (c->isContainer())
            p.offset(c->size.left, c->size.top);
    }
    return p;
}

CRect CView::localToFrame(CRect r) const {
    // The offset is found once from the origin and then applied to the whole rectangle.
    CPoint tl = localToFrame(CPoint(0, 0));
    return r.offset(tl.x, tl.y);
}

CPoint CView::frameToLocal(CPoint p) const {
    CPoint tl = localToFrame(CPoint(0, 0));
    return p.offset(-tl.x, -tl.y);
}

int32_t CView::onMouseDown(CPoint, int32_t) { return kMouseEventNotHandled; }
int32_t CView::onMouseMoved(CPoint, int32_t) { return kMouseEventNotHandled; }
int32_t CView::onMouseUp(CPoint, int32_t) { return kMouseEventNotHandled; }

// ---- CControl ----

CControl::CControl(const CRect& rect, CControlListener* l, int32_t t, CBitmap* bitmap)
    : CView(rect), listener(l), tag(t) {
    setBackground(bitmap);
}

CControl::~CControl() {
    if (background)
        background->forget();
}

void CControl::bounceValue() {
    // vmax is tested first, so when min exceeds max the value ends at min.
    if (value > vmax)
        value = vmax;
    if (value < vmin)
        value = vmin;
}

void CControl::setBackground(CBitmap* bitmap) {
    if (replaceBitmap(background, bitmap))
        setDirty();
}

void CControl::beginEdit() {
    // These guards keep every controlControlBeginEdit paired with exactly one controlEndEdit.
    if (gestureOpen)
        return;
    gestureOpen = true;
    if (listener)
        listener->controlBeginEdit(this);
}

void CControl::endEdit() {
    if (!gestureOpen)
        return;
    gestureOpen = false;
    if (listener)
        listener->controlEndEdit(this);
}

// Because a changed value counts as dirty, a setValue from any thread shows up at idle without the
// flag being touched.
bool CControl::isDirty() const { return dirtyFlag || value != oldValue; }

void CControl::setDirty(bool dirty) {
    if (dirty) {
        dirtyFlag = true;
    } else {
        dirtyFlag = false;
        // Clearing records the current value as the clean one, so only later changes make the
        // control dirty again.
        oldValue = value;
    }
}

// ---- CViewContainer ----

CViewContainer::CViewContainer(const CRect& rect) : CView(rect) {}

CViewContainer::~CViewContainer() {
    // Children go first (they may still reach the frame through us), then the background.
    removeAll(true);
    if (background)
        background->forget();
}

bool CViewContainer::addView(CView* view) {
    // isChild also rejects a view that is already in the list, so no child is held twice.
    if (!view || view == this || view->getParentView() || isChild(view))
        return false;
    children.push_back(view);
    // The frame is the root and has no parent, so isAttached is false for it; the cast lets views
    // added straight to the frame attach.
    if (isAttached() || dynamic_cast<CFrame*>(this)) {
        view->attached(this);
        view->invalid();
    }
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    // Invalidating before the erase, while the view still reaches the frame through this
    // container, is what lets its old area be redrawn.
    view->invalid();
    children.erase(it);
    // A child added while the container was detached never got a parent, so it gets no removed
    // call.
    if (view->getParentView() == this)
        view->removed(this);
    if (withForget)
        view->forget();
    return true;
}

void CViewContainer::removeAll(bool withForget) {
    // Each removeView shortens the vector, so the loop ends; taking from the back avoids shifting
    // the remaining elements.
    while (!children.empty())
        removeView(children.back(), withForget);
}

bool CViewContainer::isChild(const CView* view) const {
    return std::find(children.begin(), children.end(), view) != children.end();
}

CView* CViewContainer::getView(int32_t index) const {
    if (index < 0 || index >= getNbViews())
        return nullptr;
    return children[static_cast<size_t>(index)];
}

CView* CViewContainer::getViewAt(CPoint where) const {
    CPoint local = where;
    // where is in the container's parent coordinates, while the children's rectangles are relative
    // to the container's corner.
    local.offset(-size.left, -size.top);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* v = *it;
        if (v->getMouseEnabled() && v->getMouseableArea().pointInside(local))
            return v;
    }
    return nullptr;
}

void CViewContainer::setBackground(CBitmap* bitmap) {
    if (replaceBitmap(background, bitmap))
        invalid();
}

void CViewContainer::setBackgroundColor(CColor color) {
    backgroundColor = color;
    hasBackgroundColor = true;
    invalid();
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect) {
    if (hasBackgroundColor) {
        context->setFillColor(backgroundColor);
        context->drawRect(rect, kDrawFilled);
    }
    if (background)
        background->draw(context, rect, CPoint(rect.left - size.left, rect.top - size.top));
}

void CViewContainer::draw(CDrawContext* context) {
    // The ground over the container's area (parent coordinates), clipped to the container.
    const CPoint savedOffset = context->getOffset();
    const CRect savedClip = context->getTargetClip();
    CRect inner = size;
    // The target clip is in back-buffer coordinates, so the container's rectangle is shifted by
    // the current offset before the two are intersected.
    inner.offset(savedOffset.x, savedOffset.y);
    context->setTargetClip(savedClip.intersection(inner));
    if (!context->getTargetClip().isEmpty()) {
        drawBackgroundRect(context, size);
        // Children in container coordinates.
        context->setOffset(CPoint(savedOffset.x + size.left, savedOffset.y + size.top));
        const CRect clipLocal = context->getClipRect();
        for (size_t i = 0; i < children.size(); ++i) {
            CView* v = children[i];
            if (!v->getDrawBounds().intersects(clipLocal))
                continue;
            v->draw(context);
        }
    }
    // Offset and clip are restored even when nothing was drawn, so later siblings paint with the
    // parent's state.
    context->setOffset(savedOffset);
    context->setTargetClip(savedClip);
}

namespace {
// The children under a point, topmost first, each remembered so that a child removed (and forgotten)
// during the dispatch stays alive until the walk is over.
struct ChildSnapshot {
    std::vector<CView*> views;
    // The reversed copy puts the topmost child first, matching the hit-test order.
    explicit ChildSnapshot(const std::vector<CView*>& children) : views(children.rbegin(), children.rend()) {
        for (CView* v : views)
            v->remember();
    }
    ~ChildSnapshot() {
        for (CView* v : views)
            v->forget();
    }
    ChildSnapshot(const ChildSnapshot&) = delete;
    ChildSnapshot& operator=(const ChildSnapshot&) = delete;
};
}  // namespace

int32_t CViewContainer::onMouseDown(CPoint where, int32_t buttons) {
    CPoint local = where;
    local.offset(-size.left, -size.top);
    ChildSnapshot snapshot(children);
    for (CView* v : snapshot.views) {
        // A child removed by an earlier handler gets nothing more.
        if (!isChild(v) || !v->getMouseEnabled() || !v->getMouseableArea().pointInside(local))
            continue;
        if (v->onMouseDown(local, buttons) == kMouseEventHandled) {
            // A view that left during its own press gets no capture.
            if (CFrame* frame = getFrame())
                frame->proposeMouseCapture(isChild(v) ? v : nullptr);
            return kMouseEventHandled;
        }
    }
    return kMouseEventNotHandled;
}

int32_t CViewContainer::onMouseMoved(CPoint where, int32_t buttons) {
    CPoint local = where;
    local.offset(-size.left, -size.top);
    ChildSnapshot snapshot(children);
    for (CView* v : snapshot.views) {
        if (!isChild(v) || !v->getMouseEnabled() || !v->getMouseableArea().pointInside(local))
            continue;
        // The first child under the point takes the move and its answer is returned, even
        // kMouseEventNotHandled; siblings below it get nothing.
        return v->onMouseMoved(local, buttons);
    }
    return kMouseEventNotHandled;
}

bool CViewContainer::attached(CView* parent) {
    CView::attached(parent);
    for (size_t i = 0; i < children.size(); ++i) {
        // Only children without a parent are attached, so children that are already attached get
        // no second attached call.
        if (!children[i]->getParentView())
            children[i]->attached(this);
    }
    return true;
}

bool CViewContainer::removed(CView* parent) {
    // Children detach before the base clears parentView, while they can still reach the frame
    // through this container.
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i]->getParentView() == this)
            children[i]->removed(this);
    }
    return CView::removed(parent);
}

void CViewContainer::collectDirtyAreas(std::vector<CRect>& areas) {
    for (size_t i = 0; i < children.size(); ++i) {
        CView* v = children[i];
        if (v->isContainer()) {
            static_cast<CViewContainer*>(v)->collectDirtyAreas(areas);
            // The qualified call reads only the container's own flag. Descendants are gathered
            // first by the recursive call; the container then adds its own bounds, in frame
            // coordinates, when its flag is set.
            if (v->CView::isDirty()) {
                v->setDirty(false);
                areas.push_back(v->localToFrame(v->getDrawBounds()));
            }
        } else if (v->isDirty()) {
            // For a control, the setDirty(false) call also records the clean value, so a value
            // change is reported only once.
            v->setDirty(false);
            areas.push_back(v->localToFrame(v->getDrawBounds()));
        }
    }
}
