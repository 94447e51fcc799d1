/*
 * Renders one envelope into a PixelImage. Each segment's width is its time share t / (t + 1),
 * scaled so the shares fill the width. The vertical scale fits every level with a 0.1 margin, and
 * a zero line runs under the curve. Each column is filled vertically between the previous column's
 * row and its own, so steep segments stay connected. Segments with a large share are drawn darker
 * and carry a label box with their time. shapeEnvelopeFraction supplies the curve of each segment
 * from its rounded shape number.
 */
#include "widgets/envelope_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mod/envelope.h"
#include "widgets/aa_primitives.h"
#include "widgets/glyph_text.h"
#include "widgets/widget_faces.h"

namespace {

constexpr uint32_t kZeroLine = opaquePixel(64, 64, 64);
constexpr uint32_t kEnvelopeColour[kEnvelopeDisplaySegments][3] = {
    {128, 255, 128}, {128, 255, 128}, {128, 255, 128}, {128, 128, 255}, {128, 128, 255}};
constexpr float kLevelMargin = 0.1f;
constexpr float kLabelShare = 0.33333f;  // a time of 0.5 s and longer
// The box covers rows k - 6 to k, so a bottom no higher than row 10 keeps its top at row 4 or
// below.
constexpr int32_t kLabelLowestBottom = 10;
constexpr int32_t kLabelHeight = 5;
// Rows computed from levels are bounded to ±2^20; the drawing loops then clip them against the
// image.
constexpr int32_t kRowLimit = 1 << 20;

void putPixel(PixelImage& image, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
}

// A segment time's share of the width: t / (t + 1); a time that is not a positive number has none.
float timeShare(float time) {
    // NaN, zero and negative times get no width. Infinity gives 1 instead of inf / inf. For
    // example, t = 1 gives 0.5 and t = 3 gives 0.75.
    if (!(time > 0.0f)) return 0.0f;
    if (std::isinf(time)) return 1.0f;
    return time / (time + 1.0f);
}

int32_t roundedShape(float shape) {
    // NaN and infinite shapes fail the negated test and fall to the straight default. For example,
    // 2.4 rounds to 2.
    if (!(std::fabs(shape) < 1000.0f)) return -1;  // no shape of ours: drawn straight
    return static_cast<int32_t>(std::lround(shape));
}

}  // namespace

float shapeEnvelopeFraction(int32_t shape, float f) {
    switch (shape) {
        case 1: {
            // a runs from 0 at f = 0 to 1.16 / 1.16 = 1 at f = 1; the smoothstep a²(3 - 2a) then
            // keeps both ends at 0 and 1.
            const float a = 1.16f * f / (f + 0.16f);
            return a * a * (3.0f - 2.0f * a);
        }
        case 2:
            // At f = 1 the terms are 0.555 / 1.11 = 0.5 and 0.515 / 1.03 = 0.5, so the curve ends
            // at 1.
            return 0.555f * f / (f + 0.11f) + 0.515f * f * f / (f * f + 0.03f);
        case 3: {
            // Because 1.11 - f = 0.11 + j, this case equals 1 minus case 2 evaluated at 1 - f:
            // case 2 turned half a turn.
            const float j = 1.0f - f;
            return 1.0f - 0.555f * j / (1.11f - f) - 0.515f * j * j / (j * j + 0.03f);
        }
        default:
            return f;
    }
}

PixelImage renderEnvelopeImage(int32_t w, int32_t h, const EnvelopeParams& params, const GlyphSet* font) {
    PixelImage image(w, h);
    // An image without pixels is returned unpainted.
    if (image.pixels.empty()) return image;
    const float shapes[kEnvelopeDisplaySegments] = {params.AS, params.DS1, params.DS2, params.RS1, params.RS2};
    const float times[kEnvelopeDisplaySegments] = {params.AT, params.DT1, params.DT2, params.RT1, params.RT2};
    const float levels[kEnvelopeDisplaySegments] = {params.AL, params.DL1, params.S, params.RL, params.endLevel};

    float shares[kEnvelopeDisplaySegments];
    float total = 0.0f;
    // Starting the bounds at ±0.1 keeps level 0 in view and makes range at least 0.2. NaN levels
    // fail both comparisons and leave the bounds alone.
    float upper = kLevelMargin;
    float lower = -kLevelMargin;
    for (int32_t i = 0; i < kEnvelopeDisplaySegments; ++i) {
        shares[i] = timeShare(times[i]);
        total += shares[i];
        if (levels[i] + kLevelMargin > upper) upper = levels[i] + kLevelMargin;
        if (levels[i] - kLevelMargin < lower) lower = levels[i] - kLevelMargin;
    }
    const float fh = static_cast<float>(h);
    const float range = upper - lower;
    // This is the row of level 0, with upper at row 0 and lower at row h. For levels between 0 and
    // 1 and h = 100: lower = -0.1, range = 1.2, so 91.67 + 0.5 gives row 92.
    const int32_t zeroRow = clampToInt(fh * (1.0f + lower / range) + 0.5f, -kRowLimit, kRowLimit);

    int32_t start = 0;
    float cum = 0.0f;
    float prev = 0.0f;
    int32_t prevY = zeroRow;
    for (int32_t i = 0; i < kEnvelopeDisplaySegments; ++i) {
        const float level = std::isnan(levels[i]) ? 0.0f : levels[i];
        cum += shares[i];
        // A segment ending at or before its start gets one column, so zero-time segments still
        // show. For w = 100 and shares 0.5, 0.5, 0, 0, 0.5: the ends are 33, 66, 67, 68 and 100.
        // Forced columns may pass w; putPixel clips them.
        int32_t end = total > 0.0f ? clampToInt(static_cast<float>(w) * cum / total, 0, w) : 0;
        if (end <= start) end = start + 1;
        const bool labelled = shares[i] > kLabelShare;
        uint32_t rgb[3];
        for (int32_t c = 0; c < 3; ++c) {
            const float v = static_cast<float>(kEnvelopeColour[i][c]);
            // Labelled segments are darkened by 1 + share. With share 0.75, 128 becomes 73 and 255
            // becomes 145.
            rgb[c] = labelled ? static_cast<uint32_t>(v / (1.0f + shares[i])) : kEnvelopeColour[i][c];
        }
        const uint32_t colour = opaquePixel(rgb[0], rgb[1], rgb[2]);
        const int32_t mid = (start + end) / 2;
        int32_t yMid = zeroRow;
        const int32_t shape = roundedShape(shapes[i]);
        for (int32_t x = start; x < end; ++x) {
            putPixel(image, x, zeroRow, kZeroLine);
            // f runs from 1 / (end - start) up to 1, so the last column reaches the segment's
            // level.
            const float f = static_cast<float>(x + 1 - start) / static_cast<float>(end - start);
            const float g = shapeEnvelopeFraction(shape, f);
            const int32_t y = clampToInt(fh * (1.0f - ((prev - lower) + (level - prev) * g) / range), -kRowLimit,
                                         kRowLimit);
            if (x == mid) yMid = y;
            // The span runs from the previous row to this one, drawn one row higher. Starting at
            // no less than -1 and stopping at h bounds the loop even for rows near ±2^20.
            const int32_t from = std::min(y, prevY) - 1;
            const int32_t to = std::max(y, prevY) - 1;
            for (int32_t row = std::max(from, -1); row <= to && row < h; ++row) putPixel(image, x, row, colour);
            prevY = y;
        }
        if (labelled && font != nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(times[i]));
            const int32_t textWidth = glyphTextWidth(font, text);
            // The label's bottom row follows the curve at the segment's middle column but sits no
            // higher than row 10.
            const int32_t k = yMid < kLabelLowestBottom ? kLabelLowestBottom : yMid;
            const int32_t left = mid - textWidth / 2;
            const int32_t right = mid + (textWidth - textWidth / 2);
            // The box is half the segment's colour; it covers columns left - 1 to right and sits
            // under the text, whose top row is k - 5.
            const uint32_t box = opaquePixel(static_cast<uint32_t>(static_cast<float>(rgb[0]) * 0.5f),
                                             static_cast<uint32_t>(static_cast<float>(rgb[1]) * 0.5f),
                                             static_cast<uint32_t>(static_cast<float>(rgb[2]) * 0.5f));
            for (int32_t row = std::max(k - kLabelHeight - 1, 0); row <= k && row < h; ++row)
                for (int32_t x = std::max(left - 1, 0); x <= right && x < w; ++x) putPixel(image, x, row, box);
            glyphDrawText(font, image, left, k - kLabelHeight, text, false);
        }
        // The next segment starts from this segment's level and row.
        prev = level;
        start = end;
    }
    return image;
}
