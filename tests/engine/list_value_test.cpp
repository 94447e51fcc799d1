// List values round halves up and stay bounded; the rounding works on the integer side, so it is checked
// against floor(value + 0.5) around the places where truncation and floor part ways.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/list_value.h"

namespace {

int32_t referenceRound(float value) {
    const float rounded = std::floor(value + 0.5f);
    if (rounded >= 1e9f) return 1000000000;
    if (rounded <= -1e9f) return -1000000000;
    return rounded == rounded ? static_cast<int32_t>(rounded) : 0;
}

TEST(ListValue, RoundsHalvesUpLikeFloor) {
    const float cases[] = {0.0f,   -0.0f,   0.49999997f, 0.5f,   1.5f,    2.5f,      -0.5f,   -0.50000006f,
                           -1.5f,  -2.5f,   -2.4999998f, 3.999f, -3.999f, 8388607.5f, 8388608.0f, -8388609.0f,
                           1.0e-30f, -1.0e-30f, 123456.5f, -123456.5f, 999999936.0f, -999999936.0f};
    for (float value : cases) EXPECT_EQ(roundList(value), referenceRound(value)) << value;
    for (int32_t i = -4000; i <= 4000; ++i) {
        const float value = static_cast<float>(i) * 0.125f;
        EXPECT_EQ(roundList(value), referenceRound(value)) << value;
    }
}

TEST(ListValue, FarValuesAreBoundedAndNanReadsAsZero) {
    EXPECT_EQ(roundList(1e9f), 1000000000);
    EXPECT_EQ(roundList(FLT_MAX), 1000000000);
    EXPECT_EQ(roundList(std::numeric_limits<float>::infinity()), 1000000000);
    EXPECT_EQ(roundList(-1e9f), -1000000000);
    EXPECT_EQ(roundList(-FLT_MAX), -1000000000);
    EXPECT_EQ(roundList(-std::numeric_limits<float>::infinity()), -1000000000);
    EXPECT_EQ(roundList(std::nanf("")), 0);
}

}  // namespace
