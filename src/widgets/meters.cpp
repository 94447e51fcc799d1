/*
 * Draws the editor's meters from values the idle hands over. VoiceDisplay reads the engine's voice
 * states itself, while VUDisplay and LimDisplay draw only levels stored by takeLevels and
 * takeGain. Those two methods drop changes smaller than kMeterStep and clear nothing. Each draw
 * clears the dirty mark they set. Coordinates computed from floats pass through clampToInt to
 * bound them. levelMeterValue and limiterBarValue turn engine quantities into the values the bars
 * are fed.
 */
#include "widgets/meters.h"

#include <cmath>

#include "engine/synth_engine.h"
#include "widgets/widget_faces.h"

namespace {

const CColor kMagenta(255, 0, 255, 255);
const CColor kCyan(0, 255, 255, 255);
const CColor kDarkGreen(0, 128, 0, 255);
const CColor kYellow(255, 255, 0, 255);
constexpr float kMeterStep = 0.01f;
constexpr int32_t kCoordinateLimit = 1 << 24;

// A level as the bars use it: NaN counts as 0.
float levelOrZero(float level) { return std::isnan(level) ? 0.0f : level; }

int32_t voicesInUse(const SynthEngine* engine) {
    const int32_t count = engine->voicesInUse;
    // The engine's count is kept to 0..kVoiceCount, so the cell loop stays within the voice slots.
    return count < 0 ? 0 : (count > kVoiceCount ? kVoiceCount : count);
}

// States 0 to 3 map to blue, green, dark green and red, and any other state is yellow.
CColor stateColour(int32_t state) {
    switch (state) {
        case 0:
            return kBlueCColor;
        case 1:
            return kGreenCColor;
        case 2:
            return kDarkGreen;
        case 3:
            return kRedCColor;
        default:
            return kYellow;
    }
}

void drawLevelBar(CDrawContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom, float& level) {
    // level is passed by reference, so NaN is stored back as 0. Anything at or above 1 is stored
    // as exactly 1 and drawn red instead of green.
    level = levelOrZero(level);
    CColor lit = kGreenCColor;
    if (level >= 1.0f) {
        level = 1.0f;
        lit = kRedCColor;
    }
    // Example: left 10, right 110 and level 0.25 give x = 35. The lit part spans 10..35 and the
    // rest is black, or blue when the level is exactly 0.
    const int32_t x = clampToInt(static_cast<float>(left) + static_cast<float>(right - left) * level, left, right);
    context->setFillColor(lit);
    context->drawRect(CRect(left, top, x, bottom), kDrawFilled);
    context->setFillColor(level == 0.0f ? kBlueCColor : kBlackCColor);
    context->drawRect(CRect(x, top, right, bottom), kDrawFilled);
}

}  // namespace

CLabel::CLabel(const CRect& size, const char* text) : CParamDisplay(size, nullptr, 0), text(text ? text : "") {
    // draw fills with the frame colour, so the label's ground is grey.
    setFrameColor(kGreyCColor);
}

void CLabel::setText(const char* newText) {
    text = newText != nullptr ? newText : "";
    setDirty(true);
}

void CLabel::draw(CDrawContext* context) {
    context->setFillColor(frameColor);
    context->drawRect(size, kDrawFilled);
    context->setFont(font);
    context->setFontColor(fontColor);
    context->drawString(text.c_str(), size, false, kLeftText);
}

VoiceDisplay::VoiceDisplay(const CRect& size, SynthEngine* engine) : CView(size), engine(engine) {}

void VoiceDisplay::draw(CDrawContext* context) {
    // The drawn area reaches one pixel above and left of the view.
    CRect r(size.left - 1, size.top - 1, size.right, size.bottom);
    // While progress is above -0.5, the view shows a magenta track with a cyan part proportional
    // to progress, NaN counting as 0. In that case the voices are not drawn.
    if (progress > -0.5f) {
        context->setFillColor(kMagenta);
        context->drawRect(r, kDrawFilled);
        const float fraction = std::isnan(progress) ? 0.0f : progress;
        r.right = clampToInt(static_cast<float>(r.left) + static_cast<float>(r.right - r.left) * fraction,
                             r.left, r.right);
        context->setFillColor(kCyan);
        context->drawRect(r, kDrawFilled);
        return;
    }
    if (engine == nullptr) return;
    // All kVoiceCount states are copied, not only those in use, so statesChanged compares every
    // slot against this snapshot.
    for (int32_t i = 0; i < kVoiceCount; ++i) drawnStates[i] = engine->voices[i].state;
    const int32_t count = voicesInUse(engine);
    // Every slot gets an equal share of the full width whatever the count, so cells fill from the
    // left. A width of 240 over 24 slots gives w = 10, and slot 2 spans left + 20 to left + 29.
    const float w = static_cast<float>(r.right - r.left) / static_cast<float>(kVoiceCount);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = clampToInt(static_cast<float>(r.left) + static_cast<float>(i) * w, -kCoordinateLimit,
                                     kCoordinateLimit);
        const int32_t right = clampToInt(static_cast<float>(x) - 1.0f + w, -kCoordinateLimit, kCoordinateLimit);
        context->setFillColor(stateColour(drawnStates[i]));
        context->drawRect(CRect(x, r.top, right, r.bottom), kDrawFilled);
    }
}

bool VoiceDisplay::statesChanged() const {
    if (engine == nullptr) return false;
    for (int32_t i = 0; i < kVoiceCount; ++i)
        if (engine->voices[i].state != drawnStates[i]) return true;
    return false;
}

VUDisplay::VUDisplay(const CRect& size, SynthEngine* engine) : CView(size), engine(engine) {}

void VUDisplay::draw(CDrawContext* context) {
    const int32_t mid = (size.top + size.bottom) / 2;
    drawLevelBar(context, size.left, size.top, size.right, mid, levelA);
    drawLevelBar(context, size.left, mid + 1, size.right, size.bottom, levelB);
    setDirty(false);
}

bool VUDisplay::takeLevels(float a, float b) {
    if (a == levelA && b == levelB) return false;
    // (a + b + |a - b|) / 2 is the larger of the two levels, and change is likewise the larger of
    // the two differences. Levels of 0.3 and 0.505 against stored 0.3 and 0.5 give a change of
    // 0.005, which is not taken.
    const float loudest = (a + b + std::fabs(a - b)) / 2.0f;
    const float da = std::fabs(a - levelA);
    const float db = std::fabs(b - levelB);
    const float change = (da + db + std::fabs(da - db)) / 2.0f;
    // A loudest level of zero or below, or NaN, is always taken, so the bars can fall to silence
    // even by a small step.
    if (!(loudest > 0.0f) || change >= kMeterStep) {
        levelA = a;
        levelB = b;
        setDirty(true);
        return true;
    }
    return false;
}

LimDisplay::LimDisplay(const CRect& size, SynthEngine* engine) : CView(size), engine(engine) {}

void LimDisplay::draw(CDrawContext* context) {
    const float g = levelOrZero(gain);
    // The bar is measured from the right. A g of 1 puts x at the left edge, leaving the bar nearly
    // all black. A g of 0 puts x at the right edge, leaving it nearly all red.
    const int32_t x = clampToInt(static_cast<float>(size.right) + static_cast<float>(size.left - size.right) * g,
                                 -kCoordinateLimit, kCoordinateLimit);
    context->setFillColor(kBlackCColor);
    context->drawRect(CRect(x - 1, size.top - 1, size.right, size.bottom), kDrawFilled);
    context->setFillColor(kRedCColor);
    context->drawRect(CRect(size.left - 1, size.top - 1, x, size.bottom), kDrawFilled);
    setDirty(false);
}

bool LimDisplay::takeGain(float g) {
    // Changes under kMeterStep are ignored. A NaN on either side fails the comparison, so the gain
    // is not taken.
    if (g == gain || !(std::fabs(g - gain) >= kMeterStep)) return false;
    gain = g;
    setDirty(true);
    return true;
}

float levelMeterValue(float tailLevel, float masterVolume) {
    const float x = tailLevel * masterVolume;
    return 1.1f * x / (x + 0.1f);
}

float limiterBarValue(const LimiterParams& limiter, float gainLeft) {
    // Any on value not above 0.5, NaN included, counts as off and shows a full bar.
    if (!(limiter.on > 0.5f)) return 1.0f;
    // Example: a gain of 0.5 at threshold 0.6 gives 0.6 when type is above 0.5, and 0.4 otherwise.
    return limiter.type > 0.5f ? gainLeft * limiter.threshold * 2.0f : gainLeft * limiter.threshold / 0.75f;
}
