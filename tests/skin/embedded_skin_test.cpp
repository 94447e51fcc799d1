// The skin stored in the module: it reads back whole, holds every layer the editor looks up, and its
// fonts, knob strips and tab strips have the shapes the editor relies on.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "skin/embedded_skin.h"
#include "skin/glyph_set.h"
#include "skin/skin_layers.h"
#include "skin/skin_names.h"

namespace {

// Parses the embedded skin once for the whole suite. The result code of a raw parse, the layer
// document built by loadSkinLayers and one engine whose registry supplies the names to look up are
// shared by every test and freed at teardown.
class EmbeddedSkin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PsdDocument check;
        // This parse goes into a throwaway document only to record its result code; the layers the
        // tests check come from loadSkinLayers.
        code = parsePsd(check, embeddedSkinData(), embeddedSkinSize());
        document = new PsdDocument;
        loadSkinLayers(*document);
        engine = std::make_unique<SynthEngine>();
    }
    static void TearDownTestSuite() {
        delete document;
        engine.reset();
    }
    static PsdDocument* document;
    static std::unique_ptr<SynthEngine> engine;
    static int32_t code;
};

PsdDocument* EmbeddedSkin::document = nullptr;
std::unique_ptr<SynthEngine> EmbeddedSkin::engine;
// Starts at -1, so a suite whose setup never ran fails the check for 0.
int32_t EmbeddedSkin::code = -1;

TEST_F(EmbeddedSkin, ReadsBackWhole) {
    EXPECT_EQ(code, 0);
    EXPECT_GT(embeddedSkinSize(), 100000u);
    EXPECT_GT(document->layers.size(), 1100u);
    const PsdLayerRecord* bg = findLayer(document->layers, "bg");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->left, 0);
    EXPECT_EQ(bg->top, 0);
    EXPECT_EQ(bg->image.width, 1021);
    EXPECT_EQ(bg->image.height, 715);
    // The top byte of each pixel is alpha; every background pixel must have alpha 255.
    for (uint32_t p : bg->image.pixels) ASSERT_EQ(p >> 24, 255u) << "bg is opaque";
    // Pixel layers have distinct names after the walk; no pixel layer is empty.
    std::set<std::string> names;
    // Records without pixels, such as zero-sized group markers, may share names; only records with
    // pixels must be unique.
    for (const PsdLayerRecord& layer : document->layers)
        if (layer.image.width > 0 && layer.image.height > 0) {
            EXPECT_TRUE(names.insert(layer.name).second) << layer.name;
        }
}

TEST_F(EmbeddedSkin, HoldsEveryLayerTheEditorLooksUp) {
    const ParameterRegistry& registry = *engine->registry;
    const auto lookups = skinLookupNames(registry);
    EXPECT_GT(skinPageNames(registry).size(), 100u);
    for (const std::string& name : lookups) {
        const PsdLayerRecord* layer = findLayer(document->layers, name);
        ASSERT_NE(layer, nullptr) << name;
        EXPECT_GT(layer->image.width, 0) << name;
        EXPECT_GT(layer->image.height, 0) << name;
    }
    for (const std::string& name : skinTabNames(registry))
        EXPECT_EQ(findLayer(document->layers, name)->image.height % 2, 0) << name;
}

TEST_F(EmbeddedSkin, FontsHaveAllGlyphsAndKnobsAllFrames) {
    for (const char* name : kSkinFontLayers) {
        const PsdLayerRecord* layer = findLayer(document->layers, name);
        ASSERT_NE(layer, nullptr) << name;
        EXPECT_LE(layer->image.height, 64) << name;
        const GlyphSet set(layer->image);
        EXPECT_EQ(set.glyphs.size(), static_cast<size_t>(kSkinGlyphCount)) << name;
        // Each glyph cut from the font strip must have some width, so none of the kSkinGlyphCount
        // characters is empty.
        for (const Glyph& glyph : set.glyphs) EXPECT_GT(glyph.image.width, 0) << name;
    }
    for (int k = 0; k < 4; ++k) {
        const PsdLayerRecord* layer = findLayer(document->layers, kSkinKnobLayers[k]);
        ASSERT_NE(layer, nullptr);
        // A knob strip stacks kSkinKnobFrames square frames, each one knob width on a side, so its
        // height is that width times the frame count.
        EXPECT_EQ(layer->image.width, kSkinKnobWidths[k]);
        EXPECT_EQ(layer->image.height, kSkinKnobWidths[k] * kSkinKnobFrames);
    }
}

// Controls: inside the window, and a knob's, menu's or bar's shape gives the control the editor makes.
TEST_F(EmbeddedSkin, ControlsHaveWorkableShapes) {
    const ParameterRegistry& registry = *engine->registry;
    for (const std::string& id : skinControlNames(registry)) {
        const PsdLayerRecord* layer = findLayer(document->layers, id);
        ASSERT_NE(layer, nullptr) << id;
        EXPECT_GE(layer->left, 0) << id;
        EXPECT_GE(layer->top, 0) << id;
        // 1021 x 715 is the bg layer's size, checked in ReadsBackWhole.
        EXPECT_LE(layer->left + layer->image.width, 1021) << id;
        EXPECT_LE(layer->top + layer->image.height, 715) << id;
        const ParameterRecord& record = registry[registry.indexOf(id)];
        if (record.isPermutation) {
            EXPECT_GE(layer->image.width, 308) << id;
        }
        // A stepped record with no items, centre 0.5 and halfRange 0.5 is left out, while one with
        // no items and halfRange 12 counts as a menu. A record with items counts whatever its
        // range.
        const bool menu = record.curve == Stepped && !record.isTabSelector && !record.isPermutation &&
                          (record.hasItems() || record.halfRange < 24.0f) &&
                          !(record.centre == 0.5f && record.halfRange == 0.5f && !record.hasItems());
        if (menu) {
            EXPECT_GE(layer->image.height, 8) << id;
            if (record.stepArrows) {
                EXPECT_GT(layer->image.width, 17) << id;
            }
        }
    }
}

}  // namespace
