#pragma once
// The note values that tempo-synchronised components choose their lengths from.

#include <cstdint>

constexpr uint32_t kTempoRateCount = 20;
// All twenty labels (LFO rates, arpeggiator rate).
extern const char* const kTempoRateItems;
// The first fifteen, up to "1/1" (sequencer rates, delay times).
extern const char* const kTempoRateItemsShort;

// Length in whole notes of rate index; 1.0 for an index above 19. Seconds = length * 240 / tempo.
double tempoRateLength(uint32_t index);
