/*
 * Draws one slider in a look chosen by sliderLook from the view's width and height, and hands
 * mouse presses, moves and releases to the shared value-drag helpers. takeBackground must run
 * before a knob can be drawn. It samples the bar colour and, for the knob look, paints the knob
 * well into the background and keeps a copy of that area as faceImage. draw then repaints the
 * pointer into faceImage and rebuilds cachedBitmap only when the value differs from cachedValue.
 * anchorX, anchorY and dragStartValue carry the drag state across the three mouse handlers.
 */
#include "widgets/mega_slider.h"

#include "widgets/slider_geometry.h"
#include "widgets/value_drag.h"
#include "widgets/widget_faces.h"

namespace {
const CColor kGreyBar = {127, 127, 127, 255};
const CColor kBlackBar = {0, 0, 0, 255};
const CColor kHandleWhite = {255, 255, 255, 255};
}  // namespace

// The drag anchor starts at the view's top-left corner, and dragStartValue starts at kNoDrag.
MegaSlider::MegaSlider(const CRect& size, CControlListener* listener, int32_t tag, float nominalWidth,
                       float nominalHeight, float origin)
    : KControl(size, listener, tag, nullptr),
      nominalWidth(nominalWidth),
      nominalHeight(nominalHeight),
      origin(origin),
      anchorX(size.left),
      anchorY(size.top),
      dragStartValue(kNoDrag) {}

// The control owns both the copied face image and the bitmap built from it.
MegaSlider::~MegaSlider() {
    delete faceImage;
    delete cachedBitmap;
}

void MegaSlider::takeBackground(PixelImage* background) {
    const CRect& r = getViewSize();
    // The bar colour is sampled for every look, because draw fills bars with a colour chosen from
    // it. Only the knob look goes on to paint and copy the background.
    barColor = sampleBarColor(background, r.left, r.top, r.right, r.bottom);
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    if (sliderLook(w, h) != SliderLook::Knob) return;
    if (background != nullptr) paintKnobWell(*background, r.left, r.top, r.right, r.bottom);
    delete faceImage;
    // The copy starts one pixel above and left of the view and is one pixel wider and taller. This
    // matches the area draw blits the knob into.
    faceImage = new PixelImage(copyArea(background, r.left - 1, r.top - 1, w + 1, h + 1));
}

void MegaSlider::draw(CDrawContext* context) {
    const CRect r = getViewSize();
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    switch (sliderLook(w, h)) {
        case SliderLook::Knob: {
            if (faceImage == nullptr) break;  // no background handed over yet: nothing to draw into
            const CRect area(r.left - 1, r.top - 1, r.right, r.bottom);
            // The pointer is repainted and the bitmap rebuilt only when no bitmap exists yet or
            // the value has changed since the last rebuild.
            if (cachedBitmap == nullptr || getValue() != cachedValue) {
                cachedValue = getValue();
                paintKnobPointer(*faceImage, w, h, cachedValue);
                cachedBitmap = bitmapFromImage(context->getFrame(), *faceImage, cachedBitmap);
            }
            if (cachedBitmap != nullptr) cachedBitmap->draw(context, area, CPoint(0, 0));
            break;
        }
        case SliderLook::HorizontalBar:
        case SliderLook::VerticalBar: {
            const FillArea f = sliderBarFill(r.left, r.top, r.right, r.bottom, getValue(), origin);
            // The fill is grey over a dark sampled colour and black otherwise.
            context->setFillColor(barColorIsDark(barColor) ? kGreyBar : kBlackBar);
            context->drawRect(CRect(f.left, f.top, f.right, f.bottom), kDrawFilled);
            break;
        }
        case SliderLook::Handle: {
            const int32_t y = sliderHandleRow(r.top, r.bottom, getValue());
            context->setFillColor(kHandleWhite);
            context->drawRect(CRect(r.left, y - kHandleHalf, r.right - 1, y + kHandleHalf), kDrawFilled);
            context->setFillColor(kBlackBar);
            context->drawRect(CRect(r.left, y - kHandleLineHalf, r.right - 1, y + kHandleLineHalf), kDrawFilled);
            break;
        }
    }
}

int32_t MegaSlider::onMouseDown(CPoint where, int32_t buttons) {
    return pressValueDrag(*this, where, buttons, origin, anchorX, anchorY, dragStartValue);
}

int32_t MegaSlider::onMouseMoved(CPoint where, int32_t buttons) {
    // The drag scale uses the larger nominal dimension whatever the look. The move itself follows
    // only the vertical anchor.
    const float extent = nominalWidth > nominalHeight ? nominalWidth : nominalHeight;
    return moveValueDrag(*this, where, buttons, 1.0f, extent, anchorY, dragStartValue);
}

int32_t MegaSlider::onMouseUp(CPoint where, int32_t buttons) { return releaseValueDrag(*this, dragStartValue); }
