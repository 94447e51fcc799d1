#pragma once
// The kit font: DejaVu Sans rasterised at build time (tools/make_kit_font) into kit_font_table.cpp, one
// 8-bit coverage bitmap per printable ASCII character (32..126) and size, plus a placeholder box for
// every other byte. Thread: any (read-only tables).

#include <cstdint>

#include "gui/kit_types.h"

struct PixelImage;

struct KitGlyph {
    int16_t advance;   // pen advance in pixels
    int16_t left;      // left edge of the bitmap from the pen position
    int16_t top;       // top edge of the bitmap above the baseline
    uint16_t width;    // bitmap columns
    uint16_t height;   // bitmap rows
    uint32_t offset;   // first coverage byte in KitFontFace::coverage
};

struct KitFontFace {
    int32_t pixelSize;
    int32_t ascent;   // pixels above the baseline
    int32_t descent;  // pixels below the baseline
    const KitGlyph* glyphs;    // 95 glyphs, characters 32..126
    const uint8_t* coverage;   // rows of width bytes per glyph, 0 (none) .. 255 (full)
};

constexpr int32_t kKitFontFirstChar = 32;
constexpr int32_t kKitFontGlyphCount = 95;
constexpr int32_t kKitFontFaceCount = 3;  // indexed by CFontId

// Defined in the generated kit_font_table.cpp.
extern const KitFontFace kKitFontFaces[kKitFontFaceCount];

const KitFontFace& kitFontFace(CFontId font);
// The advance width of text (null: 0).
int32_t kitTextWidth(CFontId font, const char* text);
// Draws text with its pen starting at (x, baseline) in image pixels, blending color by each pixel's
// coverage, writing only inside clip (which must lie inside the image).
void kitDrawText(PixelImage& image, const CRect& clip, int64_t x, int64_t baseline, const char* text, CColor color,
                 CFontId font);
