/*
 * Paints anti-aliased discs, darkening capsules and tapered lines into a PixelImage. Each routine
 * visits every pixel of a bounding box and, from the pixel's distance to the shape, sets it,
 * blends it or darkens it. boxRange turns a shape's float extent into an integer range inside the
 * image, so shapes wholly outside the image, or with a NaN extent, paint nothing. project gives
 * the distance to a segment and the position along it, which the capsule and the line use to
 * interpolate their radii. Pixels are 32-bit words with alpha in the top byte, then red, green and
 * blue.
 */
#include "widgets/aa_primitives.h"

#include <algorithm>
#include <cmath>

#include "skin/pixel_image.h"

namespace {

// Channels of pixels inside the capsule's inner radius are multiplied by 165 and shifted right by
// 8.
constexpr float kShadeCore = 165.0f;   // darkening inside the inner radius, out of 256
constexpr float kShadeEdge = 252.0f;   // darkening factor at the outer radius
// The shading factor runs from kShadeEdge at s = 0 (the outer radius) down to kShadeCore at s = 1
// (the inner radius).
constexpr float kShadeRange = 87.0f;   // kShadeEdge - kShadeCore

// The integer range [first, last] of a box edge: trunc(low) - 2 .. trunc(high) + 2, kept inside an
// image dimension so that a huge or NaN coordinate visits nothing out of reach.
bool boxRange(float low, float high, int32_t size, int32_t& first, int32_t& last) {
    if (std::isnan(low) || std::isnan(high) || size <= 0) return false;
    // Clamping to [-4, size + 4] before the int cast keeps the conversion in range. For size 100:
    // low = -1e9 gives lo = -4 and first = 0; high = 1e9 gives hi = 104 and last = 99. The margin
    // of 2 covers truncation toward zero plus the one-pixel anti-aliased fringe.
    const float limit = static_cast<float>(size) + 4.0f;
    const float lo = std::min(std::max(low, -4.0f), limit);
    const float hi = std::min(std::max(high, -4.0f), limit);
    first = std::max(static_cast<int32_t>(lo) - 2, 0);
    last = std::min(static_cast<int32_t>(hi) + 2, size - 1);
    // False when the box lies wholly outside the image. For example, low = high = -10 gives first
    // = 0 and last = -2.
    return first <= last;
}

uint32_t channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

// Red, green and blue moved toward the colour by k (0..1, truncated); alpha as given.
uint32_t blendRgb(uint32_t old, uint32_t colour, float k, uint32_t alpha) {
    // Alpha is placed first and the three colour channels are ORed in. Clamping v keeps a k
    // outside 0..1 from spilling into a neighbouring byte. For o = 0, n = 255 and k = 0.5, v is
    // 127.5 and stores 127.
    uint32_t out = alpha << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float o = static_cast<float>(channel(old, shift));
        const float n = static_cast<float>(channel(colour, shift));
        const float v = std::min(std::max(o + (n - o) * k, 0.0f), 255.0f);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// Projection of p onto the segment a..b: t in 0..1 and the squared distance to the closest point.
// A segment of zero length projects everything onto its start.
void project(float px, float py, float ax, float ay, float bx, float by, float& t, float& d2) {
    const float ex = bx - ax;
    const float ey = by - ay;
    const float len2 = ex * ex + ey * ey;
    // t is the dot product divided by the squared length; a zero-length segment skips the
    // division. Clamping t keeps the closest point on the segment, which rounds the shape's ends.
    // For a = (0,0), b = (10,0), p = (15,3): t = 1.5 becomes 1, so d2 = 25 + 9 = 34.
    t = len2 > 0.0f ? ((px - ax) * ex + (py - ay) * ey) / len2 : 0.0f;
    t = std::min(std::max(t, 0.0f), 1.0f);
    const float qx = ax + t * ex - px;
    const float qy = ay + t * ey - py;
    d2 = qx * qx + qy * qy;
}

}  // namespace

void fillDiscAA(PixelImage& image, float cx, float cy, float radius, uint32_t colour) {
    int32_t x0, x1, y0, y1;
    if (!boxRange(cx - radius, cx + radius, image.width, x0, x1)) return;
    if (!boxRange(cy - radius, cy + radius, image.height, y0, y1)) return;
    // Squared distances are compared, so only ring pixels need a sqrt. For radius 3, a pixel at
    // distance 3.5 has d2 = 12.25, between 9 and 16, so its coverage is 4 - 3.5 = 0.5.
    const float inner2 = radius * radius;
    const float outer = radius + 1.0f;
    const float outer2 = outer * outer;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            const float d2 = dx * dx + dy * dy;
            // The box range keeps x in [0, width) and y in [0, height), so the row-major index
            // stays inside pixels.
            uint32_t& pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            if (d2 < inner2) {
                pixel = colour;
            } else if (d2 < outer2) {
                pixel = blendRgb(pixel, colour, outer - std::sqrt(d2), 255u);
            }
        }
    }
}

void shadeCapsuleAA(PixelImage& image, float nearX, float nearY, float farX, float farY, float innerNear,
                    float outerNear, float innerFar, float outerFar) {
    int32_t x0, x1, y0, y1;
    // The box encloses both end discs at their outer radii.
    if (!boxRange(std::min(nearX - outerNear, farX - outerFar), std::max(nearX + outerNear, farX + outerFar),
                  image.width, x0, x1))
        return;
    if (!boxRange(std::min(nearY - outerNear, farY - outerFar), std::max(nearY + outerNear, farY + outerFar),
                  image.height, y0, y1))
        return;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            float t, d2;
            project(static_cast<float>(x), static_cast<float>(y), nearX, nearY, farX, farY, t, d2);
            // Both radii are interpolated by the pixel's position t along the segment, so the
            // capsule tapers linearly from near to far.
            const float inner = innerNear + (innerFar - innerNear) * t;
            const float outer = outerNear + (outerFar - outerNear) * t;
            uint32_t& pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            uint32_t factor;
            if (d2 < inner * inner) {
                factor = static_cast<uint32_t>(kShadeCore);
            } else if (d2 < outer * outer) {
                // s is 1 at the inner radius and 0 at the outer. For inner 4, outer 8 and distance
                // 6: s = 0.5, so the factor is 252 - 43.5, truncated to 208.
                const float s = 1.0f - (std::sqrt(d2) - inner) / (outer - inner);
                // The negated test also skips a NaN s, as well as an s of exactly 0 or 1.
                if (!(s > 0.0f && s < 1.0f)) continue;
                factor = static_cast<uint32_t>(kShadeEdge - kShadeRange * s);
            } else {
                continue;
            }
            uint32_t out = pixel & 0xFF000000u;
            // Each colour channel becomes channel * factor / 256, while alpha stays as it was. For
            // example, 200 with factor 165 gives 33000 >> 8 = 128.
            for (int shift = 0; shift <= 16; shift += 8) out |= ((channel(pixel, shift) * factor) >> 8) << shift;
            pixel = out;
        }
    }
}

void drawLineAA(PixelImage& image, float x0, float y0, float startRadius, float x1, float y1, float endRadius,
                uint32_t colour) {
    // Ends that coincide would give every pixel t = 0, so the line returns before painting.
    if (x0 == x1 && y0 == y1) return;
    int32_t bx0, bx1, by0, by1;
    if (!boxRange(std::min(x0 - startRadius, x1 - endRadius), std::max(x0 + startRadius, x1 + endRadius),
                  image.width, bx0, bx1))
        return;
    if (!boxRange(std::min(y0 - startRadius, y1 - endRadius), std::max(y0 + startRadius, y1 + endRadius),
                  image.height, by0, by1))
        return;
    for (int32_t y = by0; y <= by1; ++y) {
        for (int32_t x = bx0; x <= bx1; ++x) {
            float t, d2;
            project(static_cast<float>(x), static_cast<float>(y), x0, y0, x1, y1, t, d2);
            // The half-width is interpolated along the segment from startRadius to endRadius.
            const float w = startRadius + (endRadius - startRadius) * t;
            uint32_t& pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            if (d2 < w * w) {
                pixel = colour;
            } else if (d2 <= (w + 1.0f) * (w + 1.0f)) {
                const float k = w + 1.0f - std::sqrt(d2);
                // k reaches 1 only at a distance of exactly w, which the strict test above lets
                // through.
                if (k >= 1.0f) {
                    pixel = colour;
                } else if (k > 0.0f) {
                    // Unlike fillDiscAA, the blend keeps the pixel's own alpha.
                    pixel = blendRgb(pixel, colour, k, pixel >> 24);
                }
            }
        }
    }
}
