#pragma once
// Bitmap fonts cut from skin font strips: one row of glyphs for "!" to "_", separated by fully
// transparent columns. Measuring and drawing share one advance rule: 3 pixels per blank, and a per-row
// kerning from the glyphs' transparent margins. Thread: editor (read-only once built).

#include <cstdint>
#include <string>
#include <vector>

#include "skin/pixel_image.h"

struct Glyph {
    PixelImage image;              // as wide as the glyph, as tall as the strip
    std::vector<int32_t> leftInset;   // per row: half the pixels before the first with alpha above 1
    std::vector<int32_t> rightInset;  // the same from the right edge
};

// Fills one glyph from the strip, starting the search at column start; returns the column at which
// the glyph's extent ended.
int32_t extractGlyph(Glyph& glyph, const PixelImage& strip, int32_t start);

class GlyphSet {
public:
    // The rows that take part in kerning; taller glyphs kern over their first rows only.
    static constexpr int32_t kProfileRows = 64;
    static constexpr int32_t kBlankAdvance = 3;

    explicit GlyphSet(const PixelImage& strip);
    GlyphSet(const GlyphSet&) = delete;
    GlyphSet& operator=(const GlyphSet&) = delete;

    // Width in pixels that drawText advances for the text; 0 for an empty text or a set without glyphs.
    int32_t textWidth(const std::string& text) const;
    // Draws the text with the left edge of its first glyph cell at x and the glyphs' top row at y.
    // dark: darken the target toward black by the glyph's alpha instead of laying the glyph's colour over it.
    void drawText(PixelImage& target, int32_t x, int32_t y, const std::string& text, bool dark) const;

    std::vector<Glyph> glyphs;  // glyph i is the character 33 + i

private:
    const Glyph* glyphFor(char c) const;
    // Runs the advance rule over text; calls place(glyph, x) for every glyph. Returns the width.
    template <typename Place>
    int32_t layOut(const std::string& text, int32_t x, Place place) const;
};
