// The wave and envelope pictures: zero lines, the rotated wave with its super-voice bars, the five
// envelope segments with their shapes, levels and widths.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mod/envelope.h"
#include "widgets/aa_primitives.h"
#include "widgets/envelope_image.h"
#include "widgets/wave_image.h"

namespace {

uint32_t at(const PixelImage& image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * image.width + x];
}

constexpr uint32_t kRedBar = opaquePixel(255, 77, 77);
constexpr uint32_t kBlueBar = opaquePixel(77, 77, 255);
constexpr uint32_t kAttackColour = opaquePixel(128, 255, 128);
constexpr uint32_t kReleaseColour = opaquePixel(128, 128, 255);

// The rows of column x that hold the given colour.
std::vector<int32_t> rowsOf(const PixelImage& image, int32_t x, uint32_t colour) {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < image.height; ++y)
        if (at(image, x, y) == colour) rows.push_back(y);
    return rows;
}

EnvelopeParams flatEnvelope(float time) {
    EnvelopeParams p;
    p.AT = p.DT1 = p.DT2 = p.RT1 = p.RT2 = time;
    return p;
}

}  // namespace

TEST(WaveImage, SilentWaveWhitensTheZeroLine) {
    const std::vector<float> silent(kWaveSamples, 0.0f);
    PixelImage image = renderWaveImage(40, 20, silent.data(), 0.0f, nullptr);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(at(image, x, 10), 0xFFFFFFFFu) << x;
    EXPECT_EQ(at(image, 5, 0), 0u);
    EXPECT_EQ(at(image, 5, 12), 0u);  // 2 rows away: beyond the line's reach
    // An odd height: the zero line is row 12, the wave's core lies at 12.5 and leaves it grey-lit.
    PixelImage odd = renderWaveImage(40, 25, silent.data(), 0.0f, nullptr);
    EXPECT_NE(at(odd, 3, 12), 0xFFFFFFFFu);
    EXPECT_EQ(at(odd, 3, 12) >> 24, 255u);
}

TEST(WaveImage, PhaseRotatesTheStartAndPeaksAreClamped) {
    std::vector<float> spike(kWaveSamples, 0.0f);
    spike[128] = 5.0f;  // far out of range: held on row 1
    struct Case {
        float phase;
        int32_t column;
    } cases[] = {{0.0f, 128}, {0.25f, 0}, {1.0f, 128}, {1.25f, 0}, {-0.75f, 0}};
    for (const Case& c : cases) {
        PixelImage image = renderWaveImage(kWaveSamples, 16, spike.data(), c.phase, nullptr);
        EXPECT_EQ(at(image, c.column, 1), opaquePixel(222, 222, 222)) << c.phase;
        EXPECT_EQ(at(image, (c.column + 256) % kWaveSamples, 1), 0u) << c.phase;
    }
}

TEST(WaveImage, SuperVoiceBars) {
    const std::vector<float> silent(kWaveSamples, 0.0f);
    // One voice, Super Free 0, Free 0.1: a 2-pixel red bar at pos 0 that wraps to the right edge.
    SuperVoiceBars one{1.0f, 0.0f, 0.0f, 0.1f};
    PixelImage image = renderWaveImage(50, 40, silent.data(), 0.0f, &one);
    EXPECT_EQ(at(image, 0, 1), kRedBar);
    EXPECT_EQ(at(image, 49, 1), kRedBar);
    EXPECT_EQ(at(image, 1, 1), 0u);
    EXPECT_EQ(at(image, 48, 1), 0u);
    EXPECT_EQ(at(image, 4, 2), kBlueBar);  // [pos - 5, pos + 5) wrapped
    EXPECT_EQ(at(image, 45, 2), kBlueBar);
    EXPECT_EQ(at(image, 5, 2), 0u);

    // Four voices spread over the cycle: pos = k x 0.5 / 4 x 80 = 0, 10, 20, 30; Super Free 0.05 gives
    // right = trunc(4 + 1 + pos), left = pos - 5.
    SuperVoiceBars four{4.0f, 0.5f, 0.05f, 0.0f};
    PixelImage spread = renderWaveImage(80, 40, silent.data(), 0.0f, &four);
    EXPECT_EQ(at(spread, 15, 5), kRedBar);
    EXPECT_EQ(at(spread, 24, 5), kRedBar);
    EXPECT_EQ(at(spread, 25, 5), 0u);
    EXPECT_EQ(at(spread, 14, 5), 0u);
    EXPECT_EQ(at(spread, 20, 6), 0u);  // Free 0: no blue bar
    EXPECT_EQ(at(spread, 20, 9), 0u);  // nothing past the fourth voice

    // Sixteen voices fill rows 1..32; in a 10-pixel display the rows beyond are skipped.
    SuperVoiceBars many{16.0f, 0.0f, 0.0f, 0.2f};
    PixelImage tall = renderWaveImage(30, 40, silent.data(), 0.0f, &many);
    EXPECT_EQ(at(tall, 0, 31), kRedBar);
    EXPECT_EQ(at(tall, 0, 32), kBlueBar);
    EXPECT_EQ(at(tall, 0, 33), 0u);
    PixelImage flat = renderWaveImage(30, 10, silent.data(), 0.0f, &many);
    EXPECT_EQ(at(flat, 0, 9), kRedBar);
    SuperVoiceBars broken{NAN, NAN, INFINITY, -INFINITY};
    renderWaveImage(30, 10, silent.data(), NAN, &broken);
}

TEST(WaveImage, MorphFrameAndEmptyViews) {
    struct Case {
        float morph;
        int32_t frame;
    } cases[] = {{0.0f, 0}, {0.5f, 31}, {0.999f, 62}, {1.0f, 63}, {2.0f, 63}, {-1.0f, 0}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(morphFrameIndex(c.morph), c.frame) << c.morph;
    const std::vector<float> silent(kWaveSamples, 0.0f);
    EXPECT_TRUE(renderWaveImage(0, 20, silent.data(), 0.0f, nullptr).pixels.empty());
    EXPECT_TRUE(renderWaveImage(20, 0, silent.data(), 0.0f, nullptr).pixels.empty());
    renderWaveImage(3, 1, silent.data(), 0.0f, nullptr);
}

TEST(EnvelopeImage, FlatEnvelopeLiesOneRowAboveTheZeroLine) {
    const EnvelopeParams p = flatEnvelope(0.2f);
    PixelImage image = renderEnvelopeImage(100, 70, p, nullptr);
    EXPECT_EQ(at(image, 0, 35), opaquePixel(64, 64, 64));
    EXPECT_EQ(rowsOf(image, 10, kAttackColour), std::vector<int32_t>{34});
    EXPECT_EQ(rowsOf(image, 90, kReleaseColour), std::vector<int32_t>{34});
}

TEST(EnvelopeImage, LevelRangeAndEqualSegments) {
    EnvelopeParams p = flatEnvelope(1.0f);
    p.AL = 1.0f;
    p.DL1 = -1.0f;
    const int32_t h = 66;
    PixelImage image = renderEnvelopeImage(100, h, p, nullptr);
    const int32_t top = static_cast<int32_t>(h * 0.1f / 2.2f);
    const int32_t bottom = static_cast<int32_t>(h * 2.1f / 2.2f);
    const int32_t zeroRow = static_cast<int32_t>(h / 2.0f + 0.5f);
    // Labelled segments (share 0.5) are darkened: 128 / 1.5 and 255 / 1.5.
    const uint32_t attack = opaquePixel(85, 170, 85);
    EXPECT_EQ(at(image, 19, top - 1), attack);  // attack ends on level 1 at its last column, 19
    EXPECT_EQ(at(image, 39, bottom - 1), attack);  // decay 1 ends on level -1
    EXPECT_EQ(at(image, 70, zeroRow), opaquePixel(64, 64, 64));
    // Five equal segments of 20 columns: the release colour starts at column 60.
    EXPECT_FALSE(rowsOf(image, 60, opaquePixel(85, 85, 170)).empty());
    EXPECT_TRUE(rowsOf(image, 59, opaquePixel(85, 85, 170)).empty());
    // Without a font there are no label boxes.
    EXPECT_TRUE(rowsOf(image, 10, opaquePixel(42, 85, 42)).empty());
}

TEST(EnvelopeImage, ShapesEndOnTheirLevel) {
    for (int32_t shape = 0; shape <= 4; ++shape) {
        EXPECT_NEAR(shapeEnvelopeFraction(shape, 1.0f), 1.0f, 1e-6f) << shape;
        EXPECT_GE(shapeEnvelopeFraction(shape, 0.001f), -0.01f) << shape;
    }
    EXPECT_LT(shapeEnvelopeFraction(3, 0.5f), 0.5f);  // "L" rises late
    EXPECT_GT(shapeEnvelopeFraction(2, 0.5f), 0.5f);  // "E" rises early
    EXPECT_FLOAT_EQ(shapeEnvelopeFraction(7, 0.3f), 0.3f);
}

TEST(EnvelopeImage, DegenerateInputStaysInside) {
    EnvelopeParams zero = flatEnvelope(0.0f);
    PixelImage image = renderEnvelopeImage(10, 8, zero, nullptr);
    // Every segment takes one column: 0..4.
    EXPECT_FALSE(rowsOf(image, 4, kReleaseColour).empty());
    EXPECT_TRUE(rowsOf(image, 5, kReleaseColour).empty());
    EnvelopeParams broken = flatEnvelope(NAN);
    broken.AL = NAN;
    broken.DL1 = INFINITY;
    broken.AS = 1e30f;
    renderEnvelopeImage(3, 3, broken, nullptr);
    renderEnvelopeImage(0, 5, zero, nullptr);
}
