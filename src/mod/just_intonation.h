#pragma once
// Just-intonation pull: at every voice allocation, two or three held voices are nudged toward just
// ratios above the lowest of them, keeping the chord's mean pitch.

#include <vector>

class SynthEngine;

// Fills table with the ascending base-2 logarithms of k x r, k = 1..7, r in the just ratios (63 entries).
void buildJustRatioTable(std::vector<double>& table);
// The process-wide table, built when the module loads. Thread: any.
const std::vector<double>& justRatioTable();
// The last step of allocateVoice: pulls the held voices' keyboard targets. Thread: audio.
void applyJustIntonationPull(SynthEngine* engine, float velocity);
