#pragma once
// Drawing into PixelImages for the skin tool: rectangles, anti-aliased shapes by supersampling, text
// through FreeType, and PNG output for artifacts.

#include <cstdint>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "skin/pixel_image.h"

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
constexpr Rgba rgb(int r, int g, int b, int a = 255) {
    return Rgba{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}
Rgba mix(Rgba a, Rgba b, float t);

// Source-over blend of colour c with coverage in 0..1.
void blendPixel(PixelImage& image, int32_t x, int32_t y, Rgba c, float coverage);
void fillRect(PixelImage& image, int32_t x, int32_t y, int32_t w, int32_t h, Rgba c);
void frameRect(PixelImage& image, int32_t x, int32_t y, int32_t w, int32_t h, Rgba c);
// Rounded rectangle, anti-aliased.
void fillRoundRect(PixelImage& image, float x, float y, float w, float h, float radius, Rgba c);
void fillCircle(PixelImage& image, float cx, float cy, float radius, Rgba c);
void fillRing(PixelImage& image, float cx, float cy, float inner, float outer, Rgba c);
// A thick line with round ends.
void drawLine(PixelImage& image, float x0, float y0, float x1, float y1, float width, Rgba c);
void fillTriangle(PixelImage& image, float x0, float y0, float x1, float y1, float x2, float y2, Rgba c);
// Copies src over dst at (x, y), blending by the source alpha.
void composite(PixelImage& dst, const PixelImage& src, int32_t x, int32_t y);
PixelImage crop(const PixelImage& src, int32_t x, int32_t y, int32_t w, int32_t h);

class FontFace {
public:
    FontFace(FT_Library library, const std::string& path, int32_t pixelSize);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    int32_t textWidth(const std::string& text) const;
    // Draws with the top of the ascender at y.
    void draw(PixelImage& image, int32_t x, int32_t y, const std::string& text, Rgba c) const;
    int32_t ascent() const { return ascender; }
    int32_t lineHeight() const { return ascender + descender; }
    FT_Face face{};

private:
    int32_t ascender = 0;
    int32_t descender = 0;
};

