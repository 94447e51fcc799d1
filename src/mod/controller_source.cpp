// Controller sources: MIDI controller values smoothed per control step.
#include "mod/controller_source.h"

namespace {
// target holds a 14-bit value as k / 16384, with k in 0..16383; setMsb and setLsb recover k by
// truncation.
constexpr float kFourteenBitScale = 16384.0f;
constexpr int32_t kLowBitsMask = 0x7F;
constexpr float kPitchBendCentre = 8192.0f;
// Share of the remaining distance to the target covered per control step.
constexpr float kSmoothing = 0.03f;
}  // namespace

// Each step closes 3% of the gap: from 0 toward 1, 23 steps reach about 0.5.
void ControllerSource::render(ModBuffer* out, int32_t frames) {
    const int32_t steps = controlSteps(frames);
    for (int32_t j = 0; j < steps; ++j) {
        current += (target - current) * kSmoothing;
        (*out)[j] = current;
    }
}

void ControllerSource::snap() { current = target; }

void ControllerSource::setMsb(int32_t msb) {
    const int32_t k = static_cast<int32_t>(target * kFourteenBitScale);
    // Replaces the high seven bits of k and keeps the low seven: target 0 with MSB 64 gives 8192 /
    // 16384 = 0.5.
    target = static_cast<float>(((msb & kLowBitsMask) << 7) | (k & kLowBitsMask)) / kFourteenBitScale;
}

void ControllerSource::setLsb(int32_t lsb) {
    const int32_t k = static_cast<int32_t>(target * kFourteenBitScale);
    target = static_cast<float>((k & ~kLowBitsMask) | (lsb & kLowBitsMask)) / kFourteenBitScale;
}

void ControllerSource::setPitchBend(int32_t lsb, int32_t msb) {
    const int32_t value = ((msb & kLowBitsMask) << 7) | (lsb & kLowBitsMask);
    // 0..16383 maps to −1..8191/8192, with 8192 at 0.
    target = (static_cast<float>(value) - kPitchBendCentre) / kPitchBendCentre;
}

void registerControllerParameters(ControllerParams* params, int32_t index, const char* instanceText,
                                  ParameterRegistry* registry) {}
