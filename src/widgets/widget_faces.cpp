/*
 * Builds the looks of the code-drawn controls as pixel images, using the anti-aliased primitives
 * and the glyph text renderer. Shared helpers (clampToInt, pixelAt, copyArea, tintPixel) convert
 * values and read pixels with bounds checks. The paint functions either draw into an image they
 * are given or return a new one. makeToggleLook is the one function that both returns a look and
 * writes into the caller's background. Pixels are 32-bit words with alpha in the top byte and
 * three colour bytes below it.
 */
#include "widgets/widget_faces.h"

#include <cmath>

#include "widgets/aa_primitives.h"
#include "widgets/glyph_text.h"

namespace {

constexpr uint32_t kKnobFaceGrey = opaquePixel(44, 44, 44);
constexpr uint32_t kKnobRing = opaquePixel(0, 0, 0);
constexpr uint32_t kPointerInner = opaquePixel(200, 200, 200);
constexpr float kTurn = 6.2831855f;
constexpr float kSweep = 0.75f;        // 270 degrees
constexpr float kSweepStart = -0.125f; // value 0 at the lower left
constexpr float kTipRadius = 0.1f;

constexpr uint32_t kToggleOnRim = opaquePixel(0, 222, 0);
constexpr uint32_t kToggleOnInner = opaquePixel(0, 255, 0);
constexpr uint32_t kToggleOffRim = opaquePixel(0, 0, 128);
constexpr uint32_t kToggleOffInner = opaquePixel(0, 0, 222);
constexpr uint32_t kRimAmount = 64;
constexpr uint32_t kOnInnerAmount = 200;
constexpr uint32_t kOffInnerAmount = 128;

constexpr uint32_t kCellUpper = opaquePixel(155, 155, 155);
constexpr uint32_t kCellLower = opaquePixel(133, 133, 133);
constexpr uint32_t kDraggedUpper = opaquePixel(255, 255, 255);
constexpr uint32_t kDraggedLower = opaquePixel(211, 211, 211);
constexpr int32_t kCellTextX = 8;
constexpr int32_t kCellTextY = 2;

constexpr uint32_t kMenuInterior = 0x000B0B0Bu;  // red, green, blue 11 with alpha 0

uint32_t channelOf(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

}  // namespace

int32_t clampToInt(float value, int32_t lo, int32_t hi) {
    // The negated comparison sends NaN to lo along with values below lo.
    if (!(value >= static_cast<float>(lo))) return lo;
    if (value >= static_cast<float>(hi)) return hi;
    // In-range values truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int32_t>(value);
}

uint32_t pixelAt(const PixelImage* image, int32_t x, int32_t y) {
    if (image == nullptr || x < 0 || y < 0 || x >= image->width || y >= image->height) return 0;
    return image->pixels[static_cast<size_t>(y) * image->width + x];
}

PixelImage copyArea(const PixelImage* image, int32_t x, int32_t y, int32_t w, int32_t h) {
    PixelImage out(w, h);
    // Every pixel is read through pixelAt, so any part outside the source is zero, and all of it
    // is zero when there is no source.
    for (int32_t row = 0; row < out.height; ++row)
        for (int32_t col = 0; col < out.width; ++col)
            out.pixels[static_cast<size_t>(row) * out.width + col] = pixelAt(image, x + col, y + row);
    return out;
}

uint32_t sampleBarColor(const PixelImage* background, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (background == nullptr) return 0;
    // cx and cy are the centre pixel. x1 and x3 lie halfway from it to the left and right edges,
    // and y3 halfway to the bottom. Left 0 and right 100 give cx 49, x1 24 and x3 74.
    const int32_t cx = (right + left - 1) >> 1;
    const int32_t cy = (bottom + top - 1) >> 1;
    const int32_t x1 = (cx + left - 1) >> 1;
    const int32_t x3 = (cx + right) >> 1;
    const int32_t y3 = (cy + bottom) >> 1;
    const uint32_t p = pixelAt(background, x1, y3);
    const uint32_t q = pixelAt(background, x3, y3);
    // The right pixel's alpha is the blend weight: alpha 0 keeps the left pixel's colour and 255
    // gives the right pixel's.
    const int32_t alphaQ = static_cast<int32_t>(q >> 24);
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t a = static_cast<int32_t>(channelOf(p, shift));
        const int32_t b = static_cast<int32_t>(channelOf(q, shift));
        out |= static_cast<uint32_t>((a * 255 + (b - a) * alphaQ) / 255) << shift;
    }
    return out;
}

bool barColorIsDark(uint32_t barColor) {
    // A colour with channels 100, 100 and 55 sums to 255 and so counts as dark.
    return channelOf(barColor, 16) + channelOf(barColor, 8) + channelOf(barColor, 0) <= 255u;
}

void paintKnobWell(PixelImage& background, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const float size = static_cast<float>(right - left + 1);  // the face is one pixel wider than the view
    const float height = static_cast<float>(bottom - top + 1);
    // The centre lies half a pixel left of and above the middle of the view's pixel range.
    const float cx = static_cast<float>(right + left - 2) * 0.5f;
    const float cy = static_cast<float>(bottom + top - 2) * 0.5f;
    const float k = 0.5f * height - 2.0f;
    // The shadow capsule sits 0.1 to 0.2 of the size below the centre. The ring and face discs are
    // 3 and 4 pixels inside half the height, leaving a one-pixel black rim.
    shadeCapsuleAA(background, cx, cy + 0.1f * size, cx, cy + 0.2f * size, k, k + 1.0f, k - 3.0f, k + 2.0f);
    fillDiscAA(background, cx, cy, 0.5f * height - 3.0f, kKnobRing);
    fillDiscAA(background, cx, cy, 0.5f * height - 4.0f, kKnobFaceGrey);
}

void paintKnobPointer(PixelImage& face, int32_t w, int32_t h, float value) {
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const float zx = 0.5f * fw;
    const float zy = 0.5f * fh;
    // Repainting the inner disc removes the previous pointer before the new one is drawn.
    fillDiscAA(face, zx, zy, 0.5f * (fh + 1.0f) - 5.0f, kKnobFaceGrey);

    // Value 0 gives -0.125 of a turn and points lower left. Value 0.5 gives -0.5 and points
    // straight up. Value 1 gives -0.875 and points lower right, with image rows growing downward.
    const float theta = (kSweepStart - kSweep * value) * kTurn;
    const float dx = std::sin(theta) * (0.5f * (fw + 1.0f) - 4.0f);
    const float dy = std::cos(theta) * (0.5f * (fh + 1.0f) - 4.0f);
    // The pointer runs from 0.2 of the radius behind the centre to 0.8 in front. Its back half is
    // the light inner line, and its front half narrows to kTipRadius at the tip.
    const float p0x = zx - 0.2f * dx, p0y = zy - 0.2f * dy;
    const float p1x = zx + 0.8f * dx, p1y = zy + 0.8f * dy;
    const float mx = (p0x + p1x) * 0.5f, my = (p0y + p1y) * 0.5f;
    drawLineAA(face, p0x, p0y, 0.05f * (fw + 1.0f), mx, my, 0.04f * (fw + 1.0f), kPointerInner);

    // The tip is lighter pointing up than down; only the low byte of the shade counts.
    const float shade = (0.5f * (fh + 1.0f) + dy) * -88.0f / (fh + 1.0f) + 254.0f;
    // With h 40 and the tip straight up (dy -16.5), the shade is (20.5 - 16.5) x -88 / 41 + 254 ≈
    // 245.4, so g is 245.
    const uint32_t g = static_cast<uint32_t>(clampToInt(shade, 0, 1023)) & 0xFFu;
    drawLineAA(face, mx, my, 0.04f * (fw + 1.0f), p1x, p1y, kTipRadius, opaquePixel(g, g, g));
}

uint32_t tintPixel(uint32_t pixel, uint32_t target, uint32_t a) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((channelOf(pixel, shift) * (255u - a) + channelOf(target, shift) * a) / 255u) << shift;
    return out;
}

PixelImage makeToggleLook(PixelImage* background, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t w = right - left;
    const int32_t h = bottom - top;
    // The on look starts as a copy of the background under the rectangle, so both looks keep the
    // skin beneath.
    PixelImage look = copyArea(background, left, top, w, h);
    auto tint = [&](int32_t x, int32_t y, uint32_t onTarget, uint32_t onAmount, uint32_t offTarget,
                    uint32_t offAmount) {
        uint32_t& on = look.pixels[static_cast<size_t>(y) * look.width + x];
        on = tintPixel(on, onTarget, onAmount);
        const int32_t bx = left + x;
        const int32_t by = top + y;
        // The background is tinted only where it has the pixel. Outside it, or with no background,
        // only the on look changes.
        if (background != nullptr && bx >= 0 && by >= 0 && bx < background->width && by < background->height) {
            uint32_t& off = background->pixels[static_cast<size_t>(by) * background->width + bx];
            off = tintPixel(off, offTarget, offAmount);
        }
    };
    // The first pass tints the whole rectangle with the rim colours. The second pass tints the
    // area one pixel in from each edge on top of that, so inner pixels carry both tints.
    for (int32_t y = 0; y < look.height; ++y)
        for (int32_t x = 0; x < look.width; ++x) tint(x, y, kToggleOnRim, kRimAmount, kToggleOffRim, kRimAmount);
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x)
            tint(x, y, kToggleOnInner, kOnInnerAmount, kToggleOffInner, kOffInnerAmount);
    return look;
}

PixelImage renderPermutationStrip(const std::vector<uint8_t>& order, const std::vector<std::string>& names,
                                  const GlyphSet* font, int32_t height, int32_t dragPosition) {
    const int32_t n = static_cast<int32_t>(order.size());
    // Cells are 33 pixels wide at a 44-pixel pitch. The gaps, including 11 pixels after the last
    // cell, stay as the new image starts.
    PixelImage strip(kPermutationCellPitch * n, height);
    // The top third takes the upper colour and the rest the lower; height 20 gives rows 0..5
    // upper.
    const int32_t split = height / 3;
    for (int32_t p = 0; p < n; ++p) {
        const int32_t x0 = kPermutationCellPitch * p;
        const bool dragged = p == dragPosition;
        for (int32_t y = 0; y < strip.height; ++y) {
            const uint32_t colour = y < split ? (dragged ? kDraggedUpper : kCellUpper)
                                              : (dragged ? kDraggedLower : kCellLower);
            for (int32_t x = x0; x < x0 + kPermutationCellWidth && x < strip.width; ++x)
                strip.pixels[static_cast<size_t>(y) * strip.width + x] = colour;
        }
        // An order entry beyond the names leaves its cell unlabelled.
        if (order[p] < names.size())
            glyphDrawText(font, strip, x0 + kCellTextX, kCellTextY, names[order[p]].c_str(), false);
    }
    return strip;
}

PixelImage renderMenuFace(int32_t width, int32_t height, const char* text, const GlyphSet* font, bool dark) {
    PixelImage face(width, height);
    // The interior is filled only when there is at least one pixel inside the one-pixel border;
    // the border stays as the new image starts.
    if (width >= 3 && height >= 3) {
        for (int32_t y = 1; y < height - 1; ++y)
            for (int32_t x = 1; x < width - 1; ++x) face.pixels[static_cast<size_t>(y) * width + x] = kMenuInterior;
    }
    // The label is drawn at any size, and the dark flag is passed to the glyph renderer.
    glyphDrawText(font, face, 1, 1, text, dark);
    return face;
}
