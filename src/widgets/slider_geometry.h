#pragma once
// The arithmetic of the sliders and knobs: which look a view's shape gives, where a bar or handle is
// filled, how a vertical drag changes the value and which film-strip frame a value shows.
// Rectangles are (left, top, right, bottom) with right and bottom exclusive. Thread: editor.

#include <cstdint>

enum class SliderLook : int32_t {
    Knob,           // square
    HorizontalBar,  // wider than tall
    VerticalBar,    // taller than wide, at most 130 pixels
    Handle,         // taller than 130 pixels
};

struct FillArea {
    int32_t left, top, right, bottom;
};

SliderLook sliderLook(int32_t width, int32_t height);

// A bar has an origin when the origin is above 2^-23: the bar then runs from the origin to the value;
// otherwise a two-pixel marker shows the value.
bool sliderHasOrigin(float origin);

// The area a horizontal or vertical bar fills for the value.
FillArea sliderBarFill(int32_t left, int32_t top, int32_t right, int32_t bottom, float value, float origin);

// The handle's centre row: bottom - 7 at value 0, top + 6 at value 1. The handle is white over rows
// centre - 6 .. centre + 5 with a black line over rows centre - 1 and centre.
int32_t sliderHandleRow(int32_t top, int32_t bottom, float value);
constexpr int32_t kHandleHalf = 6;
constexpr int32_t kHandleLineHalf = 1;

// Mouse button bits and the value-drag rules shared by the sliders and knobs.
constexpr int32_t kButtonLeft = 2;
constexpr int32_t kButtonRight = 8;
constexpr int32_t kButtonControl = 32;
constexpr int32_t kResetClick = kButtonLeft | kButtonControl;  // exactly left + control
constexpr float kNoDrag = -3.4028235e38f;

// The value of a drag: start + gain x (anchorY - y) / clamp(extent, 100, 800), the change divided by
// 7 with the right button held. Moving up raises the value.
float dragValue(float start, int32_t anchorY, int32_t y, float gain, float extent, int32_t buttons);

// The frame of a vertical film strip (square frames as wide as the strip) that shows value 0..1:
// trunc(value x 62), kept inside the strip.
int32_t filmStripFrame(float value, int32_t stripWidth, int32_t stripHeight);
