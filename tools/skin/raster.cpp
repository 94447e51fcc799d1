/*
 * Draws into PixelImage's packed pixels, with alpha in the top byte followed by red, green and
 * blue. Every drawing call ends in blendPixel, which ignores coordinates outside the image and
 * blends straight, non-premultiplied colour source-over. The anti-aliased shapes go through
 * fillShape. It scans the shape's clipped bounding box, tests a 4 by 4 grid of sample points per
 * pixel against an inside predicate, and blends with the fraction of hits as coverage. FontFace
 * holds a FreeType face at one pixel size, measures text by rounded glyph advances and blends
 * glyph coverage bitmaps.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>


namespace {

// There are 16 samples per pixel, so coverage moves in steps of 1/16.
constexpr int kSamples = 4;  // supersampling per axis for shapes

template <typename Inside>
void fillShape(PixelImage& image, float x0, float y0, float x1, float y1, Rgba c, Inside inside) {
    // The box is clipped to the image and extends one pixel past the ceiling on the right and
    // bottom. For x0 = 2.3 and x1 = 5.7 it scans columns 2 to 6.
    const int32_t left = std::max(0, static_cast<int32_t>(std::floor(x0)));
    const int32_t top = std::max(0, static_cast<int32_t>(std::floor(y0)));
    const int32_t right = std::min(image.width, static_cast<int32_t>(std::ceil(x1)) + 1);
    const int32_t bottom = std::min(image.height, static_cast<int32_t>(std::ceil(y1)) + 1);
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            int hits = 0;
            // Sample points sit at offsets 0.125, 0.375, 0.625 and 0.875 inside each pixel.
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    if (inside(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples)) ++hits;
            // Pixels with no hits are never touched.
            if (hits) blendPixel(image, x, y, c, static_cast<float>(hits) / (kSamples * kSamples));
        }
}

// The projection parameter t is clamped to 0..1, so beyond either end the distance is measured to
// that endpoint, which gives drawLine its round caps. A zero-length segment measures to its single
// point.
float segmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = x0 + t * dx - px, ey = y0 + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// Each channel is interpolated and rounded. t = 0 gives a, t = 1 gives b, and 100 to 200 at t =
// 0.25 gives 125.
Rgba mix(Rgba a, Rgba b, float t) {
    auto m = [t](uint8_t u, uint8_t v) { return static_cast<uint8_t>(std::lround(u + (v - u) * t)); };
    return Rgba{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// Output alpha is sa + da (1 - sa), and each channel is the alpha-weighted average of source and
// destination divided by that alpha. Example: a full-alpha colour at coverage 0.5 over a
// transparent pixel gives alpha 128 and keeps the source colour unchanged.
void blendPixel(PixelImage& image, int32_t x, int32_t y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint32_t& p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
    const float sa = c.a / 255.0f * std::clamp(coverage, 0.0f, 1.0f);
    const float da = (p >> 24) / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    // Two fully transparent inputs leave the pixel as it was, which also keeps oa out of the
    // division.
    if (oa <= 0.0f) return;
    auto channel = [&](uint32_t shift, uint8_t s) {
        const float d = static_cast<float>((p >> shift) & 0xFFu);
        const float v = (s * sa + d * da * (1.0f - sa)) / oa;
        return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    const uint32_t r = channel(16, c.r), g = channel(8, c.g), b = channel(0, c.b);
    const uint32_t a = static_cast<uint32_t>(std::clamp(std::lround(oa * 255.0f), 0L, 255L));
    p = (a << 24) | (r << 16) | (g << 8) | b;
}

void fillRect(PixelImage& image, int32_t x, int32_t y, int32_t w, int32_t h, Rgba c) {
    for (int32_t j = y; j < y + h; ++j)
        for (int32_t i = x; i < x + w; ++i) blendPixel(image, i, j, c, 1.0f);
}

// The side columns leave out the corner pixels, so each border pixel is blended only once when h
// is at least 2. This matters for translucent colours.
void frameRect(PixelImage& image, int32_t x, int32_t y, int32_t w, int32_t h, Rgba c) {
    fillRect(image, x, y, w, 1, c);
    fillRect(image, x, y + h - 1, w, 1, c);
    fillRect(image, x, y + 1, 1, h - 2, c);
    fillRect(image, x + w - 1, y + 1, 1, h - 2, c);
}

void fillRoundRect(PixelImage& image, float x, float y, float w, float h, float radius, Rgba c) {
    fillShape(image, x, y, x + w, y + h, c, [=](float px, float py) {
        if (px < x || py < y || px > x + w || py > y + h) return false;
        // The point is clamped into the rectangle shrunk by the radius. Inside that core the
        // distance is zero; near a corner it is the distance to that corner's circle centre.
        const float cx = std::clamp(px, x + radius, x + w - radius);
        const float cy = std::clamp(py, y + radius, y + h - radius);
        const float dx = px - cx, dy = py - cy;
        return dx * dx + dy * dy <= radius * radius;
    });
}

// A negative inner radius turns the inner test off, which gives a filled disc.
void fillCircle(PixelImage& image, float cx, float cy, float radius, Rgba c) {
    fillRing(image, cx, cy, -1.0f, radius, c);
}

void fillRing(PixelImage& image, float cx, float cy, float inner, float outer, Rgba c) {
    fillShape(image, cx - outer, cy - outer, cx + outer, cy + outer, c, [=](float px, float py) {
        const float d2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
        return d2 <= outer * outer && (inner < 0 || d2 >= inner * inner);
    });
}

void drawLine(PixelImage& image, float x0, float y0, float x1, float y1, float width, Rgba c) {
    // Every sample within half the width of the segment is inside, which makes a capsule shape.
    const float r = width / 2;
    fillShape(image, std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r, c,
              [=](float px, float py) { return segmentDistance(px, py, x0, y0, x1, y1) <= r; });
}

void fillTriangle(PixelImage& image, float x0, float y0, float x1, float y1, float x2, float y2, Rgba c) {
    auto edge = [](float ax, float ay, float bx, float by, float px, float py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    fillShape(image, std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}), c,
              [=](float px, float py) {
                  const float a = edge(x0, y0, x1, y1, px, py), b = edge(x1, y1, x2, y2, px, py),
                              d = edge(x2, y2, x0, y0, px, py);
                  // Accepting the three signs all equal in either direction makes the fill work
                  // for both vertex orders. Points exactly on an edge count as inside.
                  return (a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0);
              });
}

void composite(PixelImage& dst, const PixelImage& src, int32_t x, int32_t y) {
    for (int32_t j = 0; j < src.height; ++j)
        for (int32_t i = 0; i < src.width; ++i) {
            const uint32_t p = src.pixels[static_cast<size_t>(j) * static_cast<size_t>(src.width) + static_cast<size_t>(i)];
            // Each source pixel is blended with its own alpha at full coverage; parts landing
            // outside dst are dropped by blendPixel.
            blendPixel(dst, x + i, y + j, rgb((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24), 1.0f);
        }
}

PixelImage crop(const PixelImage& src, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Result pixels that fall outside src keep whatever value PixelImage(w, h) gave them.
    PixelImage out(w, h);
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const int32_t sx = x + i, sy = y + j;
            if (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height)
                out.pixels[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] =
                    src.pixels[static_cast<size_t>(sy) * static_cast<size_t>(src.width) + static_cast<size_t>(sx)];
        }
    return out;
}

FontFace::FontFace(FT_Library library, const std::string& path, int32_t pixelSize) {
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) throw std::runtime_error("cannot open font " + path);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    // Metrics are 26.6 fixed point, and + 63 then >> 6 rounds up: 461 units (7.2 pixels) give 8.
    // The descender is negative in these metrics, so it is negated.
    ascender = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
    descender = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);
}

FontFace::~FontFace() { FT_Done_Face(face); }

// Each byte is taken as one character code. A character that fails to load adds nothing, and each
// advance is rounded to the nearest pixel with + 32 >> 6.
int32_t FontFace::textWidth(const std::string& text) const {
    int32_t pen = 0;
    for (unsigned char ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) continue;
        pen += static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    }
    return pen;
}

void FontFace::draw(PixelImage& image, int32_t x, int32_t y, const std::string& text, Rgba c) const {
    int32_t pen = x;
    for (unsigned char ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
        // The baseline lies ascender rows below y, and each glyph's top row sits bitmap_top rows
        // above that baseline.
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        for (uint32_t row = 0; row < bm.rows; ++row)
            for (uint32_t col = 0; col < bm.width; ++col) {
                const uint8_t v = bm.buffer[static_cast<int64_t>(row) * bm.pitch + col];
                // Coverage bytes become blend coverage v / 255; zero bytes are skipped.
                if (v)
                    blendPixel(image, pen + g->bitmap_left + static_cast<int32_t>(col),
                               y + ascender - g->bitmap_top + static_cast<int32_t>(row), c, v / 255.0f);
            }
        // The advance is rounded the same way as in textWidth, so drawn and measured widths agree.
        pen += static_cast<int32_t>((g->advance.x + 32) >> 6);
    }
}

