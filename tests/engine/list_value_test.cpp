// The list readers round without a library floor; they must agree with floor(v + 0.5) everywhere,
// including halves, negative values, the bounds, the large whole floats and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/list_value.h"
#include "stages/filter_kit.h"

namespace {

// Rounds with the library floor in float, then clamps to ±1e9, and gives 0 for NaN, the only value
// that compares unequal to itself. For example, 2.5 gives floor(3.0) = 3 and -2.5 gives
// floor(-2.0) = -2.
int32_t referenceRoundList(float value) {
    const float rounded = std::floor(value + 0.5f);
    if (rounded >= 1e9f) return 1000000000;
    if (rounded <= -1e9f) return -1000000000;
    return rounded == rounded ? static_cast<int32_t>(rounded) : 0;
}

// Any rounded value outside the open range (-1000, 1000) gives -1, and so does NaN, because every
// comparison with NaN is false. For example, 999.5 rounds to 1000 and so gives -1.
int32_t referenceRoundedIndex(float value) {
    const float r = std::floor(value + 0.5f);
    if (!(r > -1000.0f && r < 1000.0f)) return -1;
    return static_cast<int32_t>(r);
}

std::vector<float> probeValues() {
    // The sum v + 0.5f is itself rounded in float, so 0.49999997f + 0.5f becomes 1.0f and the
    // reference gives 1; near-half values like this one probe that behaviour.
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 0.49999997f, -0.50000006f, 1.5f, -1.5f, 2.5f, -2.5f,
                                 998.5f, 999.49994f, 999.5f, -999.5f, -999.50006f, -1000.0f, 1000.0f,
                                 8388607.5f, 8388608.0f, 16777215.0f, 16777216.0f, -16777217.0f, 999999936.0f,
                                 1e9f, -1e9f, -999999936.0f, 1.0001e9f, -1.0001e9f, 3e38f, -3e38f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    // Steps of 0.125 are exact in float, so the sweep hits every half exactly, and the neighbours
    // one ulp either side test both sides of each rounding boundary.
    for (float v = -1100.0f; v <= 1100.0f; v += 0.125f) {
        values.push_back(v);
        values.push_back(std::nextafter(v, 0.0f));
        values.push_back(std::nextafter(v, 1e30f));
    }
    return values;
}

}  // namespace

TEST(ListValues, RoundingAgreesWithFloorOfValuePlusHalf) {
    for (float v : probeValues()) {
        EXPECT_EQ(roundList(v), referenceRoundList(v)) << v;
        EXPECT_EQ(roundedIndex(v), referenceRoundedIndex(v)) << v;
    }
}
