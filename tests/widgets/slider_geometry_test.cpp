// Slider looks by shape, bar fills and markers, the handle, drag factors and film-strip frames.

#include <gtest/gtest.h>

#include <cmath>

#include "widgets/slider_geometry.h"

TEST(SliderGeometry, LookByShape) {
    struct Case {
        int32_t w, h;
        SliderLook look;
    } cases[] = {{20, 20, SliderLook::Knob},         {100, 10, SliderLook::HorizontalBar},
                 {10, 100, SliderLook::VerticalBar}, {22, 419, SliderLook::Handle},
                 {10, 130, SliderLook::VerticalBar}, {10, 131, SliderLook::Handle}};
    for (const Case& c : cases) EXPECT_EQ(sliderLook(c.w, c.h), c.look) << c.w << "x" << c.h;
}

TEST(SliderGeometry, BarFills) {
    struct Case {
        int32_t l, t, r, b;
        float value, origin;
        FillArea fill;
    } cases[] = {
        // 102 wide at value 1, no origin: the marker covers columns L + 99 and L + 100.
        {10, 5, 112, 15, 1.0f, 0.0f, {109, 5, 111, 14}},
        {10, 5, 112, 15, 0.0f, 0.0f, {10, 5, 12, 14}},
        // Origin 0.5: from the middle (p = 61) to the value, either way.
        {10, 5, 112, 15, 1.0f, 0.5f, {60, 5, 111, 14}},
        {10, 5, 112, 15, 0.25f, 0.5f, {35, 5, 62, 14}},
        // Vertical 130 high (span 128): value grows upward.
        {0, 0, 10, 130, 1.0f, 0.0f, {0, 0, 9, 2}},
        {0, 0, 10, 130, 0.0f, 0.0f, {0, 127, 9, 129}},
        {0, 0, 10, 130, 0.75f, 0.5f, {0, 32, 9, 66}},
        {0, 0, 10, 130, 0.25f, 0.5f, {0, 64, 9, 98}},
        // Values outside 0..1 stay inside the view.
        {0, 0, 100, 10, 7.0f, 0.0f, {97, 0, 99, 9}},
        {0, 0, 100, 10, NAN, 0.0f, {0, 0, 2, 9}},
    };
    for (const Case& c : cases) {
        const FillArea f = sliderBarFill(c.l, c.t, c.r, c.b, c.value, c.origin);
        EXPECT_EQ(f.left, c.fill.left) << c.value << " " << c.origin;
        EXPECT_EQ(f.top, c.fill.top) << c.value << " " << c.origin;
        EXPECT_EQ(f.right, c.fill.right) << c.value << " " << c.origin;
        EXPECT_EQ(f.bottom, c.fill.bottom) << c.value << " " << c.origin;
    }
    EXPECT_FALSE(sliderHasOrigin(1.1920929e-7f));
    EXPECT_TRUE(sliderHasOrigin(1.2e-7f));
}

TEST(SliderGeometry, HandleRows) {
    EXPECT_EQ(sliderHandleRow(0, 419, 0.0f), 412);
    EXPECT_EQ(sliderHandleRow(0, 419, 1.0f), 6);
    EXPECT_EQ(sliderHandleRow(0, 419, 0.5f), 209);
}

TEST(SliderGeometry, DragFactors) {
    struct Case {
        float gain, extent;
        int32_t dy, buttons;
        float expected;
    } cases[] = {
        {1.0f, 16.0f, 50, kButtonLeft, 0.7f},            // factory slider: full range in 100 pixels
        {1.0f, 16.0f, 100, kButtonRight, 0.2f + 1.0f / 7.0f},
        {1.0f, 600.0f, 60, kButtonLeft, 0.3f},           // the big slider: 600 pixels
        {8.0f, 1197.0f, 50, kButtonLeft, 0.7f},          // 19-pixel strip, scale 800
        {8.0f, 756.0f, 50, kButtonLeft, 0.2f + 400.0f / 756.0f},
        {8.0f, 1197.0f, 50, kButtonRight, 0.2f + 0.5f / 7.0f},
        {1.0f, 16.0f, -20, kButtonLeft, 0.0f},           // moving down lowers it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(dragValue(0.2f, 100, 100 - c.dy, c.gain, c.extent, c.buttons), c.expected, 1e-5f)
            << c.gain << " " << c.extent << " " << c.dy;
}

TEST(SliderGeometry, FilmStripFrames) {
    struct Case {
        float value;
        int32_t w, h, frame;
    } cases[] = {{1.0f, 19, 1197, 62}, {0.999f, 19, 1197, 61}, {0.0f, 19, 1197, 0}, {2.0f, 19, 1197, 62},
                 {-1.0f, 19, 1197, 0},  {NAN, 19, 1197, 0},     {1.0f, 19, 190, 9},   {1.0f, 0, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(filmStripFrame(c.value, c.w, c.h), c.frame) << c.value << " " << c.h;
}
