// The controls' looks rendered without the view kit: anti-aliased primitives, the code-drawn knob, the
// sampled bar colour, the toggle's tints and the effect-order strip.

#include <gtest/gtest.h>

#include <cmath>

#include "widgets/aa_primitives.h"
#include "widgets/widget_faces.h"

namespace {

// Pixels are stored row by row, so (3, 2) in a 9-wide image is index 2 * 9 + 3 = 21; there is no
// bounds check, so callers keep x and y inside the image.
uint32_t at(const PixelImage& image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * image.width + x];
}

// Gives every pixel the same word, so the tests can tell exactly which pixels a primitive changed
// and which it left alone.
PixelImage filled(int32_t w, int32_t h, uint32_t colour) {
    PixelImage image(w, h);
    for (uint32_t& p : image.pixels) p = colour;
    return image;
}

// Channel readers for the 0xAARRGGBB words: red is bits 16..23, green 8..15 and blue 0..7.
uint32_t red(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t green(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t blue(uint32_t p) { return p & 0xFF; }

}  // namespace

// Around (5, 5) with radius 3, pixels closer than the radius take the colour word as given, pixels
// out to radius + 1 get coverage k = radius + 1 - d and come out opaque, and farther pixels are
// not written.
TEST(AntiAliased, DiscCoreEdgeAndOutside) {
    PixelImage image(11, 11);
    fillDiscAA(image, 5.0f, 5.0f, 3.0f, 0x80FF0000u);
    EXPECT_EQ(at(image, 5, 5), 0x80FF0000u);  // inside: the whole word, alpha included
    EXPECT_EQ(at(image, 8, 5), 0xFFFF0000u);  // d = 3: full coverage of the edge band, opaque
    const uint32_t edge = at(image, 7, 7);      // d = 2.83 < 3: inside
    EXPECT_EQ(edge, 0x80FF0000u);
    EXPECT_EQ(at(image, 9, 5), 0u);             // d = 4: untouched
    PixelImage half(11, 11);
    // An opaque red of 200 makes the partial coverage readable in the red channel alone.
    fillDiscAA(half, 5.0f, 5.0f, 3.0f, 0xFFC80000u);
    // d = 3.5 at (8.5, 5) is not a grid point; (8, 7) has d = 3.606: k = 0.394 of 200.
    EXPECT_EQ(red(at(half, 8, 7)), static_cast<uint32_t>(200.0f * (4.0f - std::sqrt(13.0f))));
    // Pixels in the edge band come out opaque even at partial coverage, as (8, 5) did above.
    EXPECT_EQ(at(half, 8, 7) >> 24, 255u);
}

// The third and sixth values act as the line's width at each end, here 1 along the row y = 4 from
// x = 1 to 7.
TEST(AntiAliased, LineKeepsAlphaOnItsSoftEdgeAndZeroLengthDrawsNothing) {
    PixelImage image = filled(9, 9, 0x40102030u);
    drawLineAA(image, 1.0f, 4.0f, 1.0f, 7.0f, 4.0f, 1.0f, 0xFFFFFFFFu);
    EXPECT_EQ(at(image, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(at(image, 4, 5), 0xFFFFFFFFu);  // d = w: k = 1 gives the colour
    EXPECT_EQ(at(image, 4, 7), 0x40102030u);  // beyond w + 1
    PixelImage soft = filled(9, 9, 0x40000000u);
    // On black with alpha 0x40 and width 0.5, pixel (4, 5) at d = 1 gets k = 0.5 + 1 - 1 = 0.5,
    // and 255 * 0.5 truncates to 0x7F in each channel.
    drawLineAA(soft, 1.0f, 4.0f, 0.5f, 7.0f, 4.0f, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(at(soft, 4, 5), 0x407F7F7Fu);  // k = 0.5: colour half-way, own alpha kept
    PixelImage same = filled(9, 9, 0x40102030u);
    // Both ends at (4, 4) make a zero-length segment, which must leave every pixel as it was
    // filled.
    drawLineAA(same, 4.0f, 4.0f, 3.0f, 4.0f, 4.0f, 3.0f, 0xFFFFFFFFu);
    EXPECT_EQ(same.pixels, filled(9, 9, 0x40102030u).pixels);
}

TEST(AntiAliased, CapsuleOnlyDarkensAndKeepsAlpha) {
    PixelImage image = filled(20, 20, 0x80C8C8C8u);
    shadeCapsuleAA(image, 10.0f, 5.0f, 10.0f, 12.0f, 2.0f, 4.0f, 2.0f, 4.0f);
    // (10, 8) lies on the capsule's axis: each channel becomes (200 * 165) >> 8 = 128, and alpha
    // stays 0x80.
    EXPECT_EQ(at(image, 10, 8), 0x80000000u | (((200u * 165u) >> 8) * 0x010101u));
    const uint32_t rim = at(image, 13, 8);  // d = 3: s = 0.5, f = trunc(252 - 43.5) = 208
    // (200 * 208) >> 8 = 41600 / 256, truncated to 162.
    EXPECT_EQ(red(rim), (200u * 208u) >> 8);
    EXPECT_EQ(rim >> 24, 0x80u);
    // (15, 8) is 5 from the axis, past the outer radius 4, so it keeps the backdrop word.
    EXPECT_EQ(at(image, 15, 8), 0x80C8C8C8u);
}

// Shapes mostly outside a 4 x 4 image, a NaN centre and huge sizes must run without writing out of
// bounds; afterwards the buffer must still hold its 16 pixels.
TEST(AntiAliased, PixelsOutsideTheImageAreSkipped) {
    PixelImage image(4, 4);
    fillDiscAA(image, -10.0f, -10.0f, 12.0f, 0xFFFFFFFFu);
    drawLineAA(image, -50.0f, 2.0f, 2.0f, 50.0f, 2.0f, 2.0f, 0xFFFFFFFFu);
    shadeCapsuleAA(image, 2.0f, -100.0f, 2.0f, 100.0f, 5.0f, 6.0f, 5.0f, 6.0f);
    fillDiscAA(image, NAN, 1.0f, 3.0f, 0xFFFFFFFFu);
    fillDiscAA(image, 1e30f, 1.0f, 1e30f, 0xFFFFFFFFu);
    EXPECT_EQ(image.pixels.size(), 16u);
}

TEST(KnobFace, WellRingsAndPointerDirections) {
    // A 20 x 20 view at (10, 10): the face spans (9, 9)..(29, 29), centre (19, 19) in background pixels.
    PixelImage background = filled(40, 40, 0xFF808080u);
    paintKnobWell(background, 10, 10, 30, 30);
    EXPECT_EQ(at(background, 19, 19), opaquePixel(44, 44, 44));
    EXPECT_EQ(at(background, 19, 19 - 7), opaquePixel(22, 22, 22));  // black ring, grey edge half over it
    EXPECT_LT(red(at(background, 19, 31)), 0x80u);                  // shadow below
    // A corner far from the well keeps the backdrop grey.
    EXPECT_EQ(at(background, 1, 1), 0xFF808080u);

    // The y axis grows downward, so value 0 points down-left, 0.5 straight up and 1 down-right.
    struct Case {
        float value;
        int32_t dx, dy;  // a pixel on the pointer, from the centre
    } cases[] = {{0.0f, -4, 4}, {0.5f, 0, -6}, {1.0f, 4, 4}};
    for (const Case& c : cases) {
        // The copy starts at (9, 9), so the face centre (19, 19) becomes (10, 10) in the 21 x 21
        // copy.
        PixelImage face = copyArea(&background, 9, 9, 21, 21);
        paintKnobPointer(face, 20, 20, c.value);
        EXPECT_GT(red(at(face, 10 + c.dx, 10 + c.dy)), 100u) << c.value;
        // The pixel mirrored through the centre must still show the face grey, so the pointer runs
        // out from the centre and does not cross it.
        EXPECT_EQ(at(face, 10 - c.dx, 10 - c.dy), opaquePixel(44, 44, 44)) << c.value;
    }
}

// A 7 x 7 knob gets no pointer, so every pixel keeps the face grey.
TEST(KnobFace, SevenPixelKnobHasNoPointer) {
    PixelImage face = filled(8, 8, opaquePixel(44, 44, 44));
    paintKnobPointer(face, 7, 7, 0.3f);
    for (uint32_t p : face.pixels) EXPECT_EQ(p, opaquePixel(44, 44, 44));
}

TEST(BarColour, BlendsTowardTheRightQuarterByItsAlpha) {
    // A 100 x 10 view at (0, 0): x1 = 24, x3 = 74, y3 = 7.
    PixelImage background(100, 10);
    // Only two pixels are set on row 7: opaque dark red 0x20 at x1 = 24 and half-alpha white at x3
    // = 74.
    background.pixels[7 * 100 + 24] = 0xFF000000u | 0x200000u;
    background.pixels[7 * 100 + 74] = 0x80FFFFFFu;
    // The right sample is blended over the left by its alpha: red = (32 * 255 + 223 * 128) / 255 =
    // 36704 / 255, which truncates to 143, and green = 128 because the left sample has no green;
    // the result is opaque.
    const uint32_t c = sampleBarColor(&background, 0, 0, 100, 10);
    EXPECT_EQ(c >> 24, 255u);
    EXPECT_EQ(red(c), (0x20u * 255u + (255u - 0x20u) * 0x80u) / 255u);
    EXPECT_EQ(green(c), 255u * 0x80u / 255u);
    // Without a background the colour is 0.
    EXPECT_EQ(sampleBarColor(nullptr, 0, 0, 100, 10), 0u);

    // The cases pin the threshold: (85, 85, 85) is dark, raising only blue to 86 is not, and the
    // word 0 counts as dark.
    struct Case {
        uint32_t colour;
        bool dark;
    } cases[] = {{opaquePixel(85, 85, 85), true}, {opaquePixel(85, 85, 86), false}, {0u, true}};
    for (const Case& k : cases) EXPECT_EQ(barColorIsDark(k.colour), k.dark) << std::hex << k.colour;
}

TEST(ToggleLook, TintsWithAndWithoutBackground) {
    // With no background, the look is a flat rim green of 55 and an inner green of 211.
    PixelImage none = makeToggleLook(nullptr, 0, 0, 4, 4);
    EXPECT_EQ(at(none, 0, 0), opaquePixel(0, 55, 0));
    EXPECT_EQ(at(none, 1, 1), opaquePixel(0, 211, 0));

    struct Case {
        int32_t size;
        bool secondPass;  // on the pixel (1, 1)
    } cases[] = {{2, false}, {3, true}};
    for (const Case& c : cases) {
        PixelImage background = filled(10, 10, opaquePixel(100, 100, 100));
        PixelImage on = makeToggleLook(&background, 5, 5, 5 + c.size, 5 + c.size);
        const uint32_t rimOn = tintPixel(opaquePixel(100, 100, 100), opaquePixel(0, 222, 0), 64);
        const uint32_t rimOff = tintPixel(opaquePixel(100, 100, 100), opaquePixel(0, 0, 128), 64);
        EXPECT_EQ(at(on, 0, 0), rimOn);
        EXPECT_EQ(at(background, 5, 5), rimOff);
        // (4, 4) lies just outside the rectangle, so it stays untouched.
        EXPECT_EQ(at(background, 4, 4), opaquePixel(100, 100, 100));
        // At size 2 every pixel belongs to the rim, so (1, 1) keeps the rim tint; at size 3 the
        // inner pixel is tinted a second time.
        EXPECT_EQ(at(on, 1, 1), c.secondPass ? tintPixel(rimOn, opaquePixel(0, 255, 0), 200) : rimOn) << c.size;
        EXPECT_EQ(at(background, 6, 6), c.secondPass ? tintPixel(rimOff, opaquePixel(0, 0, 222), 128) : rimOff);
    }
    // A toggle reaching past the background's edge tints only what lies inside it.
    PixelImage small = filled(3, 3, opaquePixel(100, 100, 100));
    PixelImage edge = makeToggleLook(&small, 2, 2, 6, 6);
    // Look pixel (3, 3) maps to background (5, 5), outside the 3 x 3 image, so it keeps the
    // no-background rim tint.
    EXPECT_EQ(at(edge, 3, 3), opaquePixel(0, 55, 0));
}

TEST(PermutationStrip, CellsShadesAndGaps) {
    const std::vector<uint8_t> order = {1, 0, 2};
    const std::vector<std::string> names = {"A", "B", "C"};
    PixelImage strip = renderPermutationStrip(order, names, nullptr, 12, 1);
    ASSERT_EQ(strip.width, 132);
    EXPECT_EQ(at(strip, 0, 0), opaquePixel(155, 155, 155));
    EXPECT_EQ(at(strip, 32, 4), opaquePixel(133, 133, 133));  // rows from 12 / 3 take the lower shade
    EXPECT_EQ(at(strip, 33, 4), 0u);                          // the gap stays transparent
    EXPECT_EQ(at(strip, 44, 3), opaquePixel(255, 255, 255));  // the dragged cell
    EXPECT_EQ(at(strip, 76, 11), opaquePixel(211, 211, 211));
    // An empty order renders an image with no pixels at all.
    EXPECT_EQ(renderPermutationStrip({}, names, nullptr, 12, -1).pixels.size(), 0u);
}

TEST(MenuFace, InteriorTintWithoutBorder) {
    // With height 4, the outer one-pixel ring stays transparent and rows 1..2 inside it get 0x0B
    // in each channel at alpha 0.
    PixelImage face = renderMenuFace(5, 4, "X", nullptr, false);
    EXPECT_EQ(at(face, 0, 0), 0u);
    EXPECT_EQ(at(face, 1, 1), 0x000B0B0Bu);
    EXPECT_EQ(at(face, 3, 2), 0x000B0B0Bu);
    EXPECT_EQ(at(face, 4, 2), 0u);
    // With height 2 there are no inner rows, so every pixel stays 0.
    PixelImage flat = renderMenuFace(30, 2, "X", nullptr, false);
    for (uint32_t p : flat.pixels) EXPECT_EQ(p, 0u);
}
