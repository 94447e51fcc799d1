#pragma once
// Just-intonation pull: nudges two or three held voices toward just ratios at every voice allocation.
//
// Placeholder interface: the pull lands with the modulation sources; until then it changes nothing.

#include <vector>

class SynthEngine;

// Fills the ascending list of log2 just ratios (63 entries).
void buildJustRatioTable(std::vector<double>& table);
// The last step of allocateVoice: pulls the held voices' keyboard targets. Thread: audio.
void applyJustIntonationPull(SynthEngine* engine, float velocity);
