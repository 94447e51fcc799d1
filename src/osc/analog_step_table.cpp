/*
 * Fills a 48 x 24 Hann-windowed sinc table. std::call_once makes concurrent first calls build it
 * only once. analogStepRow reads it without a guard, so the table must be built first and row must
 * lie in 0..47.
 */
#include "osc/analog_step_table.h"

#include <cmath>
#include <mutex>

namespace {
constexpr int32_t kStepTableSize = kStepTableRows * kStepTableTaps;  // 1152
constexpr float kSincCutoff = 0.8f;
constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1.1920929e-7f;

float stepTable[kStepTableRows][kStepTableTaps];
std::once_flag stepTableOnce;

void fillStepTable() {
    for (int32_t i = 0; i < kStepTableSize; ++i) {
        const float u = (static_cast<float>(i) / kStepTableRows - static_cast<float>(kStepTableTaps / 2)) * kPi *
                        kSincCutoff;
        const float s = std::fabs(u) <= kEps ? 1.0f : std::sin(u) / u;
        const float w =
            0.5f - 0.5f * std::cos((static_cast<float>(i) + 0.5f) / static_cast<float>(kStepTableSize) * 2.0f * kPi);
        // Entry i lies at i/48 - 12 samples and goes to row i % 48, tap i / 48: i = 49 is row 1,
        // tap 1.
        stepTable[i % kStepTableRows][i / kStepTableRows] = s * w;
    }
}
}  // namespace

void buildAnalogStepTable() { std::call_once(stepTableOnce, fillStepTable); }

const float* analogStepRow(int32_t row) { return stepTable[row]; }
