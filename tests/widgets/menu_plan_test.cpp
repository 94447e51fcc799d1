// The compact menu's value range, its submenu grouping by backslash and its step zones.

#include <gtest/gtest.h>

#include <cmath>

#include "widgets/menu_plan.h"

namespace {

// Wraps a label list as the lookup planMenu takes; an index past the end, or any index of an empty
// list, answers nullptr.
MenuPlan planOf(float centre, float halfRange, std::vector<const char*> labels) {
    return planMenu(centre, halfRange, [&](int32_t i) {
        return static_cast<size_t>(i) < labels.size() ? labels[static_cast<size_t>(i)] : nullptr;
    });
}

}  // namespace

// Each case gives centre and half range, then the expected lowest value and count: 12 ± 2 spans
// 10..14, five values, and -1 ± 1 spans -2..0. A NaN centre or a negative half range gives none,
// and 0 ± 1e30 is capped at kMaxMenuValues values from -2^30.
TEST(MenuPlan, ValueRanges) {
    struct Case {
        float centre, halfRange;
        int32_t lo, count;
    } cases[] = {{2.0f, 2.0f, 0, 5}, {1.5f, 1.5f, 0, 4}, {0.5f, 0.5f, 0, 2}, {0.0f, 0.0f, 0, 1},
                 {12.0f, 2.0f, 10, 5}, {-1.0f, 1.0f, -2, 3}, {NAN, 1.0f, 0, 0}, {0.0f, -1.0f, 1, 0}, {0.0f, 1e30f, -1073741824, kMaxMenuValues}};
    for (const Case& c : cases) {
        const MenuPlan plan = planOf(c.centre, c.halfRange, {});
        EXPECT_EQ(plan.lo, c.lo) << c.centre << " " << c.halfRange;
        EXPECT_EQ(plan.count, c.count) << c.centre << " " << c.halfRange;
        // Without labels every value still gets one root entry; an empty range gets none.
        EXPECT_EQ(static_cast<int32_t>(plan.root.size()), std::max(c.count, 0));
    }
}

TEST(MenuPlan, BackslashGroupsIntoOneLevelOfSubmenus) {
    const MenuPlan plan = planOf(1.5f, 1.5f, {"Saw", "Pads\\Warm", "Pads\\Cold", "Noise"});
    ASSERT_EQ(plan.root.size(), 3u);
    EXPECT_EQ(plan.root[0].text, "Saw");
    EXPECT_EQ(plan.root[0].value, 0);
    EXPECT_EQ(plan.root[1].text, "Pads");
    // A group entry carries value -1 and its submenu's index, while its items keep the values of
    // their label positions, 1 and 2.
    EXPECT_EQ(plan.root[1].value, -1);
    EXPECT_EQ(plan.root[1].submenu, 0);
    EXPECT_EQ(plan.root[2].value, 3);
    ASSERT_EQ(plan.submenus.size(), 1u);
    EXPECT_EQ(plan.submenus[0][0].text, "Warm");
    EXPECT_EQ(plan.submenus[0][0].value, 1);
    EXPECT_EQ(plan.submenus[0][1].text, "Cold");
    EXPECT_EQ(plan.submenus[0][1].value, 2);

    // Only the last backslash splits, so C goes under a root entry named "A\\B"; labels with the
    // same prefix share one submenu, and a trailing backslash makes an item with empty text.
    const MenuPlan deep = planOf(1.0f, 1.0f, {"A\\B\\C", "X\\", "A\\B\\D"});
    ASSERT_EQ(deep.root.size(), 2u);
    EXPECT_EQ(deep.root[0].text, "A\\B");
    EXPECT_EQ(deep.submenus[0][0].text, "C");
    EXPECT_EQ(deep.submenus[0][1].text, "D");
    EXPECT_EQ(deep.submenus[0][1].value, 2);
    EXPECT_EQ(deep.submenus[1][0].text, "");
}

// Label i belongs to value lo + i: with lo 10 the three labels cover 10..12, and 13 and 14 show
// their digits.
TEST(MenuPlan, ValuesWithoutItemsShowTheirNumber) {
    const MenuPlan plan = planOf(12.0f, 2.0f, {"a", "b", "c"});
    ASSERT_EQ(plan.root.size(), 5u);
    EXPECT_EQ(plan.root[2].text, "c");
    EXPECT_EQ(plan.root[3].text, "13");
    EXPECT_EQ(plan.root[4].text, "14");
}

// For width 100, columns up to 82 (and 0) give no step, 83..91 step down and 92..100 step up.
TEST(MenuPlan, StepZones) {
    struct Case {
        int32_t x, direction;
    } cases[] = {{82, 0}, {83, -1}, {91, -1}, {92, 1}, {99, 1}, {100, 1}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(menuStepDirection(c.x, 100), c.direction) << c.x;
}

// Halves round away from zero, NaN gives 0 and 1e20 is capped at 1073741824, which is 2^30.
TEST(MenuPlan, NearestWhole) {
    struct Case {
        float v;
        int32_t n;
    } cases[] = {{2.4f, 2}, {2.5f, 3}, {-2.5f, -3}, {-2.4f, -2}, {0.0f, 0}, {NAN, 0}, {1e20f, 1073741824}};
    for (const Case& c : cases) EXPECT_EQ(nearestWhole(c.v), c.n) << c.v;
}
