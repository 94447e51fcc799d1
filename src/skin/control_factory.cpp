/*
 * Picks the kind of control a parameter gets on the skin, and derives small layout values: a knob
 * class from a width, a control's origin as the normalized value of 0 clamped to 0..1, and a
 * capped factorial.
 */
#include "skin/control_factory.h"

#include <cmath>

#include "params/parameter_record.h"

namespace {

constexpr float kSwitchCentre = 0.5f;
constexpr float kSwitchHalfRange = 0.5f;
// Stepped parameters with this many steps either side of the centre, and no value names, get a knob
// or a slider rather than a menu.
constexpr float kMenuStepLimit = 24.0f;

}  // namespace

ControlKind chooseControlKind(const ParameterRecord& record, const CRect& rect) {
    // Both sizes at -1 mark a parameter with no control.
    if (record.width == -1 && record.height == -1) return ControlKind::None;
    if (record.curve == Stepped) {
        // A two-step parameter (centre and half range both exactly 0.5) without value names
        // becomes a toggle.
        if (record.centre == kSwitchCentre && record.halfRange == kSwitchHalfRange && !record.hasItems() &&
            !record.isTabSelector)
            return ControlKind::Toggle;
        // A half range of 23 gives a menu and 24 a knob or slider, unless the parameter names its
        // values.
        if (record.halfRange < kMenuStepLimit || record.hasItems()) {
            if (record.isTabSelector) return ControlKind::Tab;
            if (record.isPermutation) return ControlKind::Permutation;
            return ControlKind::Menu;
        }
    }
    // A square rectangle gets a knob and any other shape a slider.
    return rect.getWidth() == rect.getHeight() ? ControlKind::Knob : ControlKind::Slider;
}

int32_t knobStripClass(int32_t width) {
    // Widths below 15 give class 0, 15 to 22 give 1, 23 to 28 give 2, and wider widths give 3.
    if (width < 15) return 0;
    if (width <= 22) return 1;
    if (width <= 28) return 2;
    return 3;
}

float controlOrigin(const ParameterRecord& record) {
    const float x = record.toNormalized(0.0f);
    // Clamps x to 0..1 without branches: -0.3 gives 0, 0.4 gives 0.4 and 2 gives 1.
    const float clamped = (std::fabs(x) + 1.0f - std::fabs(x - 1.0f)) / 2.0f;
    // NaN is the only value unequal to itself, and it maps to 0.
    return clamped == clamped ? clamped : 0.0f;
}

int32_t factorial(int32_t n) {
    int32_t product = 1;
    // The product stops at 12! (479001600) because 13! does not fit in int32; an n below 2 gives
    // 1.
    for (int32_t i = 2; i <= n && i <= 12; ++i) product *= i;
    return product;
}
