// Sliders, film-strip knobs, kick buttons and toggles off screen: pixels of known cases read back from
// the composited picture, and injected mouse drags.

#include <gtest/gtest.h>

#include "gui/kit_testing.h"
#include "widgets/aa_primitives.h"
#include "widgets/knob_buttons.h"
#include "widgets/mega_slider.h"
#include "widgets/widget_faces.h"
#include "widgets/widget_test_support.h"

using namespace widgettest;

namespace {

// Opaque colours as the composited frame returns them: grey is the bar colour over a dark ground,
// black the container's empty ground.
constexpr uint32_t kGreyPixel = 0xFF7F7F7Fu;
constexpr uint32_t kBlackPixel = 0xFF000000u;
constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;

// An opaque image of one colour, used as a frame background and as the copy handed to
// takeBackground.
PixelImage plain(int32_t w, int32_t h, uint32_t colour) {
    PixelImage image(w, h);
    for (uint32_t& p : image.pixels) p = colour;
    return image;
}

}  // namespace

// Both sliders are 102 wide; origin 0 gives a two-column marker at the value, origin 0.5 a bar
// from the middle to the value.
TEST(MegaSliderView, HorizontalMarkerAndOriginBars) {
    const PixelImage background = plain(200, 40, 0xFF202020u);  // dark: grey bars
    OffscreenFrame f(200, 40, &background);
    auto* marker = new MegaSlider(CRect(10, 5, 112, 15), nullptr, 0, 16.0f, 16.0f, 0.0f);
    auto* bar = new MegaSlider(CRect(10, 20, 112, 30), nullptr, 1, 16.0f, 16.0f, 0.5f);
    f.add(marker);
    f.add(bar);
    // Each slider reads the background copy; its brightness picks the bar colour, grey over 0x20
    // grey and black over the light ground below.
    PixelImage copy = background;
    marker->takeBackground(&copy);
    bar->takeBackground(&copy);
    marker->setValue(1.0f);
    bar->setValue(0.25f);
    // Marks the whole frame for redraw so both new values show before the pixels are read.
    f.frame->setDirty();
    EXPECT_EQ(f.pixel(109, 8), kGreyPixel);  // columns L + 99 and L + 100
    EXPECT_EQ(f.pixel(110, 8), kGreyPixel);
    EXPECT_EQ(f.pixel(108, 8), 0xFF202020u);
    EXPECT_EQ(f.pixel(110, 14), 0xFF202020u);  // bottom - 1 is not filled
    EXPECT_EQ(f.pixel(35, 22), kGreyPixel);    // from the value at 0.25 ...
    EXPECT_EQ(f.pixel(61, 22), kGreyPixel);    // ... to the middle
    EXPECT_EQ(f.pixel(62, 22), 0xFF202020u);
    EXPECT_EQ(f.pixel(34, 22), 0xFF202020u);

    // A light background turns the bar black.
    const PixelImage light = plain(200, 40, 0xFFC0C0C0u);
    // A second frame with a light ground, handed to the slider the same way before its first
    // column is read.
    OffscreenFrame g(200, 40, &light);
    auto* black = new MegaSlider(CRect(10, 5, 112, 15), nullptr, 0, 16.0f, 16.0f, 0.0f);
    g.add(black);
    PixelImage lightCopy = light;
    black->takeBackground(&lightCopy);
    EXPECT_EQ(g.pixel(11, 8), kBlackPixel);
}

// Going by shape, the 10 x 130 view draws as a vertical bar and the 22 x 419 view as a handle.
TEST(MegaSliderView, VerticalBarAndHandle) {
    OffscreenFrame f(100, 450);
    auto* vertical = new MegaSlider(CRect(10, 0, 20, 130), nullptr, 0, 16.0f, 16.0f, 0.0f);
    auto* handle = new MegaSlider(CRect(40, 0, 62, 419), nullptr, -1, 24.0f, 600.0f, 0.5f);
    f.add(vertical);
    f.add(handle);
    // At value 0 the vertical fill sits on rows 127 and 128, the bottom of its 128-row span, since
    // the value grows upward.
    vertical->setValue(0.0f);
    handle->setValue(1.0f);  // handle row 6
    EXPECT_EQ(f.pixel(10, 127), kGreyPixel);
    EXPECT_EQ(f.pixel(10, 128), kGreyPixel);
    EXPECT_EQ(f.pixel(10, 126), kBlackPixel);
    EXPECT_EQ(f.pixel(19, 127), kBlackPixel);  // right - 1 is not filled
    // Column 45 over rows 0..11 is white except the black rows 5 and 6 around handle row 6.
    for (int32_t y = 0; y < 12; ++y) {
        const uint32_t expected = (y == 5 || y == 6) ? kBlackPixel : kWhitePixel;
        EXPECT_EQ(f.pixel(45, y), expected) << y;
    }
    EXPECT_EQ(f.pixel(45, 12), kBlackPixel);  // the container's black ground
    EXPECT_EQ(f.pixel(61, 3), kBlackPixel);
}

// A 20 x 20 view draws as a knob built in code from the handed background, with no image.
TEST(MegaSliderView, SquareSliderIsAKnobDrawnInCode) {
    const PixelImage background = plain(60, 60, 0xFF606060u);
    OffscreenFrame f(60, 60, &background);
    auto* knob = new MegaSlider(CRect(20, 20, 40, 40), nullptr, 0, 16.0f, 16.0f, 0.0f);
    f.add(knob);
    // Before a background is handed over a knob draws nothing.
    EXPECT_EQ(f.pixel(29, 29), 0xFF606060u);
    PixelImage copy = background;
    // takeBackground paints the knob's well into the copy and builds a 21-wide face; the copy's
    // pixel at (29, 29) shows the well's grey 44.
    knob->takeBackground(&copy);
    ASSERT_NE(knob->faceImage, nullptr);
    EXPECT_EQ(knob->faceImage->width, 21);
    EXPECT_EQ(copy.pixels[29 * 60 + 29], opaquePixel(44, 44, 44));  // the well went into the background
    // At 0.5 the pointer stands straight up, so row 25 above the centre is the light tip and row
    // 34 below stays well grey.
    knob->setValue(0.5f);
    EXPECT_EQ(f.pixel(29, 25), opaquePixel(237, 237, 237));  // pointing straight up: the light tip
    EXPECT_EQ(f.pixel(29, 34), opaquePixel(44, 44, 44));

    // Drawing again without a value change keeps the bitmap and the face.
    CBitmap* cached = knob->cachedBitmap;
    // A copy of the face pixels, to tell a redrawn face from the kept one.
    const std::vector<uint32_t> face = knob->faceImage->pixels;
    knob->invalid();
    f.paint();
    EXPECT_EQ(knob->cachedBitmap, cached);
    EXPECT_EQ(knob->faceImage->pixels, face);
    // A new value redraws the face, so its pixels differ from the copy.
    knob->setValue(0.0f);
    f.paint();
    EXPECT_NE(knob->faceImage->pixels, face);
}

// Gain 1 and extent 16 give the full range in 100 pixels of left drag; the origin is 0.5.
TEST(MegaSliderView, DragsResetsAndRefusals) {
    OffscreenFrame f(200, 200);
    CountingListener listener;
    auto* slider = new MegaSlider(CRect(10, 10, 110, 20), &listener, 3, 16.0f, 16.0f, 0.5f);
    f.add(slider);
    slider->setValue(0.2f);

    struct Case {
        int32_t buttons, dy;
        float expected;
    } cases[] = {{kLButton, 50, 0.7f}, {kRButton, 100, 0.2f + 1.0f / 7.0f}, {kLButton, -50, 0.0f},
                 {kLButton, 100, 1.0f}};
    // dy is the upward move: from 0.2 a left drag of 50 gives 0.7, a right drag of 100 moves only
    // 1/7, and drags past either end clamp to 0 or 1.
    for (const Case& c : cases) {
        // Each case starts again from 0.2, so the cases do not build on each other.
        slider->setValue(0.2f);
        EXPECT_EQ(f.frame->dispatchMouseDown(CPoint(50, 15), c.buttons), kMouseEventHandled);
        f.frame->dispatchMouseMoved(CPoint(50, 15 - c.dy), c.buttons);
        f.frame->dispatchMouseUp(CPoint(50, 15 - c.dy), c.buttons);
        EXPECT_NEAR(slider->getValue(), c.expected, 1e-5f) << c.buttons << " " << c.dy;
    }

    // Control + left resets to the origin and notifies; a move continues from the value before.
    slider->setValue(0.2f);
    listener.calls = 0;
    // The reset press sends the origin 0.5 to the listener; the later 10-pixel move up gives 0.2 +
    // 10/100 = 0.3, counting from the value before the reset.
    f.frame->dispatchMouseDown(CPoint(50, 15), kLButton | kControl);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_FLOAT_EQ(listener.lastValue, 0.5f);
    f.frame->dispatchMouseMoved(CPoint(50, 5), kLButton | kControl);
    EXPECT_NEAR(slider->getValue(), 0.3f, 1e-5f);
    f.frame->dispatchMouseUp(CPoint(50, 5), 0);

    // A move with no press before, and a press with the middle button only, are not handled.
    EXPECT_EQ(slider->onMouseMoved(CPoint(50, 0), kLButton), kMouseEventNotHandled);
    // The refused move leaves 0.3 unchanged.
    EXPECT_NEAR(slider->getValue(), 0.3f, 1e-5f);
    EXPECT_EQ(slider->onMouseDown(CPoint(50, 15), 16), kMouseEventNotHandled);
}

// A 19-wide strip of 63 frames; the test reads each drawn frame's number back from the red
// channel.
TEST(AnimKnobView, FramesAndPlacement) {
    OffscreenFrame f(60, 60);
    const PixelImage stripImage = makeStrip(19, 63);
    CBitmap* strip = bitmapFromImage(f.frame, stripImage, nullptr);
    auto* knob = new KAnimKnob(CRect(20, 20, 40, 40), nullptr, 0, strip, 0.0f);
    f.add(knob);
    // The knob holds its own reference to the strip besides the test's and drops it when the view
    // is removed.
    EXPECT_EQ(strip->getNbReference(), 2);
    struct Case {
        float value;
        uint32_t frame;
    } cases[] = {{1.0f, 62}, {0.999f, 61}, {0.0f, 0}, {1.5f, 62}};
    // The expected frames are the value times 62, cut to a whole frame and clamped: 0.999 gives
    // 61.9, so frame 61, and 1.5 gives 62.
    for (const Case& c : cases) {
        knob->setValue(c.value);
        // The 19 x 19 frame is drawn from one pixel up and left of the view, so (19, 19) and (37,
        // 37) both lie inside it.
        EXPECT_EQ((f.pixel(19, 19) >> 16) & 0xFF, c.frame) << c.value;
        EXPECT_EQ((f.pixel(37, 37) >> 16) & 0xFF, c.frame) << c.value;
    }
    EXPECT_EQ(f.pixel(38, 38), kBlackPixel);  // 19 x 19 from (19, 19): column 38 is outside
    f.container->removeView(knob, true);
    EXPECT_EQ(strip->getNbReference(), 1);
    // Releases the test's own reference.
    strip->forget();
}

// The expected values match dragValue with gain 8 and extent 1197 for the 19-wide strip or 756 for
// the 12-wide one, that is 19 and 12 times 63 frames.
TEST(AnimKnobView, DragScaleFromTheStrip) {
    struct Case {
        int32_t stripWidth, buttons;
        float expected;
    } cases[] = {{19, kLButton, 0.7f}, {12, kLButton, 0.2f + 400.0f / 756.0f}, {19, kRButton, 0.2f + 0.5f / 7.0f}};
    for (const Case& c : cases) {
        OffscreenFrame f(60, 60);
        CBitmap* strip = bitmapFromImage(f.frame, makeStrip(c.stripWidth, 63), nullptr);
        CountingListener listener;
        auto* knob = new KAnimKnob(CRect(20, 20, 40, 40), &listener, 0, strip, 0.5f);
        // The knob keeps its own reference, so the test's can go at once.
        strip->forget();
        f.add(knob);
        knob->setValue(0.2f);
        // A 50-pixel upward drag from 0.2; the listener hears twice per drag.
        f.frame->dispatchMouseDown(CPoint(30, 30), c.buttons);
        f.frame->dispatchMouseMoved(CPoint(30, -20), c.buttons);
        f.frame->dispatchMouseUp(CPoint(30, -20), c.buttons);
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-5f) << c.stripWidth;
        EXPECT_EQ(listener.calls, 2);
        // Control + left resets to 0.5, the origin passed to the constructor.
        f.frame->dispatchMouseDown(CPoint(30, 30), kLButton | kControl);
        EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
        f.frame->dispatchMouseUp(CPoint(30, 30), 0);
    }
}

// Built with true the kick fills its view; built with false it draws nothing, even at value 1.
TEST(KickView, ColoursAndDisabledMouse) {
    OffscreenFrame f(40, 40);
    CountingListener listener;
    auto* filled = new MegaKick(CRect(10, 10, 20, 20), &listener, -100, true);
    auto* hidden = new MegaKick(CRect(25, 10, 35, 20), &listener, -7, false);
    f.add(filled);
    f.add(hidden);
    struct Case {
        float value;
        uint32_t colour;
    } cases[] = {{0.5f, 0xFF0000FFu}, {0.51f, 0xFF00FF00u}};
    // 0.5 still draws blue and 0.51 green, so of these two values only the one above 0.5 counts as
    // on.
    for (const Case& c : cases) {
        filled->setValue(c.value);
        EXPECT_EQ(f.pixel(9, 9), c.colour) << c.value;  // from one pixel up and left
        EXPECT_EQ(f.pixel(19, 19), c.colour);
        EXPECT_EQ(f.pixel(20, 20), kBlackPixel);
    }
    hidden->setValue(1.0f);
    EXPECT_EQ(f.pixel(30, 15), kBlackPixel);

    // After the right click the hidden kick's value is still 1 and the shared listener has one
    // call.
    kitClick(f.frame, CPoint(30, 15), kRButton);
    EXPECT_FLOAT_EQ(hidden->getValue(), 1.0f);
    EXPECT_EQ(listener.calls, 1);
    filled->setValue(0.0f);
    filled->setMouseEnabled(false);
    EXPECT_EQ(filled->onMouseDown(CPoint(15, 15), kLButton), kMouseEventNotHandled);
    EXPECT_FLOAT_EQ(filled->getValue(), 0.0f);
}

// The background copy, after takeBackground, becomes the container ground, so rim and centre
// colours are tints over the 0x64 grey.
TEST(ToggleView, ClicksAndLooks) {
    const PixelImage background = plain(40, 40, 0xFF646464u);
    OffscreenFrame f(40, 40);
    CountingListener listener;
    auto* toggle = new MegaToggle(CRect(10, 10, 20, 20), &listener, 0);
    f.add(toggle);
    PixelImage copy = background;
    toggle->takeBackground(&copy);
    CBitmap* bg = bitmapFromImage(f.frame, copy, nullptr);
    f.container->setBackground(bg);
    bg->forget();

    // The rim is the ground tinted by 64 toward dark blue when off and toward green when on.
    const uint32_t offRim = tintPixel(0xFF646464u, opaquePixel(0, 0, 128), 64);
    const uint32_t onRim = tintPixel(0xFF646464u, opaquePixel(0, 222, 0), 64);
    // 0.5 draws as off; the click then sets 1.
    toggle->setValue(0.5f);
    EXPECT_EQ(f.pixel(10, 10), offRim);
    kitClick(f.frame, CPoint(15, 15));
    EXPECT_FLOAT_EQ(toggle->getValue(), 1.0f);
    EXPECT_EQ(f.pixel(10, 10), onRim);
    EXPECT_EQ(f.pixel(15, 15), tintPixel(onRim, opaquePixel(0, 255, 0), 200));
    // 0.6 counts as on, so the next click turns it off to 0; two clicks, two notifications.
    toggle->setValue(0.6f);
    kitClick(f.frame, CPoint(15, 15));
    EXPECT_FLOAT_EQ(toggle->getValue(), 0.0f);
    EXPECT_EQ(listener.calls, 2);
    // With the mouse disabled a press is refused.
    toggle->setMouseEnabled(false);
    EXPECT_EQ(toggle->onMouseDown(CPoint(15, 15), kLButton), kMouseEventNotHandled);
}
