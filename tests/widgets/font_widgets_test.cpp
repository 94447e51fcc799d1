// What the widgets write in the skin's bitmap fonts: the envelope display's time labels, the effect
// order's item names and the compact menu's label, with a font of solid blocks.

#include <gtest/gtest.h>

#include <cstring>

#include "mod/envelope.h"
#include "params/parameter_record.h"
#include "skin/glyph_set.h"
#include "widgets/aa_primitives.h"
#include "widgets/envelope_image.h"
#include "widgets/menus.h"
#include "widgets/selectors.h"
#include "widgets/widget_faces.h"
#include "widgets/widget_test_support.h"

using namespace widgettest;

namespace {

// A font strip of 63 glyphs, each a solid white 3 x 5 block, one transparent column apart: every
// character advances 4 pixels.
PixelImage blockStrip() {
    PixelImage strip(63 * 4 - 1, 5);
    for (int32_t g = 0; g < 63; ++g)
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 3; ++x) strip.pixels[static_cast<size_t>(y) * strip.width + g * 4 + x] = 0xFFFFFFFFu;
    return strip;
}

uint32_t at(const PixelImage& image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * image.width + x];
}

EnvelopeParams timed(float t0, float t1, float t2, float t3, float t4) {
    EnvelopeParams p;
    p.AT = t0;
    p.DT1 = t1;
    p.DT2 = t2;
    p.RT1 = t3;
    p.RT2 = t4;
    return p;
}

}  // namespace

TEST(FontWidgets, EnvelopeTimeLabels) {
    GlyphSet font(blockStrip());
    ASSERT_EQ(font.textWidth("0.5"), 12);
    // Only the release-1 segment is long enough: its share 0.5 / 1.5 lies above 0.33333.
    const EnvelopeParams p = timed(0.01f, 0.01f, 0.01f, 0.5f, 0.01f);
    const int32_t w = 200, h = 60;
    PixelImage image = renderEnvelopeImage(w, h, p, &font);
    // Segment 3 spans the columns from trunc(w x cum / S) on; find its middle as the display does.
    const float s0 = 0.01f / 1.01f, s3 = 0.5f / 1.5f;
    const float total = 4.0f * s0 + s3;
    const int32_t start = static_cast<int32_t>(w * (3.0f * s0) / total);
    const int32_t end = static_cast<int32_t>(w * (3.0f * s0 + s3) / total);
    const int32_t mid = (start + end) / 2;
    // The curve stays on level 0: yMid = 30; the box spans rows 24..30, the text rows 25..29.
    const int32_t left = mid - 6;
    const uint32_t box = opaquePixel(48, 48, 95);  // (128, 128, 255) / (1 + 1/3), halved
    EXPECT_EQ(at(image, left - 1, 24), box);
    EXPECT_EQ(at(image, left + 12, 30), box);
    EXPECT_EQ(at(image, left, 25), 0xFFFFFFFFu);  // white glyph ink
    EXPECT_EQ(at(image, left + 3, 25), box);       // the gap between glyphs
    // A segment of 0.49 s carries no label.
    PixelImage shorter = renderEnvelopeImage(w, h, timed(0.01f, 0.01f, 0.01f, 0.49f, 0.01f), &font);
    for (uint32_t px : shorter.pixels) EXPECT_NE(px, 0xFFFFFFFFu);
}

TEST(FontWidgets, LabelsNearTheTopStayAtRowTen) {
    GlyphSet font(blockStrip());
    EnvelopeParams p = timed(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    p.AL = p.DL1 = p.S = p.RL = 1.0f;  // the curve near the top
    PixelImage image = renderEnvelopeImage(200, 60, p, &font);
    // Five equal segments of 40 columns, labels "1.0" centred on 20, 60, ... The decay segments run at
    // row 5: their labels keep their bottom at row 10 (text rows 5..9).
    for (int32_t mid : {60, 100}) {
        EXPECT_EQ(at(image, mid - 6, 5), 0xFFFFFFFFu) << mid;
        EXPECT_EQ(at(image, mid - 6, 9), 0xFFFFFFFFu) << mid;
        EXPECT_NE(at(image, mid - 6, 10), 0xFFFFFFFFu) << mid;
        EXPECT_NE(at(image, mid - 6, 4), 0xFFFFFFFFu) << mid;
    }
    // The attack passes its middle column lower, at row 28: its label sits there.
    EXPECT_EQ(at(image, 20 - 6, 23), 0xFFFFFFFFu);
    EXPECT_EQ(at(image, 20 - 6, 27), 0xFFFFFFFFu);
}

TEST(FontWidgets, EffectOrderNamesInTheirCells) {
    GlyphSet font(blockStrip());
    float value = 0.0f;
    ParameterRecord record(308, 14, "FxOrder", "", &value, Stepped, 2519.5f, 2519.5f, nullptr);
    record.setItems("ChF|Phs|Dst|Del|Rev|Lim|Eq");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 7; ++i) names.push_back(record.getItemText(i));
    // Index 0: the names in item order, each from x0 + 8, row 2; "Eq" is one glyph shorter.
    const PixelImage strip = renderPermutationStrip({0, 1, 2, 3, 4, 5, 6}, names, &font, 14, -1);
    EXPECT_EQ(strip.width, 308);
    for (int32_t p = 0; p < 7; ++p) {
        const int32_t x0 = 44 * p;
        EXPECT_EQ(at(strip, x0 + 8, 2), 0xFFFFFFFFu) << p;
        EXPECT_EQ(at(strip, x0 + 8 + 4 * 2, 2) == 0xFFFFFFFFu, p != 6) << p;
        EXPECT_NE(at(strip, x0 + 7, 2), 0xFFFFFFFFu) << p;
    }
}

TEST(FontWidgets, MenuLabelLightOrDark) {
    GlyphSet font(blockStrip());
    const PixelImage light = renderMenuFace(40, 9, "AB", &font, false);
    EXPECT_EQ(at(light, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(light, 4, 1), 0x000B0B0Bu);  // between the glyphs: the untouched interior
    const PixelImage dark = renderMenuFace(40, 9, "AB", &font, true);
    EXPECT_EQ(at(dark, 1, 1), 0xFF000000u);
    // Two rows high: no interior, the label still starts at (1, 1) and is cut at the bottom.
    const PixelImage flat = renderMenuFace(40, 2, "A", &font, false);
    EXPECT_EQ(at(flat, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(flat, 0, 0), 0u);
}

TEST(FontWidgets, MenuShowsNewLabelsAfterARebuild) {
    GlyphSet font(blockStrip());
    float value = 0.0f;
    ParameterRecord record(60, 10, "O0Form", "", &value, Stepped, 1.0f, 1.0f, nullptr);
    record.setItems("A|B|C");
    record.takeItemsChanged();
    OffscreenFrame f(100, 30);
    auto* menu = new TinyMenu(CRect(10, 10, 70, 19), nullptr, 0, &font, &record);
    f.add(menu);
    menu->setValue(1.0f);
    EXPECT_EQ(f.pixel(11, 11), 0xFFFFFFFFu);  // "B": one glyph
    EXPECT_EQ(f.pixel(15, 11), 0xFF000000u);
    record.setItems("A|BB|C");
    menu->setDirty();
    EXPECT_EQ(f.pixel(15, 11), 0xFFFFFFFFu);  // "BB": the second glyph without a value change
    // A value past the labels shows its number from the menu entry.
    record.setItems("A");
    menu->setValue(2.0f);
    EXPECT_EQ(f.pixel(11, 11), 0xFFFFFFFFu);
    EXPECT_STREQ(menu->treeMenu->getEntry(2), "2");
}
