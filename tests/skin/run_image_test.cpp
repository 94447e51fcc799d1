// Pictures kept as runs: they give back exactly the pixels they were made from, and a run bitmap draws
// exactly what a bitmap of those pixels draws.

#include "skin/run_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gui/kit_draw_context.h"

namespace {

// Bands of equal pixels with some single ones, and every kind of alpha: opaque, none, partial.
PixelImage bandedImage(int32_t width, int32_t height) {
    PixelImage image(width, height);
    uint32_t state = 12345u;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t band = static_cast<uint32_t>((x / 7 + y / 3) % 5);
            static constexpr uint32_t kAlphas[5] = {0xFF000000u, 0x00000000u, 0x80000000u, 0xFF000000u, 0x01000000u};
            uint32_t pixel = kAlphas[band] | (band * 0x00304050u);
            if ((state >> 28) == 0) pixel = state;  // a pixel of its own now and then
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = pixel;
        }
    }
    return image;
}

TEST(RunImage, GivesBackThePixelsOfTheImageAndOfAnArea) {
    const PixelImage image = bandedImage(700, 9);
    const RunImage runs(image);
    EXPECT_EQ(runs.decode().pixels, image.pixels);
    EXPECT_LT(runs.bytes(), image.pixels.size() * sizeof(uint32_t));

    const RunImage area(image, 513, 2, 100, 5);
    const PixelImage decoded = area.decode();
    ASSERT_EQ(decoded.width, 100);
    ASSERT_EQ(decoded.height, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 100; ++x)
            ASSERT_EQ(decoded.pixels[static_cast<size_t>(y * 100 + x)],
                      image.pixels[static_cast<size_t>((y + 2) * 700 + x + 513)]);
    // Any part of a row.
    std::vector<uint32_t> part(37);
    runs.decodeRow(4, 300, 337, part.data());
    EXPECT_EQ(part, std::vector<uint32_t>(image.pixels.begin() + 4 * 700 + 300, image.pixels.begin() + 4 * 700 + 337));

    // An image whose pixels do not fill its size, or that has none, makes no runs.
    PixelImage broken(3, 3);
    broken.pixels.pop_back();
    EXPECT_TRUE(RunImage(broken).isEmpty());
    EXPECT_TRUE(RunImage(PixelImage()).isEmpty());
    EXPECT_TRUE(RunImage(broken).decode().pixels.empty());
}

TEST(RunImage, ABitmapOfRunsDrawsWhatABitmapOfThePixelsDraws) {
    // Wider than the pieces a row is drawn in.
    const PixelImage image = bandedImage(1100, 40);
    auto runs = std::make_shared<const RunImage>(image);
    CBitmap pixels(nullptr, image.width, image.height);
    ASSERT_TRUE(pixels.uploadPixels(image.pixels.data(), image.pixels.size()));
    RunBitmap shown(nullptr, runs);
    EXPECT_EQ(shown.getWidth(), image.width);
    EXPECT_EQ(shown.getHeight(), image.height);
    EXPECT_EQ(shown.getImage(), runs.get());

    struct Case {
        CRect dest;
        CPoint source;
        CRect clip;      // local coordinates
        CPoint offset;   // the context's
    } cases[] = {
        {CRect(0, 0, 1100, 40), CPoint(0, 0), CRect(0, 0, 1200, 60), CPoint(0, 0)},     // all of it
        {CRect(-30, -5, 1200, 70), CPoint(0, 0), CRect(-50, -50, 1300, 90), CPoint(40, 8)},  // beyond every edge
        {CRect(10, 3, 900, 30), CPoint(150, 6), CRect(0, 0, 1200, 60), CPoint(0, 0)},    // from inside the source
        {CRect(0, 0, 1100, 40), CPoint(0, 0), CRect(517, 11, 1029, 19), CPoint(0, 0)},   // a clip across pieces
        {CRect(5, 5, 600, 30), CPoint(-20, -3), CRect(0, 0, 1200, 60), CPoint(-7, 2)},   // a source offset before it
        {CRect(50, 10, 50, 30), CPoint(0, 0), CRect(0, 0, 1200, 60), CPoint(0, 0)},      // empty
        {CRect(60, 10, 40, 30), CPoint(0, 0), CRect(0, 0, 1200, 60), CPoint(0, 0)},      // inverted
        {CRect(0, 0, 1100, 40), CPoint(1100, 0), CRect(0, 0, 1200, 60), CPoint(0, 0)},   // past the source
    };
    for (const Case& c : cases) {
        PixelImage expected(1200, 60);
        for (size_t i = 0; i < expected.pixels.size(); ++i)
            expected.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        PixelImage drawn = expected;
        CDrawContext a(nullptr, &expected, c.offset);
        CDrawContext b(nullptr, &drawn, c.offset);
        a.setClipRect(c.clip);
        b.setClipRect(c.clip);
        pixels.draw(&a, c.dest, c.source);
        shown.draw(&b, c.dest, c.source);
        EXPECT_EQ(drawn.pixels, expected.pixels) << c.dest.left << ", " << c.dest.top << " .. " << c.dest.right << ", "
                                                 << c.dest.bottom;
    }
}

}  // namespace
