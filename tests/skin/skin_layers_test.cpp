/*
 * Tests nameSkinLayers, which renames layer records while walking their groups, and findLayer,
 * which looks a record up by name. record builds a layer with a w by h image, and group builds one
 * with a 0 by 0 image for group openers and end markers. walk takes records in walk order, stores
 * them reversed as the document holds them, names them, and reads the names back reversed.
 * Expected names can therefore be written top-most first.
 */
#include "skin/skin_layers.h"

#include <gtest/gtest.h>

namespace {

PsdLayerRecord record(const std::string& name, int32_t w = 1, int32_t h = 1) {
    PsdLayerRecord r;
    r.name = name;
    r.image = PixelImage(w, h);
    return r;
}

// Openers and end markers carry no pixels, so they get a 0 by 0 image. The empty-name case shows
// that zero size alone does not make a layer an opener.
PsdLayerRecord group(const std::string& name) { return record(name, 0, 0); }

// Builds a document from records given in walk order (top-most first) and names it.
std::vector<std::string> walk(const std::vector<PsdLayerRecord>& topFirst) {
    PsdDocument document;
    // The document keeps its layers bottom-most first, so the top-first list is copied in reverse
    // here and read back in reverse below.
    document.layers.assign(topFirst.rbegin(), topFirst.rend());
    nameSkinLayers(document);
    std::vector<std::string> names;
    for (auto it = document.layers.rbegin(); it != document.layers.rend(); ++it) names.push_back(it->name);
    return names;
}

TEST(SkinLayers, GroupWalkNamesLayers) {
    struct Case {
        const char* what;
        std::vector<PsdLayerRecord> records;  // walk order
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"quoted group prefixes its members only",
         {group("\"Eq\""), record("HSA"), group("</Layer group>"), record("Rev")},
         {"\"Eq\"", "EqHSA", "</Layer group>", "Rev"}},
        {"unquoted group adds nothing",
         {group("Global"), record("VA"), group("</Layer set>")},
         {"Global", "VA", "</Layer set>"}},
        {"nested quoted groups",
         {group("\"EG\""), group("\"3\""), record("AdsrDisplay"), group("</Layer group>"), group("</Layer group>")},
         {"\"EG\"", "\"3\"", "EG3AdsrDisplay", "</Layer group>", "</Layer group>"}},
        {"copy suffix is cut",
         {group("\"ChF\""), record("On copy 5"), group("</Layer group>"), record("T copy"), record("A copy B")},
         {"\"ChF\"", "ChFOn", "</Layer group>", "T", "A"}},
        {"a name holding two copies is cut at the first",
         {record("Pan copy copy 3"), record("Mix copy 2 copy")},
         {"Pan", "Mix"}},
        {"zero-size layer with an empty name takes the prefix",
         {group("\"Lim\""), group(""), group("</Layer group>")},
         {"\"Lim\"", "Lim", "</Layer group>"}},
        {"end marker at depth 0 ends the walk",
         {record("a"), group("</Layer group>"), record("b copy"), group("\"X\"")},
         {"a", "</Layer group>", "b copy", "\"X\""}},
        {"a lone quote opens a group and adds nothing",
         {group("\""), record("x"), group("</Layer group>"), record("y")},
         {"\"", "x", "</Layer group>", "y"}},
    };
    // A failing case prints its description.
    for (const Case& c : cases) EXPECT_EQ(walk(c.records), c.names) << c.what;
}

TEST(SkinLayers, DeepNestingEndsTheWalkWithoutOverflow) {
    std::vector<PsdLayerRecord> records;
    // There are 300 quoted openers and no end markers, so the leaf sits deeper than the walk goes.
    // Its " copy" suffix must survive.
    for (int i = 0; i < 300; ++i) records.push_back(group("\"g\""));
    records.push_back(record("leaf copy"));
    const auto names = walk(records);
    EXPECT_EQ(names.back(), "leaf copy");  // never reached: the 256th group ends the walk
    // 255 nested groups still work.
    records.assign(255, group("\"g\""));
    records.push_back(record("leaf"));
    // At 255 levels every quoted group still adds its "g", so the leaf's prefix is 255 g's.
    EXPECT_EQ(walk(records).back(), std::string(255, 'g') + "leaf");
}

TEST(SkinLayers, FindLayerIsExactAndTakesTheFirst) {
    std::vector<PsdLayerRecord> layers = {record("EqHSA", 2, 2), record("EqHSA", 3, 3), record("bg")};
    // The lookup is case sensitive and needs the whole name, so neither a lower-case name nor a
    // prefix matches.
    EXPECT_EQ(findLayer(layers, "eqhsa"), nullptr);
    EXPECT_EQ(findLayer(layers, "EqHS"), nullptr);
    ASSERT_NE(findLayer(layers, "EqHSA"), nullptr);
    // Both records are named EqHSA; width 2 shows the first one was returned.
    EXPECT_EQ(findLayer(layers, "EqHSA")->image.width, 2);
    EXPECT_EQ(findLayer(layers, "bg"), &layers[2]);
}

}  // namespace
