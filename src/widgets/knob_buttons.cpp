#include "widgets/knob_buttons.h"

#include "skin/pixel_image.h"
#include "widgets/slider_geometry.h"
#include "widgets/widget_faces.h"

namespace {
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
        filmStrip->draw(context, CRect(r.left - 1, r.top - 1, r.left - 1 + w, r.top - 1 + w), CPoint(0, frame * w));
    }
    setDirty(false);
}

CMouseEventResult KAnimKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if ((buttons & (kButtonLeft | kButtonRight)) == 0) return kMouseEventNotHandled;
    anchorX = where.x;
    anchorY = where.y;
    dragStartValue = getValue();
    if (buttons == kResetClick) {
        setValue(resetValue);
        bounceValue();
    }
    if (listener != nullptr) listener->valueChanged(this);
    if (isDirty()) invalid();
    return kMouseEventHandled;
}

CMouseEventResult KAnimKnob::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if ((buttons & (kButtonLeft | kButtonRight)) == 0 || dragStartValue == kNoDrag) return kMouseEventNotHandled;
    float extent = 0.0f;
    if (filmStrip != nullptr) {
        const int32_t w = filmStrip->getWidth();
        const int32_t h = filmStrip->getHeight();
        extent = static_cast<float>(w > h ? w : h);
    }
    setValue(dragValue(dragStartValue, anchorY, where.y, kKnobDragGain, extent, buttons));
    bounceValue();
    if (isDirty() && listener != nullptr) listener->valueChanged(this);
    if (isDirty()) invalid();
    return kMouseEventHandled;
}

CMouseEventResult KAnimKnob::onMouseUp(CPoint& where, const CButtonState& buttons) {
    dragStartValue = kNoDrag;
    return kMouseEventHandled;
}

MegaKick::MegaKick(const CRect& size, CControlListener* listener, int32_t tag, bool filled)
    : KControl(size, listener, tag, nullptr), filled(filled) {}

void MegaKick::draw(CDrawContext* context) {
    const CRect r = getViewSize();
    const CColor colour = getValue() > 0.5f ? kKickOn : kKickOff;
    context->setFillColor(colour);
    context->setFrameColor(colour);
    if (filled) context->drawRect(CRect(r.left - 1, r.top - 1, r.right, r.bottom), kDrawFilled);
    setDirty(false);
}

CMouseEventResult MegaKick::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!getMouseEnabled()) return kMouseEventNotHandled;
    setValue(1.0f);
    if (listener != nullptr) listener->valueChanged(this);
    return kMouseEventHandled;
}

MegaToggle::MegaToggle(const CRect& size, CControlListener* listener, int32_t tag)
    : KControl(size, listener, tag, nullptr) {}

MegaToggle::~MegaToggle() { delete onBitmap; }

void MegaToggle::draw(CDrawContext* context) {
    if (getValue() > 0.5f && onBitmap != nullptr) onBitmap->draw(context, getViewSize(), CPoint(0, 0));
    setDirty(false);
}

void MegaToggle::takeBackground(PixelImage* background) {
    const CRect r = getViewSize();
    const PixelImage look = makeToggleLook(background, r.left, r.top, r.right, r.bottom);
    delete onBitmap;
    onBitmap = nullptr;
    onBitmap = bitmapFromImage(getFrame(), look, nullptr);
}

CMouseEventResult MegaToggle::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!getMouseEnabled()) return kMouseEventNotHandled;
    setValue(getValue() > 0.5f ? 0.0f : 1.0f);
    if (listener != nullptr) listener->valueChanged(this);
    return kMouseEventHandled;
}
