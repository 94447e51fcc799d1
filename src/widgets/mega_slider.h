#pragma once
// The slider: a horizontal or vertical bar for a continuous parameter, a tall handle (the big slider),
// or, in a square view, a knob drawn in code. Dragging is vertical: up raises the value, the right
// button is 7 times finer, control + left resets to the origin.
//
// Thread: editor.

#include <cstdint>

#include "skin/pixel_image.h"
#include "widgets/k_control.h"

class MegaSlider : public KControl {
public:
    // nominalWidth and nominalHeight only scale the drag; origin is the normalized value where a bar
    // starts and to which control + left click resets.
    MegaSlider(const CRect& size, CControlListener* listener, int32_t tag, float nominalWidth, float nominalHeight,
               float origin);
    ~MegaSlider() override;

    void draw(CDrawContext* context) override;
    void takeBackground(PixelImage* background) override;
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    int32_t onMouseMoved(CPoint where, int32_t buttons) override;
    int32_t onMouseUp(CPoint where, int32_t buttons) override;

    float nominalWidth;
    float nominalHeight;
    uint32_t barColor = 0;
    float cachedValue = -1.0f;
    float origin;
    PixelImage* faceImage = nullptr;
    CBitmap* cachedBitmap = nullptr;
    int32_t anchorX;
    int32_t anchorY;
    float dragStartValue;
};
