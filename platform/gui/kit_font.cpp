/*
 * Looks up, measures and draws the kit font. kitFontFace maps a font id to one of the generated
 * faces. kitTextWidth and kitDrawText walk the same bytes with the same advances, either the glyph
 * advance or the placeholder width, so the measured width equals the pen travel when drawing.
 * Drawing scales each glyph coverage byte by the colour's alpha and blends it pixel by pixel,
 * inside the clip only.
 */
#include "gui/kit_font.h"

#include <cstddef>

#include "gui/kit_draw_context.h"
#include "gui/kit_pixel_image.h"

namespace {
// The width of the placeholder box drawn for bytes outside printable ASCII, relative to the font.
int32_t placeholderAdvance(const KitFontFace& face) { return face.pixelSize * 6 / 10 + 1; }
}  // namespace

const KitFontFace& kitFontFace(CFontId font) {
    int32_t i = static_cast<int32_t>(font);
    // Ids outside the table fall back to face 0 instead of reading past it.
    if (i < 0 || i >= kKitFontFaceCount)
        i = 0;
    return kKitFontFaces[i];
}

int32_t kitTextWidth(CFontId font, const char* text) {
    if (!text)
        return 0;
    const KitFontFace& face = kitFontFace(font);
    int32_t width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const int32_t c = *p;
        if (c >= kKitFontFirstChar && c < kKitFontFirstChar + kKitFontGlyphCount)
            width += face.glyphs[c - kKitFontFirstChar].advance;
        else
            width += placeholderAdvance(face);
    }
    return width;
}

void kitDrawText(PixelImage& image, const CRect& clip, int64_t x, int64_t baseline, const char* text, CColor color,
                 CFontId font) {
    if (!text || clip.isEmpty() || color.alpha == 0)
        return;
    const KitFontFace& face = kitFontFace(font);
    const uint32_t rgb = color.toPixel() & 0x00ffffffu;
    // Alpha is cover·alpha/255, rounded. For example, cover 128 at alpha 255 gives 128. Pixels
    // outside the clip and zero coverage are skipped, so the index is always inside the image.
    auto plot = [&](int64_t px, int64_t py, uint32_t cover) {
        if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom || cover == 0)
            return;
        const uint32_t a = (cover * color.alpha + 127) / 255;
        uint32_t& d = image.pixels[static_cast<size_t>(py) * static_cast<size_t>(image.width) + static_cast<size_t>(px)];
        d = kitBlendPixel(d, (a << 24) | rgb);
    };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (x >= clip.right)
            break;
        const int32_t c = *p;
        if (c >= kKitFontFirstChar && c < kKitFontFirstChar + kKitFontGlyphCount) {
            const KitGlyph& g = face.glyphs[c - kKitFontFirstChar];
            const int64_t gx = x + g.left, gy = baseline - g.top;
            // A glyph wholly left of the clip is not rasterised, but the pen still advances past
            // it.
            if (gx + g.width > clip.left) {
                for (int32_t row = 0; row < g.height; ++row) {
                    const uint8_t* cov = face.coverage + g.offset + static_cast<size_t>(row) * g.width;
                    for (int32_t col = 0; col < g.width; ++col)
                        plot(gx + col, gy + row, cov[col]);
                }
            }
            x += g.advance;
        } else {
            // A hollow box from the baseline up to about the cap height.
            const int32_t adv = placeholderAdvance(face);
            // For example, adv 8 and ascent 11 give columns x+1..x+6 and rows from baseline−7 to
            // baseline−1.
            const int64_t top = baseline - face.ascent * 7 / 10, left = x + 1, right = x + adv - 1;
            for (int64_t px = left; px < right; ++px) {
                plot(px, top, 255);
                plot(px, baseline - 1, 255);
            }
            for (int64_t py = top; py < baseline; ++py) {
                plot(left, py, 255);
                plot(right - 1, py, 255);
            }
            x += adv;
        }
    }
}
