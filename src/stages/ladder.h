#pragma once
// Coefficients of the Ladder filter type and its feedback clipper. Thread: any (pure functions).

#include <cmath>

constexpr float kLadderMinRatio = 1.1920929e-7f;  // 2^-23
constexpr float kLadderMaxRatio = 0.499f;

// f / fs limited to 2^-23..0.499 (a NaN gives the lower limit).
float ladderRatio(float hz, float sampleRate);
// Stage coefficient g at the doubled rate for the ratio q.
float ladderStageCoefficient(float q);
// Feedback gain k for the ratio q and the resonance 0..1 (about 4 at full resonance, low frequencies).
float ladderFeedbackGain(float q, float resonance);

// 1.02 v for |v| up to 0.4, 0.34 v +- 0.272 beyond; branch-free.
inline float ladderClip(float v) { return 0.34f * (v + std::fabs(v + 0.4f) - std::fabs(v - 0.4f)); }
