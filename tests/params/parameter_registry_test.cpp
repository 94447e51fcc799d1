/*
 * Tests the parameter registry's layout list and the permutation helpers that turn an effect order
 * into an index and back. Each layout entry stores paramIndex, the number of records added before
 * it. placeTree replays that list the way the editor does, so a record lands in whichever group
 * was open when it was added. Row, column and page-switch group objects open a group when built,
 * and each closes with an EndGroup entry when it leaves scope. The permutation tests check
 * lexicographic counting, a round trip over all 5040 orders of seven items, out-of-range indices
 * and one- and twelve-item sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/parameter_registry.h"
#include "params/permutation.h"

namespace {

// Places records and entries into a tree the way the editor reads the layout list, and prints it.
std::string placeTree(const ParameterRegistry& registry) {
    std::string out;
    int32_t placed = 0;
    int depth = 0;
    for (const LayoutEntry& entry : registry.layout) {
        // Before each entry, print every record whose index is below that entry's paramIndex, at
        // the current depth. Records at or past the last entry's paramIndex are never printed.
        while (placed < entry.paramIndex) {
            out += std::string(depth, ' ') + "r:" + registry[placed].getId() + "\n";
            ++placed;
        }
        switch (entry.kind) {
            case EndGroup:
                // Without this guard, an unmatched EndGroup would make depth negative, and
                // std::string(depth, ' ') would then get a huge size.
                if (depth > 0) --depth;
                break;
            case Element:
            case Text:
                out += std::string(depth, ' ') + "e:" + entry.name + "\n";
                break;
            default:
                // Any other kind opens a group and prints its number. In the expected tree a row
                // prints g0, a column g1 and a page switch g2.
                out += std::string(depth, ' ') + "g" + std::to_string(entry.kind) + ":" + entry.name + "\n";
                ++depth;
                break;
        }
    }
    return out;
}

struct Fixture {
    float values[8] = {};
    uint8_t flag = 0;
    ParameterRegistry registry;

    void record(int i, const char* id) {
        // Each record keeps its value in values[i], so a test can read what setPlain and the
        // resets wrote there. All records share the one flag byte.
        registry.add(10, 10, id, "", &values[i], Linear, 0.5f, 0.5f, &flag);
    }
};

TEST(ParameterRegistry, RecordsStandInTheGroupThatWasOpenWhenTheyWereRegistered) {
    Fixture f;
    f.registry.addLayoutEntry(Element, "TOP", 4, 4, nullptr, "");
    {
        RowGroup row(f.registry);
        f.registry.nameLastEntry("page");
        f.record(0, "A");
        {
            ColumnGroup column(f.registry);
            f.record(1, "B");
            f.registry.addLayoutEntry(Text, "LBL", 10, 5, nullptr, "hello");
            f.record(2, "C");
        }
        { ColumnGroup empty(f.registry); }
        // The page switch stays open until the outer block ends, so D is placed inside it and its
        // EndGroup is the layout's last entry.
        PageSwitchGroup pages(f.registry, "SW", &f.values[7]);
        f.record(3, "D");
    }
    // Added after the last layout entry, so placeTree never shows it, yet indexOf still finds it
    // at 4.
    f.record(4, "HIDDEN");

    EXPECT_EQ(f.registry.layout.front().paramIndex, 0);
    EXPECT_EQ(placeTree(f.registry),
              "e:TOP\n"
              "g0:page\n"
              " r:A\n"
              " g1:\n"
              "  r:B\n"
              "  e:LBL\n"
              "  r:C\n"
              " g1:\n"
              " g2:SW\n"
              "  r:D\n");
    EXPECT_EQ(f.registry.layout.back().kind, EndGroup);
    EXPECT_EQ(f.registry.layout.back().paramIndex, 4);  // the record after the last entry has no place
    EXPECT_EQ(f.registry.indexOf("HIDDEN"), 4);
    EXPECT_EQ(f.registry.indexOf("nope"), -1);
}

TEST(ParameterRegistry, AliasesTargetTheNextRecord) {
    Fixture f;
    f.record(0, "A");
    // The alias binds to the record added next (index 1), not to the one before it.
    f.registry.addAlias("Old Name");
    f.record(1, "B");
    ASSERT_EQ(f.registry.aliases.size(), 1u);
    EXPECT_EQ(f.registry.aliases[0].target, 1);
    EXPECT_EQ(f.registry.aliases[0].oldName, "Old Name");
}

TEST(ParameterRegistry, ResetAllToDefaultsHonoursKeepOnPresetLoad) {
    Fixture f;
    f.values[0] = 0.2f;
    f.values[1] = 0.3f;
    f.record(0, "A");
    f.record(1, "B");
    f.registry[1].keepOnPresetLoad = 1;
    f.registry[0].setPlain(0.9f);
    f.registry[1].setPlain(0.9f);
    // With false, only records without keepOnPresetLoad are reset; with true, all of them are. A
    // reset restores the value the storage held when the record was added (0.2 and 0.3), not the
    // 0.5f passed to add.
    f.registry.resetAllToDefaults(false);
    EXPECT_FLOAT_EQ(f.values[0], 0.2f);
    EXPECT_FLOAT_EQ(f.values[1], 0.9f);
    f.registry.resetAllToDefaults(true);
    EXPECT_FLOAT_EQ(f.values[1], 0.3f);
}

TEST(Permutation, SmallOrdersCountLexicographically) {
    const uint8_t expected[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int32_t i = 0; i < 6; ++i) {
        uint8_t order[3];
        // Index i picks the i-th order of three in lexicographic order; for example, 3 gives {1,
        // 2, 0}.
        decodePermutation(order, 3, i);
        EXPECT_EQ(std::vector<uint8_t>(order, order + 3), std::vector<uint8_t>(expected[i], expected[i] + 3));
        EXPECT_EQ(encodePermutation(expected[i], 3), i);
    }
}

TEST(Permutation, SevenItemsDecodeAndRoundTrip) {
    struct Case {
        int32_t index;
        std::vector<uint8_t> order;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6}},   {1, {0, 1, 2, 3, 4, 6, 5}},    {720, {1, 0, 2, 3, 4, 5, 6}},
        {5039, {6, 5, 4, 3, 2, 1, 0}}, {-5, {0, 1, 2, 3, 4, 5, 6}},   {5040, {6, 5, 4, 3, 2, 1, 0}},
        {2147483647, {6, 5, 4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        // The eighth byte is a sentinel that shows a write past the seven items.
        uint8_t order[8] = {9, 9, 9, 9, 9, 9, 9, 0xAB};
        decodePermutation(order, 7, c.index);
        EXPECT_EQ(std::vector<uint8_t>(order, order + 7), c.order) << c.index;
        EXPECT_EQ(order[7], 0xAB) << "wrote past the order";
    }
    // Every index from 0 to 7! - 1 must decode and encode back to itself.
    for (int32_t i = 0; i < 5040; ++i) {
        uint8_t order[7];
        decodePermutation(order, 7, i);
        ASSERT_EQ(encodePermutation(order, 7), i);
    }
}

TEST(Permutation, DegenerateSizes) {
    uint8_t one = 7;
    // With one item, any index gives the only order, {0}.
    decodePermutation(&one, 1, 12345);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(encodePermutation(&one, 1), 0);
    EXPECT_EQ(factorial(0), 1u);
    EXPECT_EQ(factorial(1), 1u);
    EXPECT_EQ(factorial(7), 5040u);
    EXPECT_EQ(factorial(12), 479001600u);
    uint8_t twelve[12];
    // 479001599 is 12! - 1, the last order, which is fully reversed: 11 comes first and 0 last.
    decodePermutation(twelve, 12, 479001599);
    EXPECT_EQ(twelve[0], 11);
    EXPECT_EQ(twelve[11], 0);
}

}  // namespace
