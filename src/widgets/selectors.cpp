/*
 * Builds parameter selectors from skin layers and record labels. MegaTab shows one two-state
 * bitmap per value, taken from layers named after the record's id and the value.
 * PermutationControl shows an ordering of the record's items, its value being the index of that
 * ordering. tabLayersOf turns a layer list into the lookup MegaTab's constructor uses, keeping a
 * reference to the list. Each control deletes the bitmaps it built. A PermutationControl drag runs
 * between beginEdit and endEdit, with dragPosition holding the grabbed cell, or -1 when none is
 * held.
 */
#include "widgets/selectors.h"

#include <algorithm>
#include <cstdio>

#include "params/parameter_record.h"
#include "params/permutation.h"
#include "skin/pixel_image.h"
#include "skin/skin_layers.h"
#include "widgets/menu_plan.h"
#include "widgets/slider_geometry.h"
#include "widgets/widget_faces.h"

namespace {
constexpr int32_t kNoTabs = 10000;
}  // namespace

TabLayerLookup tabLayersOf(const std::vector<PsdLayerRecord>& layers) {
    return [&layers](const std::string& name, TabLayer& layer) {
        const PsdLayerRecord* record = findLayer(layers, name);
        if (record == nullptr) return false;
        // The image pointer refers into the list's record, so the list must outlive any use of it.
        layer = TabLayer{&record->image, record->left, record->top};
        return true;
    };
}

MegaTab::MegaTab(CFrame* frame, const CRect& rect, const CRect& absoluteRect, CControlListener* listener,
                 int32_t tag, const TabLayerLookup& layers, const ParameterRecord& record)
    : KControl(rect, listener, tag, nullptr) {
    // Layer positions are shifted by the distance between rect and absoluteRect.
    const int32_t offsetX = rect.left - absoluteRect.left;
    const int32_t offsetY = rect.top - absoluteRect.top;
    // bounds starts inverted, so the first entry found sets it. With no entries it stays inverted.
    CRect bounds(kNoTabs, kNoTabs, 0, 0);
    // Values run from lo to hi inclusive, rounded with halves upward, and at most kMaxMenuValues
    // are tried. A value without a usable layer adds no entry, so later entries move up in the
    // list.
    const int32_t lo = nearestWholeHalfUp(record.centre - record.halfRange);
    const int32_t hi = nearestWholeHalfUp(record.centre + record.halfRange);
    for (int32_t i = lo; i <= hi && i - lo < kMaxMenuValues; ++i) {
        TabLayer layer;
        // Layer names are the record id followed by the value in decimal.
        if (!layers || !layers(record.getId() + std::to_string(i), layer) || layer.image == nullptr) continue;
        MegaTabEntry entry;
        entry.bitmap = bitmapFromImage(frame, *layer.image, nullptr);
        entry.rect.left = layer.left + offsetX;
        entry.rect.top = layer.top + offsetY;
        entry.rect.right = entry.rect.left + layer.image->width;
        // Each layer image stacks two states vertically, so an entry is half the image's height.
        // draw shows the lower half for the selected entry.
        entry.rect.bottom = entry.rect.top + layer.image->height / 2;
        entries.push_back(entry);
        bounds.left = std::min(bounds.left, entry.rect.left);
        bounds.top = std::min(bounds.top, entry.rect.top);
        bounds.right = std::max(bounds.right, entry.rect.right);
        bounds.bottom = std::max(bounds.bottom, entry.rect.bottom);
    }
    // The maximum spans the whole range hi - lo, whichever layers were found.
    setMax(static_cast<float>(hi - lo));
    // The view and its mouse area become the union of the entries' rectangles.
    setViewSize(bounds, true);
    setMouseableArea(bounds);
}

MegaTab::~MegaTab() {
    for (MegaTabEntry& entry : entries) delete entry.bitmap;
}

void MegaTab::draw(CDrawContext* context) {
    // The value, rounded, is compared with each entry's position in the list. A value past the
    // last entry selects none.
    const int32_t selected = clampToInt(getValue() + 0.5f, -1, kMaxMenuValues);
    for (size_t i = 0; i < entries.size(); ++i) {
        const MegaTabEntry& entry = entries[i];
        if (entry.bitmap == nullptr) continue;
        const int32_t offset = static_cast<int32_t>(i) == selected ? entry.rect.bottom - entry.rect.top : 0;
        entry.bitmap->draw(context, entry.rect, CPoint(0, offset));
    }
}

int32_t MegaTab::onMouseDown(CPoint where, int32_t buttons) {
    // Only left or right presses count. The hit test includes the right and bottom edges, so the
    // earlier of two touching entries wins.
    if (!getMouseEnabled() || (buttons & (kButtonLeft | kButtonRight)) == 0) return kMouseEventNotHandled;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CRect& r = entries[i].rect;
        if (where.x >= r.left && where.x <= r.right && where.y >= r.top && where.y <= r.bottom) {
            // The value becomes the entry's position in the list, then bounceValue runs, then the
            // listener is told.
            setValue(static_cast<float>(i));
            bounceValue();
            if (listener != nullptr) listener->valueChanged(this);
            return kMouseEventHandled;
        }
    }
    return kMouseEventNotHandled;
}

PermutationControl::PermutationControl(const CRect& size, CControlListener* listener, int32_t tag,
                                       const GlyphSet* font, const ParameterRecord& record)
    : KControl(size, listener, tag, nullptr), font(font) {
    // At most kMaxPermutationItems items are used, and an item without a label is shown by its
    // number.
    const uint32_t n = std::min(record.getItemCount(), kMaxPermutationItems);
    for (uint32_t i = 0; i < n; ++i) {
        const char* text = record.getItemText(i);
        itemNames.push_back(text != nullptr ? std::string(text) : std::to_string(i));
    }
    // The value indexes the n! orderings: 3 items give values 0..5, and no items give only 0.
    setMax(static_cast<float>(factorial(n) - 1u));
}

PermutationControl::~PermutationControl() { delete cachedBitmap; }

// Cells are kPermutationCellPitch wide from the view's left. Any x left of the view falls in cell
// 0, and any x past the last cell gives -1.
int32_t PermutationControl::cellAt(int32_t x) const {
    const int32_t left = getViewSize().left;
    for (int32_t i = 0; i < static_cast<int32_t>(itemNames.size()); ++i)
        if (x < left + kPermutationCellPitch * (i + 1)) return i;
    return -1;
}

void PermutationControl::draw(CDrawContext* context) {
    const uint32_t n = itemCount();
    const int32_t last = static_cast<int32_t>(factorial(n) - 1u);
    const int32_t s = clampToInt(getValue() + 0.5f, 0, last);
    // The strip is rendered again when the value or the held cell changes, because
    // renderPermutationStrip takes the held cell.
    if (cachedBitmap == nullptr || s != cachedIndex || dragPosition != drawnDragPosition) {
        drawnDragPosition = dragPosition;
        cachedIndex = s;
        std::vector<uint8_t> order(n);
        decodePermutation(order.data(), n, cachedIndex);
        const CRect r = getViewSize();
        const PixelImage strip = renderPermutationStrip(order, itemNames, font, r.bottom - r.top, dragPosition);
        cachedBitmap = bitmapFromImage(context->getFrame(), strip, cachedBitmap);
    }
    if (cachedBitmap != nullptr) cachedBitmap->draw(context, getViewSize(), CPoint(0, 0));
}

int32_t PermutationControl::onMouseDown(CPoint where, int32_t buttons) {
    if ((buttons & (kButtonLeft | kButtonRight)) == 0) return kMouseEventNotHandled;
    beginEdit();
    dragPosition = -1;
    lastMouseX = where.x;
    // A press past the last cell leaves dragPosition at -1, so the following moves are ignored.
    dragPosition = cellAt(where.x);
    // The listener is called on press and on release even though neither changes the value.
    if (listener != nullptr) listener->valueChanged(this);
    if (isDirty()) invalid();
    return kMouseEventHandled;
}

int32_t PermutationControl::onMouseMoved(CPoint where, int32_t buttons) {
    if ((buttons & (kButtonLeft | kButtonRight)) == 0 || dragPosition == -1) return kMouseEventNotHandled;
    const uint32_t n = itemCount();
    // The order the value stands for: moves may come faster than redraws, so the last rendered order
    // can be a swap behind.
    const int32_t shown = clampToInt(getValue() + 0.5f, 0, static_cast<int32_t>(factorial(n) - 1u));
    std::vector<uint8_t> order(n);
    decodePermutation(order.data(), n, shown);
    const int32_t old = dragPosition;
    const int32_t cell = cellAt(where.x);
    // The held cell follows the pointer only toward the direction of motion. Moving left, it moves
    // only to a cell left of the held one; moving right, only to one on its right.
    if (cell != -1 && (where.x < lastMouseX) == (cell < dragPosition)) dragPosition = cell;
    lastMouseX = where.x;
    if (dragPosition != old) {
        // The held item swaps with the item in the reached cell, and the new order is encoded back
        // into the value. Order 0,1,2 with cell 0 dragged to cell 1 becomes 1,0,2.
        std::swap(order[static_cast<size_t>(dragPosition)], order[static_cast<size_t>(old)]);
        setValue(static_cast<float>(static_cast<uint32_t>(encodePermutation(order.data(), n))));
    }
    bounceValue();
    if (isDirty() && listener != nullptr) listener->valueChanged(this);
    if (isDirty()) invalid();
    return kMouseEventHandled;
}

int32_t PermutationControl::onMouseUp(CPoint where, int32_t buttons) {
    // Release drops the held cell before telling the listener and closing the edit, then redraws
    // without the held cell.
    dragPosition = -1;
    if (listener != nullptr) listener->valueChanged(this);
    endEdit();
    invalid();
    return kMouseEventHandled;
}
