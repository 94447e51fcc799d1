#include "skin/glyph_set.h"

#include <gtest/gtest.h>

namespace {

// A strip from text rows: '#' alpha 255, '+' alpha 1, '.' transparent; white ink.
PixelImage strip(const std::vector<std::string>& rows) {
    PixelImage image(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            image.pixels[y * rows[0].size() + x] = c == '#' ? 0xFFFFFFFFu : c == '+' ? 0x01FFFFFFu : 0u;
        }
    return image;
}

TEST(GlyphSet, CutsGlyphsAtTransparentColumns) {
    GlyphSet set(strip({"#.##.#+#", "#.##.#+#"}));
    ASSERT_EQ(set.glyphs.size(), 3u);
    EXPECT_EQ(set.glyphs[0].image.width, 1);
    EXPECT_EQ(set.glyphs[1].image.width, 2);
    EXPECT_EQ(set.glyphs[2].image.width, 3);  // alpha-1 pixels bridge the gap
    // Two or more transparent columns at the end give one more, empty glyph.
    EXPECT_EQ(GlyphSet(strip({"#.."})).glyphs.size(), 2u);
    EXPECT_EQ(GlyphSet(strip({"#."})).glyphs.size(), 1u);
}

TEST(GlyphSet, AdvanceAndKerning) {
    // Glyph 0 ("!"): 4 wide, ends with two alpha-0/1 columns (right inset 1).
    // Glyph 1 ('"'): 4 wide, starts with two alpha-0/1 columns (left inset 1).
    GlyphSet set(strip({"##++.++##", "##++.++##"}));
    ASSERT_EQ(set.glyphs.size(), 2u);
    EXPECT_EQ(set.textWidth(""), 0);
    EXPECT_EQ(set.textWidth("  "), 6);
    EXPECT_EQ(set.textWidth("!"), 5);
    EXPECT_EQ(set.textWidth("\""), 4);         // kerned against a zero profile: moves left by its inset
    EXPECT_EQ(set.textWidth("!\""), 5 + 3);    // pulled two pixels left: advance w - 1
    EXPECT_EQ(set.textWidth("! \""), 5 + 3 + 3);  // the blank keeps the profile
    EXPECT_EQ(set.textWidth("|"), set.textWidth("!"));
    EXPECT_EQ(set.textWidth("\x80"), set.textWidth("!"));
}

TEST(GlyphSet, AdvanceIsAtLeastOnePixel) {
    GlyphSet set(strip({"++++.++++", "++++.++++"}));  // alpha 1 only: insets of 2 on both sides
    ASSERT_EQ(set.glyphs.size(), 2u);
    // The first glyph moves left by 2; every later one overlaps its whole width and advances 1.
    EXPECT_EQ(set.textWidth("!\"!\""), 3 + 1 + 1 + 1);
}

TEST(GlyphSet, DrawsLightOrDarkAndClips) {
    GlyphSet set(strip({"#.#", "#.#"}));
    PixelImage target(3, 3);
    for (uint32_t& p : target.pixels) p = 0x00808080u;
    set.drawText(target, -1, 2, "!!", false);  // first glyph left of the image, rows below it cut
    EXPECT_EQ(target.pixels[2 * 3 + 0], 0x00808080u);
    EXPECT_EQ(target.pixels[2 * 3 + 1], 0xFFFFFFFFu);
    set.drawText(target, 0, 0, "a", true);     // lower case uses the upper-case glyph: glyph 0 for 'A'
    EXPECT_EQ(target.pixels[0], 0xFF000000u);
    EXPECT_EQ(target.pixels[1], 0x00808080u);
    PixelImage upper = target;
    set.drawText(target, 1, 1, "ab", false);
    set.drawText(upper, 1, 1, "AB", false);
    EXPECT_EQ(target.pixels, upper.pixels);
}

TEST(GlyphSet, EmptyAndTallSetsAreSafe) {
    GlyphSet empty{PixelImage()};
    PixelImage target(2, 2);
    EXPECT_EQ(empty.textWidth("ABC"), 0);
    empty.drawText(target, 0, 0, "ABC", false);
    EXPECT_EQ(target.pixels, PixelImage(2, 2).pixels);

    std::vector<std::string> rows(80, "#.#");
    GlyphSet tall(strip(rows));
    EXPECT_EQ(tall.textWidth("!\""), 4);
    PixelImage big(4, 90);
    tall.drawText(big, 0, 0, "!", false);
    EXPECT_EQ(big.pixels[79 * 4], 0xFFFFFFFFu);
}

}  // namespace
