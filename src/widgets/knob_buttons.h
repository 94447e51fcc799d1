#pragma once
// The film-strip knob, the momentary kick button and the two-state toggle.
//
// Thread: editor.

#include <cstdint>

#include "widgets/k_control.h"

// A knob drawn from a vertical film strip of square frames (frame f shows value f / 62), painted one
// pixel up and left of the view and as wide as the strip. The strip is shared: the knob holds one
// reference. Dragging as the slider's, 8 times faster over the strip's size.
class KAnimKnob : public KControl {
public:
    KAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* filmStrip, float resetValue);
    ~KAnimKnob() override;

    void draw(CDrawContext* context) override;
    // The strip's square from one pixel up and left of the view, besides the view's own margin.
    CRect getDrawBounds() const override;
    void takeBackground(PixelImage*) override {}
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    int32_t onMouseMoved(CPoint where, int32_t buttons) override;
    int32_t onMouseUp(CPoint where, int32_t buttons) override;

    float resetValue;
    CBitmap* filmStrip;
    int32_t anchorX;
    int32_t anchorY;
    float dragStartValue;
};

// A button that reports 1.0 on any click and never resets itself. Filled, it paints green above 0.5
// and blue otherwise; unfilled it paints nothing (the skin's image shows).
class MegaKick : public KControl {
public:
    MegaKick(const CRect& size, CControlListener* listener, int32_t tag, bool filled);

    void draw(CDrawContext* context) override;
    void takeBackground(PixelImage*) override {}
    int32_t onMouseDown(CPoint where, int32_t buttons) override;

    bool filled;
};

// A switch between 0 and 1. Off it shows the background, tinted blue under it; on it shows the
// background tinted green. Both looks are made by takeBackground.
class MegaToggle : public KControl {
public:
    MegaToggle(const CRect& size, CControlListener* listener, int32_t tag);
    ~MegaToggle() override;

    void draw(CDrawContext* context) override;
    void takeBackground(PixelImage* background) override;
    int32_t onMouseDown(CPoint where, int32_t buttons) override;

    CBitmap* onBitmap = nullptr;
};
