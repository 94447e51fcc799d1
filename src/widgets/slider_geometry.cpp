/*
 * Turns a view's size and a normalized value into pixels for the sliders and knobs. sliderLook
 * picks the drawing style from the shape, sliderBarFill and sliderHandleRow place a bar's fill or
 * a handle's row, dragValue turns vertical mouse travel into a value, and filmStripFrame picks a
 * strip frame. The functions keep no state and share only the constants below. Scaled positions
 * pass through clampToInt, so huge or NaN values end as bounded pixels.
 */
#include "widgets/slider_geometry.h"

#include <algorithm>

#include "widgets/widget_faces.h"

namespace {

constexpr int32_t kBarMaxSpan = 128;
constexpr float kOriginThreshold = 1.1920929e-7f;  // 2^-23
constexpr float kDragMinExtent = 100.0f;
constexpr float kDragMaxExtent = 800.0f;
constexpr float kRightButtonSlowdown = 7.0f;
constexpr float kStripLastFrame = 62.0f;
constexpr int32_t kPixelLimit = 1 << 24;

// Value times span in pixels, clamped to ±2^24 so an out-of-range value cannot overflow the int
// conversion; NaN gives the low limit.
int32_t scaled(float value, int32_t span) {
    return clampToInt(value * static_cast<float>(span), -kPixelLimit, kPixelLimit);
}

}  // namespace

SliderLook sliderLook(int32_t width, int32_t height) {
    if (width == height) return SliderLook::Knob;
    if (height < width) return SliderLook::HorizontalBar;
    // For example, a 20 x 130 view gives 128 <= 128 and so a vertical bar, while 20 x 131 gives
    // the handle.
    return height - 2 <= kBarMaxSpan ? SliderLook::VerticalBar : SliderLook::Handle;
}

bool sliderHasOrigin(float origin) { return origin > kOriginThreshold; }

FillArea sliderBarFill(int32_t left, int32_t top, int32_t right, int32_t bottom, float value, float origin) {
    const bool withOrigin = sliderHasOrigin(origin);
    // A view wider than tall is horizontal. The span leaves one pixel at each end, so value 0 maps
    // to left + 1 and value 1 to right - 1.
    if (bottom - top < right - left) {
        const int32_t span = right - left - 2;
        auto p = [&](float v) { return left + 1 + scaled(v, span); };
        if (withOrigin) {
            const int32_t a = p(value), b = p(origin);
            // The fill reaches one pixel past each end, and the upper end is first capped at right
            // - 2. With left 0, right 102, value 0.5 and origin 0.25: a is 51, b is 26, and the
            // fill covers x 25..52.
            return {std::min(a, b) - 1, top, std::min(std::max(a, b), right - 2) + 1, bottom - 1};
        }
        // Keeps the marker position within left + 1 .. right - 2, so the two-pixel marker stays on
        // the bar.
        const int32_t pos = std::min(std::max(p(value), left + 1), right - 2);
        return {pos - 1, top, pos + 1, bottom - 1};
    }
    const int32_t span = bottom - top - 2;
    // Vertical bars count up from bottom - 1, so value 1 lands on top + 1.
    auto p = [&](float v) { return (bottom - 1) - scaled(v, span); };
    if (withOrigin) {
        const int32_t a = p(value), b = p(origin);
        return {left, std::min(a, b) - 1, right - 1, std::min(std::max(a, b), bottom - 2) + 1};
    }
    const int32_t pos = std::min(std::max(p(value), top + 1), bottom - 2);
    return {left, pos - 1, right - 1, pos + 1};
}

int32_t sliderHandleRow(int32_t top, int32_t bottom, float value) {
    const float low = static_cast<float>(bottom - 7);
    const float high = static_cast<float>(top + 6);
    // With top 0, bottom 200 and value 0.5 this gives 193 + 0.5 x (6 - 193) = 99.5, truncated to
    // 99.
    return clampToInt(low + value * (high - low), -kPixelLimit, kPixelLimit);
}

float dragValue(float start, int32_t anchorY, int32_t y, float gain, float extent, int32_t buttons) {
    // With gain 1, extent 50, anchorY 300 and y 250, the extent is raised to 100 and the change is
    // 50 / 100 = 0.5.
    float change = gain * static_cast<float>(anchorY - y) / std::min(std::max(extent, kDragMinExtent), kDragMaxExtent);
    if ((buttons & kButtonRight) != 0) change /= kRightButtonSlowdown;
    return start + change;
}

int32_t filmStripFrame(float value, int32_t stripWidth, int32_t stripHeight) {
    // A 40 x 400 strip has 10 frames, so value 1 (62) is held at frame 9. A width of zero or less
    // counts as no frames and gives frame 0.
    const int32_t frames = stripWidth > 0 ? stripHeight / stripWidth : 0;
    return clampToInt(value * kStripLastFrame, 0, std::max(frames - 1, 0));
}
