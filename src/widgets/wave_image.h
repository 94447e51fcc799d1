#pragma once
// The picture of one wave frame for the oscillator wave displays: a zero line, optional super-voice
// bars along the top and the cycle as an anti-aliased light line, rotated to start at the start phase.
// Thread: editor.

#include <cstdint>

#include "skin/pixel_image.h"

// What the display of the current morph position shows above the wave.
struct SuperVoiceBars {
    float count = 0.0f;  // Super Count, a whole number 1..16
    float phase = 0.0f;  // Super Phase 0..1: the spread of the voices' start positions
    float superFree = 0.0f;  // Super Free 0..0.5: random spread per super voice (red bar)
    float free = 0.0f;   // Free 0..0.5: random spread of the start phase (blue bar)
};

constexpr int32_t kWaveSamples = 512;

// Plots column x of the wave line: the pieces from (x - 1, yPrev) to (x, yCur) and on to (x + 1, yNext).
// The line adds light grey to what it crosses and makes it opaque.
void drawWaveColumn(PixelImage& image, int32_t x, float yPrev, float yCur, float yNext);

// The w x h picture of the 512 samples started at phase (0..1); bars, when given, are drawn after the
// zero line and before the wave.
PixelImage renderWaveImage(int32_t w, int32_t h, const float* samples, float phase, const SuperVoiceBars* bars);

// The frame shown for a Shape Morph position: trunc(morph x 63), kept to 0..63.
int32_t morphFrameIndex(float morph);
