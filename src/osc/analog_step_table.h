#pragma once
// The process-wide table of band-limited steps (windowed sinc, 48 sub-sample rows x 24 taps) from which
// the analog oscillator draws the impulses of its edges.

#include <cstdint>

constexpr int32_t kStepTableRows = 48;
constexpr int32_t kStepTableTaps = 24;

// Builds the table once per process. Thread: any (called from slot construction, never from audio).
void buildAnalogStepTable();
// Row r: the impulse response at offsets t + r/48 - 12, t = 0..23.
const float* analogStepRow(int32_t row);
