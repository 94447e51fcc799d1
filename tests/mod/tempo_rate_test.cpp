/*
 * Tests the tempo-rate table. tempoRateLength maps a rate index to a length in whole notes, and
 * the two item lists label the indices. A whole note lasts 240 / bpm seconds, so index 17 at 120
 * bpm is 6 × 2 = 12 s. Indices 20 and 0xFFFFFFFF fall back to 1. Odd indices below 14 are 1.5
 * times the index before them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "mod/tempo_rate.h"
#include "params/parameter_record.h"

TEST(TempoRate, LengthsAndLabels) {
    EXPECT_DOUBLE_EQ(tempoRateLength(17), 6.0);  // "8" is six whole notes
    EXPECT_DOUBLE_EQ(tempoRateLength(17) * 240.0 / 120.0, 12.0);
    EXPECT_DOUBLE_EQ(tempoRateLength(14), 1.0);
    EXPECT_DOUBLE_EQ(tempoRateLength(20), 1.0);
    EXPECT_DOUBLE_EQ(tempoRateLength(0xFFFFFFFFu), 1.0);
    for (uint32_t i = 1; i < 14; i += 2) EXPECT_DOUBLE_EQ(tempoRateLength(i), 1.5 * tempoRateLength(i - 1)) << i;
    EXPECT_EQ(splitItemText(kTempoRateItems).size(), 20u);
    EXPECT_EQ(splitItemText(kTempoRateItemsShort).size(), 15u);
    EXPECT_EQ(splitItemText(kTempoRateItems)[7], "1/16 .");
    // A rate value is read as floor(v + 0.5).
    EXPECT_EQ(static_cast<uint32_t>(std::floor(16.5f + 0.5f)), 17u);
    EXPECT_EQ(static_cast<uint32_t>(std::floor(16.49f + 0.5f)), 16u);
}
