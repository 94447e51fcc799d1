/*
 * Renders one wave frame into a new pixel image. renderWaveImage draws the zero line, then the
 * super-voice bars, then the wave column by column. Each column goes to drawWaveColumn with the
 * rows of its neighbouring columns, so the line joins up across columns. Rows come from samples
 * read cyclically from a phase offset and are kept within rows 1 .. h - 2. morphFrameIndex maps a
 * morph position to a frame number.
 */
#include "widgets/wave_image.h"

#include <algorithm>
#include <cmath>

#include "widgets/aa_primitives.h"
#include "widgets/widget_faces.h"

namespace {

constexpr uint32_t kZeroLine = opaquePixel(64, 64, 64);
constexpr uint32_t kSuperBar = opaquePixel(255, 77, 77);
constexpr uint32_t kFreeBar = opaquePixel(77, 77, 255);
constexpr uint32_t kLineLevel = 222;
constexpr float kLineReach2 = 1.5625f;  // 1.25 pixels squared
constexpr float kLineCore2 = 0.0625f;   // 0.25 pixels squared
constexpr float kLineReach = 1.25f;
constexpr int32_t kLastFrame = 63;
constexpr int32_t kCoordinateLimit = 1 << 20;

// Ignores coordinates outside the image, so callers may pass any position.
void putPixel(PixelImage& image, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
}

// Fills row y over [left, right) taken cyclically over the width.
void fillRowCyclic(PixelImage& image, int32_t y, int32_t left, int32_t right, uint32_t colour) {
    const int32_t w = image.width;
    auto run = [&](int32_t from, int32_t to) {
        for (int32_t x = from; x < to; ++x) putPixel(image, x, y, colour);
    };
    // Draws the part inside the image, then the part off the left edge wrapped onto the right,
    // then the part off the right edge wrapped onto the left. With width 100, left -10 and right
    // 20 it fills x 0..19 and 90..99.
    run(std::max(left, 0), std::min(w, right));
    if (left < 0) run(std::max(left + w, 0), w);
    if (right >= w) run(0, std::min(w, right - w));
}

void drawSuperBars(PixelImage& image, const SuperVoiceBars& bars) {
    const float n = bars.count;
    const float width = static_cast<float>(image.width);
    const int32_t rows = image.height / 2 + 1;  // bars on rows at or beyond the height are not drawn
    const int32_t fw = clampToInt(bars.free * width, -kCoordinateLimit, kCoordinateLimit);
    // Voice k gets a red bar on row 2k + 1 and a blue bar on row 2k + 2. The loop stops at the
    // count or after height / 2 + 1 voices.
    for (int32_t k = 0; static_cast<float>(k) < n && k < rows; ++k) {
        // Voice k sits at k x phase / count of the width; width 100, count 4 and phase 1 place the
        // voices at 0, 25, 50 and 75.
        const int32_t pos = clampToInt(static_cast<float>(k) * bars.phase / n * width, -kCoordinateLimit,
                                       kCoordinateLimit);
        const int32_t right = clampToInt(bars.superFree * width + 1.0f + static_cast<float>(pos),
                                         -kCoordinateLimit, kCoordinateLimit);
        // Mirrors right about pos, so the red bar reaches about superFree x width + 1 pixels on
        // each side of the voice.
        const int32_t left = 2 * pos - right;
        fillRowCyclic(image, 2 * k + 1, left, right, kSuperBar);
        // The blue bar spans free x width pixels on each side of the voice.
        fillRowCyclic(image, 2 * k + 2, pos - fw, pos + fw, kFreeBar);
    }
}

}  // namespace

void drawWaveColumn(PixelImage& image, int32_t x, float yPrev, float yCur, float yNext) {
    if (x < 0 || x >= image.width) return;
    const float lowest = std::min(yPrev, std::min(yCur, yNext));
    const float highest = std::max(yPrev, std::max(yCur, yNext));
    // Tests only the rows from two above the lowest point to one below the highest. The ends are
    // clamped near the image, so a far-off value cannot make a long loop.
    const int32_t first = clampToInt(lowest, -4, image.height + 4) - 2;
    const int32_t last = clampToInt(highest, -4, image.height + 4) + 1;
    const float riseA = yCur - yPrev;
    const float riseB = yNext - yCur;
    for (int32_t i = first; i <= last; ++i) {
        const float fi = static_cast<float>(i);
        // t projects pixel (x, i) onto the segment from (x - 1, yPrev) to (x, yCur), clamped to
        // the segment. (ax, ay) is the offset from the nearest point on it.
        const float t = std::min(std::max((1.0f + riseA * (fi - yPrev)) / (1.0f + riseA * riseA), 0.0f), 1.0f);
        const float ax = 1.0f - t;
        const float ay = (fi - yPrev) - riseA * t;
        // u does the same for the segment from (x, yCur) to (x + 1, yNext); the x part of its
        // offset is -u, squared in d2.
        const float u = std::min(std::max(riseB * (fi - yCur) / (1.0f + riseB * riseB), 0.0f), 1.0f);
        const float by = (fi - yCur) - riseB * u;
        const float d2 = std::min(ax * ax + ay * ay, u * u + by * by);
        // Skips pixels farther than 1.25 from both segments, and rows outside the image. The
        // negated test also skips a NaN distance.
        if (!(d2 < kLineReach2) || i < 0 || i >= image.height) continue;
        uint32_t add = kLineLevel;
        // Within 0.25 pixels the full 222 is added; beyond that it fades linearly to 0 at 1.25.
        // Distance 0.75 gives level 127 and adds 110.
        if (!(d2 < kLineCore2)) {
            const uint32_t level = static_cast<uint32_t>(clampToInt((kLineReach - std::sqrt(d2)) * 255.0f, 0, 255));
            add = level * kLineLevel / 255u;
        }
        uint32_t& pixel = image.pixels[static_cast<size_t>(i) * image.width + x];
        uint32_t out = 0xFF000000u;
        // Adds to each of the three colour bytes with saturation at 255 and makes the pixel
        // opaque.
        for (int shift = 0; shift <= 16; shift += 8)
            out |= std::min<uint32_t>(((pixel >> shift) & 0xFFu) + add, 255u) << shift;
        pixel = out;
    }
}

PixelImage renderWaveImage(int32_t w, int32_t h, const float* samples, float phase, const SuperVoiceBars* bars) {
    PixelImage image(w, h);
    // An image without pixels is returned undrawn.
    if (image.pixels.empty()) return image;
    for (int32_t x = 0; x < w; ++x) putPixel(image, x, h / 2, kZeroLine);
    if (bars != nullptr) drawSuperBars(image, *bars);

    // Rounds the phase to the nearest sample and wraps it into 0..511, negative phases included;
    // phase -0.25 gives -128 and then 384.
    const int32_t offset = (clampToInt(std::floor(phase * kWaveSamples + 0.5f), -kCoordinateLimit,
                                       kCoordinateLimit) % kWaveSamples + kWaveSamples) % kWaveSamples;
    const float mid = static_cast<float>(h) * 0.5f;
    const float half = mid;
    const float top = 1.0f;
    const float bottom = static_cast<float>(h - 2);
    auto rowOf = [&](int64_t index) {
        const int64_t wrapped = ((offset + index) % kWaveSamples + kWaveSamples) % kWaveSamples;
        const float v = samples[wrapped];
        // NaN samples sit on the zero line. Otherwise +1 maps to row 0 and -1 to row h, before the
        // clamp to rows 1 .. h - 2.
        const float y = std::isnan(v) ? mid : mid - half * v;
        return std::min(std::max(y, top), bottom);
    };
    for (int32_t x = 0; x < w; ++x) {
        // Column x reads sample 512 x / w, computed in 64 bits. rowOf wraps indexes outside
        // 0..511, such as the last column's next index of 512, which becomes 0.
        const int64_t iPrev = int64_t{kWaveSamples} * (x - 1) / w;
        const int64_t iCur = int64_t{kWaveSamples} * x / w;
        const int64_t iNext = int64_t{kWaveSamples} * (x + 1) / w;
        drawWaveColumn(image, x, rowOf(iPrev), rowOf(iCur), rowOf(iNext));
    }
    return image;
}

// Morph 0.5 gives 31.5, truncated to frame 31; NaN gives frame 0.
int32_t morphFrameIndex(float morph) { return clampToInt(morph * static_cast<float>(kLastFrame), 0, kLastFrame); }
