/*
 * Three controls. KAnimKnob shows the film-strip frame chosen from its value and drags through the
 * shared value_drag helpers: press, move and release share anchorY and dragStartValue between
 * them. MegaKick sets 1 and notifies its listener on every enabled click. MegaToggle flips between
 * 0 and 1 and, when on, draws a bitmap that takeBackground built from the container's background.
 */
#include "widgets/knob_buttons.h"

#include "skin/pixel_image.h"
#include "widgets/slider_geometry.h"
#include "widgets/value_drag.h"
#include "widgets/widget_faces.h"

namespace {
// moveValueDrag receives this gain along with the strip's larger side as the drag extent.
constexpr float kKnobDragGain = 8.0f;
const CColor kKickOn = {0, 255, 0, 255};
const CColor kKickOff = {0, 0, 255, 255};
}  // namespace

KAnimKnob::KAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* filmStrip,
                     float resetValue)
    : KControl(size, listener, tag, nullptr),
      resetValue(resetValue),
      filmStrip(filmStrip),
      anchorX(size.left),
      anchorY(size.top),
      dragStartValue(kNoDrag) {
    // The strip's reference is taken here and released in the destructor.
    if (filmStrip != nullptr) filmStrip->remember();
}

KAnimKnob::~KAnimKnob() {
    if (filmStrip != nullptr) filmStrip->forget();
}

void KAnimKnob::draw(CDrawContext* context) {
    if (filmStrip != nullptr) {
        const CRect r = getViewSize();
        const int32_t w = filmStrip->getWidth();
        const int32_t frame = filmStripFrame(getValue(), w, filmStrip->getHeight());
        // The destination is a w-by-w square one pixel up and left of the view. The source lies
        // frame * w down the strip, since each frame is w tall. For w = 40, frame 10 starts at y =
        // 400.
        filmStrip->draw(context, CRect(r.left - 1, r.top - 1, r.left - 1 + w, r.top - 1 + w), CPoint(0, frame * w));
    }
}

CRect KAnimKnob::getDrawBounds() const {
    const CRect own = KControl::getDrawBounds();
    if (filmStrip == nullptr) return own;
    const int32_t w = filmStrip->getWidth();
    // The square reaches past the view, so the draw bounds are widened to cover it.
    return own.united(CRect(size.left - 1, size.top - 1, size.left - 1 + w, size.top - 1 + w));
}

int32_t KAnimKnob::onMouseDown(CPoint where, int32_t buttons) {
    return pressValueDrag(*this, where, buttons, resetValue, anchorX, anchorY, dragStartValue);
}

int32_t KAnimKnob::onMouseMoved(CPoint where, int32_t buttons) {
    float extent = 0.0f;
    if (filmStrip != nullptr) {
        const int32_t w = filmStrip->getWidth();
        const int32_t h = filmStrip->getHeight();
        // Without a strip the extent stays 0.
        extent = static_cast<float>(w > h ? w : h);
    }
    return moveValueDrag(*this, where, buttons, kKnobDragGain, extent, anchorY, dragStartValue);
}

int32_t KAnimKnob::onMouseUp(CPoint where, int32_t buttons) { return releaseValueDrag(*this, dragStartValue); }

MegaKick::MegaKick(const CRect& size, CControlListener* listener, int32_t tag, bool filled)
    : KControl(size, listener, tag, nullptr), filled(filled) {}

void MegaKick::draw(CDrawContext* context) {
    const CRect r = getViewSize();
    const CColor colour = getValue() > 0.5f ? kKickOn : kKickOff;
    context->setFillColor(colour);
    context->setFrameColor(colour);
    // The rectangle starts one pixel up and left of the view. Unfilled, the colours are set but
    // nothing is drawn.
    if (filled) context->drawRect(CRect(r.left - 1, r.top - 1, r.right, r.bottom), kDrawFilled);
}

int32_t MegaKick::onMouseDown(CPoint where, int32_t buttons) {
    if (!getMouseEnabled()) return kMouseEventNotHandled;
    // The value is always 1, whatever it was; nothing here sets it back.
    setValue(1.0f);
    if (listener != nullptr) listener->valueChanged(this);
    return kMouseEventHandled;
}

MegaToggle::MegaToggle(const CRect& size, CControlListener* listener, int32_t tag)
    : KControl(size, listener, tag, nullptr) {}

MegaToggle::~MegaToggle() { delete onBitmap; }

void MegaToggle::draw(CDrawContext* context) {
    if (getValue() > 0.5f && onBitmap != nullptr) onBitmap->draw(context, getViewSize(), CPoint(0, 0));
}

void MegaToggle::takeBackground(PixelImage* background) {
    const CRect r = getViewSize();
    const PixelImage look = makeToggleLook(background, r.left, r.top, r.right, r.bottom);
    // The old bitmap is freed before rebuilding, so calling this again replaces the bitmap without
    // keeping the previous one.
    delete onBitmap;
    onBitmap = nullptr;
    onBitmap = bitmapFromImage(getFrame(), look, nullptr);
}

int32_t MegaToggle::onMouseDown(CPoint where, int32_t buttons) {
    if (!getMouseEnabled()) return kMouseEventNotHandled;
    // The value flips at 0.5: anything above becomes 0, anything else becomes 1.
    setValue(getValue() > 0.5f ? 0.0f : 1.0f);
    if (listener != nullptr) listener->valueChanged(this);
    return kMouseEventHandled;
}
