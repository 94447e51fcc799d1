/*
 * Cuts a font strip into glyphs and lays text out with them. The constructor walks the strip from
 * left to right. Each extractGlyph call skips transparent columns, copies the next run of columns
 * that are not transparent, and records per-row half margins; the next search starts one column
 * after that glyph. layOut holds the single advance rule: textWidth runs it with a placement that
 * does nothing and drawText with one that blends, so measured and drawn widths always agree.
 * glyphFor maps a character to glyph code minus 33, after turning lowercase letters into
 * uppercase.
 */
#include "skin/glyph_set.h"

#include <algorithm>

namespace {

// Only a reservation: a strip with more glyphs still appends past it.
constexpr size_t kReservedGlyphs = 100;

uint32_t alphaOf(uint32_t pixel) { return pixel >> 24; }

// With a strip of height 0 every column counts as transparent, so the constructor makes one empty
// glyph and stops.
bool isTransparentColumn(const PixelImage& strip, int32_t x) {
    for (int32_t y = 0; y < strip.height; ++y)
        if (alphaOf(strip.pixels[static_cast<size_t>(y) * static_cast<size_t>(strip.width) + static_cast<size_t>(x)]) != 0)
            return false;
    return true;
}

}  // namespace

int32_t extractGlyph(Glyph& glyph, const PixelImage& strip, int32_t start) {
    const int32_t w = strip.width;
    const int32_t h = strip.height;
    // If start lies past the last glyph, i and e both end at w, and the glyph comes out 0 pixels
    // wide with all insets 0.
    int32_t i = std::max(start, 0);
    while (i < w && isTransparentColumn(strip, i)) ++i;
    int32_t e = i;
    while (e < w && !isTransparentColumn(strip, e)) ++e;
    const int32_t gw = e - i;
    glyph.image = PixelImage(gw, h);
    glyph.leftInset.assign(static_cast<size_t>(std::max(h, 0)), 0);
    glyph.rightInset.assign(static_cast<size_t>(std::max(h, 0)), 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = strip.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        uint32_t* out = glyph.image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(gw);
        for (int32_t x = 0; x < gw; ++x) out[x] = row[i + x];
        int32_t left = 0;
        while (left < gw && alphaOf(out[left]) <= 1) ++left;
        int32_t right = 0;
        while (right < gw && alphaOf(out[gw - 1 - right]) <= 1) ++right;
        glyph.leftInset[static_cast<size_t>(y)] = left / 2;
        glyph.rightInset[static_cast<size_t>(y)] = right / 2;
    }
    // e is either w or a transparent column, so the caller's +1 never skips a glyph column.
    return e;
}

GlyphSet::GlyphSet(const PixelImage& strip) {
    glyphs.reserve(kReservedGlyphs);
    int32_t x = 0;
    while (x < strip.width) {
        glyphs.emplace_back();
        x = extractGlyph(glyphs.back(), strip, x) + 1;
    }
}

const Glyph* GlyphSet::glyphFor(char c) const {
    if (glyphs.empty()) return nullptr;
    // Going through signed char makes bytes above 127 negative, so they fall under 33 and get
    // glyph 0, as do control characters. Lowercase letters share the uppercase glyphs: 'b' becomes
    // 66, which is index 33.
    const int32_t code = static_cast<signed char>(c);
    int32_t upper = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    if (upper < 33) return &glyphs[0];
    const size_t index = static_cast<size_t>(upper - 33);
    return index < glyphs.size() ? &glyphs[index] : &glyphs[0];
}

template <typename Place>
int32_t GlyphSet::layOut(const std::string& text, int32_t x, Place place) const {
    // Holds the previous glyph's right insets per row. It starts at zero and is kept across
    // blanks, so kerning reaches over a space.
    int32_t profile[kProfileRows] = {};
    int32_t pen = x;
    for (char c : text) {
        if (c == ' ') {
            pen += kBlankAdvance;
            continue;
        }
        const Glyph* glyph = glyphFor(c);
        if (glyph == nullptr) continue;
        const int32_t w = glyph->image.width;
        const int32_t rows = std::min(glyph->image.height, kProfileRows);
        // The overlap is the smallest sum of this glyph's left inset and the previous glyph's
        // right inset over the shared rows, capped at the glyph width. If the previous glyph's
        // right inset is 1 in one row and this glyph's left inset is 0 there, with larger sums
        // elsewhere, the glyph moves one column left.
        int32_t overlap = w;
        for (int32_t j = 0; j < rows; ++j)
            overlap = std::min(overlap, glyph->leftInset[static_cast<size_t>(j)] + profile[j]);
        place(*glyph, pen - overlap);
        // Each glyph advances its width plus a one-pixel gap, less the overlap. So a single
        // 4-pixel glyph whose smallest left inset is 0 gives a width of 5, trailing gap included.
        pen = pen - overlap + w + 1;
        for (int32_t j = 0; j < rows; ++j) profile[j] = glyph->rightInset[static_cast<size_t>(j)];
    }
    return pen - x;
}

int32_t GlyphSet::textWidth(const std::string& text) const {
    return layOut(text, 0, [](const Glyph&, int32_t) {});
}

void GlyphSet::drawText(PixelImage& target, int32_t x, int32_t y, const std::string& text, bool dark) const {
    layOut(text, x, [&](const Glyph& glyph, int32_t left) {
        const PixelImage& g = glyph.image;
        for (int32_t t = 0; t < g.height; ++t) {
            const int64_t ty = static_cast<int64_t>(y) + t;
            // Positions are computed in 64 bits, so a large x plus a column cannot wrap before the
            // clip tests.
            if (ty < 0 || ty >= target.height) continue;
            for (int32_t u = 0; u < g.width; ++u) {
                const int64_t tx = static_cast<int64_t>(left) + u;
                if (tx < 0 || tx >= target.width) continue;
                const uint32_t src = g.pixels[static_cast<size_t>(t) * static_cast<size_t>(g.width) + static_cast<size_t>(u)];
                const uint32_t a = alphaOf(src);
                if (a == 0) continue;
                uint32_t& dst = target.pixels[static_cast<size_t>(ty) * static_cast<size_t>(target.width) + static_cast<size_t>(tx)];
                uint32_t result = 0xFF000000u;
                // Only the three colour bytes are mixed, and the result is always opaque. Integer
                // division truncates: with a=128 and under=255, dark gives 127.
                for (uint32_t shift = 0; shift < 24; shift += 8) {
                    const uint32_t under = (dst >> shift) & 0xFFu;
                    const uint32_t over = (src >> shift) & 0xFFu;
                    const uint32_t mixed = dark ? under * (255u - a) / 255u : (under * (255u - a) + over * a) / 255u;
                    result |= mixed << shift;
                }
                dst = result;
            }
        }
    });
}
