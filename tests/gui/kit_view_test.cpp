// The view kit off screen: ownership, dispatch, capture, drawing, clipping and blending.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/kit_test_support.h"
#include "gui/png_artifact.h"
#include "skin/pixel_image.h"

int gLiveTestViews = 0;

uint32_t pixelAt(const PixelImage& image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

namespace {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override { gLiveTestViews = 0; }
    void TearDown() override { EXPECT_EQ(gLiveTestViews, 0) << "views or bitmaps leaked or freed twice"; }
};

TEST_F(KitTest, ColourIsRedGreenBlueAlphaBytesAndPixelsAreArgbWords) {
    const CColor c(1, 2, 3, 4);
    unsigned char bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(c.toInt(), 0x04030201u);
    EXPECT_EQ(c.toPixel(), 0x04010203u);
    EXPECT_EQ(CColor::fromPixel(0x04010203u), c);
    EXPECT_EQ(CColor::fromInt(0x04030201u), c);
}

TEST_F(KitTest, RectanglesEmptyInvertedAndIntersections) {
    EXPECT_TRUE(CRect(10000, 10000, 0, 0).isEmpty());
    EXPECT_FALSE(CRect(10000, 10000, 0, 0).pointInside(CPoint(5, 5)));
    EXPECT_TRUE(CRect(5, 5, 5, 9).isEmpty());
    EXPECT_EQ(CRect(0, 0, 10, 10).intersection(CRect(5, -5, 20, 5)), CRect(5, 0, 10, 5));
    EXPECT_TRUE(CRect(0, 0, 10, 10).intersection(CRect(10, 0, 20, 10)).isEmpty());
    EXPECT_EQ(CRect(0, 0, 2, 2).united(CRect(10000, 10000, 0, 0)), CRect(0, 0, 2, 2));
}

TEST_F(KitTest, ContainerOwnershipRemoveWithoutForgetAndReferenceCounts) {
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* page = new ProbeContainer(CRect(0, 0, 100, 100));
    auto* a = new ProbeView(CRect(1, 1, 5, 5), "a");
    auto* b = new ProbeView(CRect(1, 1, 5, 5), "b");
    EXPECT_EQ(a->getNbReference(), 1);
    ASSERT_TRUE(page->addView(a));
    EXPECT_EQ(a->getNbReference(), 1);  // taken over
    EXPECT_FALSE(page->addView(a));     // already there
    page->addView(b);
    EXPECT_FALSE(a->isAttached());      // the page is not in a frame yet
    frame->addView(page);
    EXPECT_TRUE(a->isAttached());
    EXPECT_EQ(a->getFrame(), frame);

    // Not a child: nothing happens.
    auto* stranger = new ProbeView(CRect(0, 0, 1, 1), "s");
    EXPECT_FALSE(page->removeView(stranger, true));
    EXPECT_EQ(stranger->getNbReference(), 1);
    stranger->forget();

    // Without forget the view survives detached, and can be added again.
    EXPECT_TRUE(page->removeView(a, false));
    EXPECT_FALSE(page->isChild(a));
    EXPECT_FALSE(a->isAttached());
    EXPECT_EQ(gLiveTestViews, 3);
    page->addView(a);
    EXPECT_TRUE(a->isAttached());

    // remember / forget: the last forget deletes.
    b->remember();
    page->removeView(b, true);
    EXPECT_EQ(gLiveTestViews, 3);
    b->forget();
    EXPECT_EQ(gLiveTestViews, 2);

    // The page, detached without forget, keeps its children; the frame's deletion does not reach it.
    frame->removeView(page, false);
    delete frame;
    EXPECT_EQ(gLiveTestViews, 2);
    EXPECT_FALSE(a->isAttached());
    page->forget();  // releases a too
}

TEST_F(KitTest, BackgroundsAreRememberedAndForgotten) {
    auto* container = new ProbeContainer(CRect(0, 0, 10, 10));
    auto* first = new ProbeBitmap(nullptr, 2, 2);
    auto* second = new ProbeBitmap(nullptr, 2, 2);
    container->setBackground(first);
    EXPECT_EQ(first->getNbReference(), 2);
    container->setBackground(second);
    EXPECT_EQ(first->getNbReference(), 1);
    EXPECT_EQ(container->getBackground(), second);
    first->forget();
    second->forget();
    EXPECT_EQ(gLiveTestViews, 2);  // the container still holds the second
    container->forget();
    EXPECT_EQ(gLiveTestViews, 0);
}

TEST_F(KitTest, CapturedPressGetsMovesAndReleaseOutsideTheViewAndWindow) {
    EventLog log;
    CFrame frame(CRect(0, 0, 200, 100), nullptr, nullptr);
    auto* page = new ProbeContainer(CRect(50, 20, 150, 90));
    frame.addView(page);
    auto* knob = new ProbeView(CRect(10, 10, 30, 30), "knob", &log);
    page->addView(knob);

    frame.dispatchMouseDown(CPoint(65, 35), kLButton);  // (15, 15) in the page
    EXPECT_EQ(frame.getMouseCapture(), knob);
    frame.dispatchMouseMoved(CPoint(-40, 500), kLButton);  // far outside
    frame.dispatchMouseUp(CPoint(-40, 500), kLButton);
    EXPECT_EQ(frame.getMouseCapture(), nullptr);
    // After the release a move outside the view reaches nobody.
    frame.dispatchMouseMoved(CPoint(5, 5), 0);
    frame.dispatchMouseMoved(CPoint(62, 32), 0);
    EXPECT_EQ(log.joined(), "knob:down(15,15,2) knob:move(-90,480,2) knob:up(-90,480,2) knob:move(12,12,0)");
}

TEST_F(KitTest, PressAnsweredNotHandledFallsThroughToTheViewBelow) {
    EventLog log;
    CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* below = new ProbeView(CRect(0, 0, 50, 50), "below", &log);
    auto* page = new ProbeContainer(CRect(0, 0, 100, 100));
    auto* above = new ProbeView(CRect(10, 10, 40, 40), "above", &log, kMouseEventNotHandled);
    auto* hidden = new ProbeView(CRect(10, 10, 40, 40), "off", &log);
    hidden->setMouseEnabled(false);
    frame.addView(below);
    frame.addView(page);
    page->addView(above);
    page->addView(hidden);
    EXPECT_EQ(frame.dispatchMouseDown(CPoint(20, 20), kLButton | kControl), kMouseEventHandled);
    EXPECT_EQ(frame.getMouseCapture(), below);
    frame.dispatchMouseUp(CPoint(20, 20), kLButton | kControl);
    EXPECT_EQ(log.joined(), "above:down(20,20,34) below:down(20,20,34) below:up(20,20,34)");

    // The mouseable area, not the size, decides.
    log.events.clear();
    below->setMouseableArea(CRect(0, 0, 5, 5));
    EXPECT_EQ(frame.dispatchMouseDown(CPoint(20, 20), kRButton), kMouseEventNotHandled);
    EXPECT_EQ(frame.getMouseCapture(), nullptr);
}

TEST_F(KitTest, ViewsRemovedAndAddedDuringDispatchAreSafe) {
    EventLog log;
    CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* pageA = new ProbeContainer(CRect(0, 0, 100, 100));
    auto* pageB = new ProbeContainer(CRect(0, 0, 100, 100));
    auto* under = new ProbeView(CRect(0, 0, 100, 100), "under", &log);
    auto* tab = new ProbeView(CRect(0, 0, 20, 20), "tab", &log, kMouseEventNotHandled);
    auto* other = new ProbeView(CRect(0, 0, 20, 20), "other", &log);
    frame.addView(under);
    frame.addView(pageA);
    pageA->addView(tab);
    pageB->addView(other);
    // The tab switches pages inside its press: its own page leaves (released) and another comes in.
    tab->onPress = [&] {
        frame.removeView(pageA, true);
        frame.addView(pageB);
    };
    frame.dispatchMouseDown(CPoint(5, 5), kLButton);
    frame.dispatchMouseUp(CPoint(5, 5), kLButton);
    // The removed page's dispatch ended at the tab; the press fell through to the view under the old page
    // (the new page was not walked: it came in after the walk began).
    EXPECT_EQ(log.joined(), "tab:down(5,5,2) under:down(5,5,2) under:up(5,5,2)");
    EXPECT_EQ(gLiveTestViews, 3);  // pageA and the tab are gone

    // A captured view removed during its drag gets nothing more and is released once.
    log.events.clear();
    other->onPress = [&] { pageB->removeView(other, true); };
    frame.dispatchMouseDown(CPoint(5, 5), kLButton);
    EXPECT_EQ(frame.getMouseCapture(), nullptr);
    frame.dispatchMouseMoved(CPoint(6, 6), kLButton);
    frame.dispatchMouseUp(CPoint(6, 6), kLButton);
    EXPECT_EQ(gLiveTestViews, 2);
}

TEST_F(KitTest, CaptureSurvivesRemovalWithoutForgetUntilRelease) {
    EventLog log;
    CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* view = new ProbeView(CRect(0, 0, 20, 20), "v", &log);
    frame.addView(view);
    frame.dispatchMouseDown(CPoint(5, 5), kLButton);
    frame.removeView(view, false);  // a page switch while dragging
    frame.dispatchMouseMoved(CPoint(6, 6), kLButton);
    frame.dispatchMouseUp(CPoint(6, 6), kLButton);
    EXPECT_EQ(log.joined(), "v:down(5,5,2)");
    EXPECT_EQ(view->getNbReference(), 1);
    view->forget();
}

TEST_F(KitTest, IdleRedrawsOnlyDirtyViewsWithTheirMarginsAndSetValueNeverDraws) {
    CFrame frame(CRect(0, 0, 60, 40), nullptr, nullptr);
    auto* page = new ProbeContainer(CRect(10, 10, 50, 30));
    frame.addView(page);
    auto* a = new ProbeView(CRect(2, 2, 10, 10), "a");
    auto* b = new ProbeView(CRect(20, 2, 30, 10), "b");
    a->color = kRedCColor;
    a->margin = 1;
    page->addView(a);
    page->addView(b);
    frame.idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    const PixelImage& image = frame.getBackBuffer();
    // a paints from (left - 1, top - 1): the margin shows, in frame coordinates (11, 11).
    EXPECT_EQ(pixelAt(image, 11, 11), kRedCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 10, 10), kBlackCColor.toPixel());

    frame.idle();
    EXPECT_EQ(a->draws, 1);  // nothing dirty, nothing drawn

    a->setDirty();
    EXPECT_EQ(a->draws, 1);  // marking never draws
    frame.idle();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(b->draws, 1);
    EXPECT_FALSE(a->isDirty());

    // A control is dirty while its value differs from the value last drawn.
    auto* control = new CControl(CRect(30, 2, 38, 10));
    page->addView(control);
    frame.idle();
    EXPECT_FALSE(control->isDirty());
    control->setValue(5039.0f);  // no clamping
    EXPECT_EQ(control->getValue(), 5039.0f);
    EXPECT_TRUE(control->isDirty());
    control->bounceValue();
    EXPECT_EQ(control->getValue(), 1.0f);
    frame.idle();
    EXPECT_FALSE(control->isDirty());
}

TEST_F(KitTest, DrawingIsClippedToTheContainerAndNeverLeavesTheBuffer) {
    CFrame frame(CRect(0, 0, 40, 30), nullptr, nullptr);
    auto* page = new ProbeContainer(CRect(10, 10, 30, 20));
    frame.addView(page);
    auto* wide = new ProbeView(CRect(0, 0, 20, 10), "wide");
    wide->margin = 100;  // paints far beyond its container and the window
    wide->color = kGreenCColor;
    page->addView(wide);
    auto* nothing = new ProbeView(CRect(10000, 10000, 0, 0), "tab strip without artwork");
    page->addView(nothing);
    frame.idle();
    const PixelImage& image = frame.getBackBuffer();
    EXPECT_EQ(pixelAt(image, 10, 10), kGreenCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 29, 19), kGreenCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 9, 10), kBlackCColor.toPixel());   // one pixel outside the container
    EXPECT_EQ(pixelAt(image, 30, 19), kBlackCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 29, 20), kBlackCColor.toPixel());

    // Raw context: rectangles far out, inverted or huge never write outside the image.
    PixelImage small(4, 3);
    CDrawContext context(nullptr, &small, CPoint(1, 1));
    context.setFillColor(kWhiteCColor);
    context.drawRect(CRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), kDrawFilled);
    for (uint32_t p : small.pixels)
        EXPECT_EQ(p, kWhiteCColor.toPixel());
    // Everything else, drawn through a clip of two pixels, touches those two only.
    small = PixelImage(4, 3);
    context.setTargetClip(CRect(1, 1, 3, 2));
    context.setFrameColor(kWhiteCColor);
    context.setFontColor(kWhiteCColor);
    context.drawRect(CRect(3, 3, 1, 1), kDrawFilled);
    context.drawRect(CRect(10000, 10000, 0, 0), kDrawFilledAndStroked);
    context.drawRect(CRect(-100000, -100000, 100000, 100000), kDrawFilledAndStroked);
    context.drawLine(CPoint(-100000, -5), CPoint(100000, 1));
    context.drawString("clipped text", CRect(-50, -50, 500, 500), true);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            if (y != 1 || x == 0 || x == 3) {
                EXPECT_EQ(pixelAt(small, x, y), 0u) << x << "," << y;
            }
        }
    }
}

TEST_F(KitTest, FramedAndFilledRectanglesCoverLeftToRightMinusOne) {
    PixelImage image(6, 6);
    CDrawContext context(nullptr, &image);
    context.setFrameColor(kRedCColor);
    context.drawRect(CRect(1, 1, 5, 5), kDrawStroked);
    EXPECT_EQ(pixelAt(image, 1, 1), kRedCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 4, 4), kRedCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 2, 2), 0u);
    EXPECT_EQ(pixelAt(image, 5, 5), 0u);
    context.setFillColor(kBlueCColor);
    context.drawRect(CRect(1, 1, 5, 5), kDrawFilled);
    EXPECT_EQ(pixelAt(image, 2, 2), kBlueCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 4, 4), kBlueCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 5, 4), 0u);
}

TEST_F(KitTest, BitmapsBlendStraightAlphaSourceOverClippedToTheBitmap) {
    // Cases: source pixel over destination pixel -> result.
    struct Case {
        uint32_t dst, src, expected;
    } cases[] = {
        {0xff0000ffu, 0x80ff0000u, 0xff80007fu},  // half red over opaque blue
        {0xff123456u, 0x00ffffffu, 0xff123456u},  // transparent source leaves it
        {0xff123456u, 0xffabcdefu, 0xffabcdefu},  // opaque source replaces
        {0x00000000u, 0x80ff0000u, 0x80ff0000u},  // onto nothing: straight colour kept at its alpha
        {0x800000ffu, 0x80ff0000u, 0xc0aa0055u},  // both half: alpha 0.75, colour 2/3 red
    };
    for (const Case& c : cases)
        EXPECT_EQ(kitBlendPixel(c.dst, c.src), c.expected) << std::hex << c.dst << " " << c.src;

    PixelImage image(8, 8);
    for (uint32_t& p : image.pixels)
        p = 0xff0000ffu;
    ProbeBitmap bitmap(nullptr, 3, 2);
    const uint32_t pixels[6] = {0x80ff0000u, 0xff00ff00u, 0x00000000u, 0xffffffffu, 0xff000000u, 0xff00ff00u};
    ASSERT_TRUE(bitmap.uploadPixels(pixels, 6));
    EXPECT_FALSE(bitmap.uploadPixels(pixels, 5));
    CDrawContext context(nullptr, &image);
    // A destination larger than the bitmap from offset (1, 0): only 2 x 2 pixels exist there.
    bitmap.draw(&context, CRect(2, 2, 7, 7), CPoint(1, 0));
    EXPECT_EQ(pixelAt(image, 2, 2), 0xff00ff00u);
    EXPECT_EQ(pixelAt(image, 3, 2), 0xff0000ffu);  // transparent source pixel
    EXPECT_EQ(pixelAt(image, 2, 3), 0xff000000u);
    EXPECT_EQ(pixelAt(image, 3, 3), 0xff00ff00u);
    EXPECT_EQ(pixelAt(image, 4, 2), 0xff0000ffu);  // beyond the bitmap: untouched
    EXPECT_EQ(pixelAt(image, 2, 4), 0xff0000ffu);
    // Negative offsets and destinations partly off the image are cut the same way.
    bitmap.draw(&context, CRect(-1, -1, 2, 1), CPoint(0, 0));  // (0, 0) shows source (1, 1)
    EXPECT_EQ(pixelAt(image, 0, 0), 0xff000000u);
    EXPECT_EQ(pixelAt(image, 1, 0), 0xff00ff00u);
    bitmap.draw(&context, CRect(0, 0, 3, 2), CPoint(-5, -5));
    EXPECT_EQ(pixelAt(image, 1, 1), 0xff0000ffu);
}

TEST_F(KitTest, BitmapFromImageReusesSameSizeAndReplacesOtherSizes) {
    PixelImage image(3, 2);
    EXPECT_EQ(image.pixels.size(), 6u);
    image.pixels[5] = 0xff102030u;  // pixel (2, 1)
    CBitmap* first = bitmapFromImage(nullptr, image, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 3);
    EXPECT_EQ(first->getPixels()[5], 0xff102030u);
    image.pixels[5] = 0xff405060u;
    CBitmap* again = bitmapFromImage(nullptr, image, first);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->getPixels()[5], 0xff405060u);
    PixelImage other(4, 4);
    CBitmap* replaced = bitmapFromImage(nullptr, other, again);  // the old one is deleted (ASan checks)
    EXPECT_EQ(replaced->getWidth(), 4);
    EXPECT_EQ(replaced->getHeight(), 4);
    PixelImage empty(0, 5);
    CBitmap* none = bitmapFromImage(nullptr, empty, replaced);
    EXPECT_FALSE(none->isLoaded());
    none->forget();
}

TEST_F(KitTest, ParamDisplayFillsFramesAndCentresItsText) {
    CFrame frame(CRect(0, 0, 80, 30), nullptr, nullptr);
    auto* display = new CParamDisplay(CRect(5, 5, 75, 25));
    display->setBackColor(CColor(0, 64, 0, 255));
    display->setFrameColor(kRedCColor);
    display->setValue(0.5f);
    frame.addView(display);
    frame.idle();
    const PixelImage& image = frame.getBackBuffer();
    EXPECT_EQ(pixelAt(image, 5, 5), kRedCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 74, 24), kRedCColor.toPixel());
    EXPECT_EQ(pixelAt(image, 6, 6), CColor(0, 64, 0, 255).toPixel());
    // Text "0.50" in white, centred: some bright pixels in the middle, none near the ends.
    int bright = 0, brightAtEnds = 0;
    for (int32_t y = 6; y < 24; ++y) {
        for (int32_t x = 6; x < 74; ++x) {
            const bool isBright = ((pixelAt(image, x, y) >> 8) & 0xff) > 200;
            bright += isBright;
            brightAtEnds += isBright && (x < 25 || x > 55);
        }
    }
    EXPECT_GT(bright, 10);
    EXPECT_EQ(brightAtEnds, 0);
    writePngArtifact(image, "gui/param_display.png");

    // The back colour marks dirty only when it changes.
    EXPECT_FALSE(display->isDirty());
    display->setBackColor(CColor(0, 64, 0, 255));
    EXPECT_FALSE(display->isDirty());
    display->setBackColor(kBlackCColor);
    EXPECT_TRUE(display->isDirty());
}

TEST_F(KitTest, KitFontDrawsPrintableAsciiAndAPlaceholderInsideItsRectangle) {
    PixelImage image(120, 20);
    CDrawContext context(nullptr, &image);
    context.setFontColor(kWhiteCColor);
    const char* text = "Hg qy|{}~";
    EXPECT_GT(context.getStringWidth(text), 30);
    EXPECT_LE(context.getFontHeight(), 11);  // fits an 11-pixel field
    context.drawString(text, CRect(10, 5, 110, 16), false, kLeftText);
    const char odd[] = {'A', static_cast<char>(0x80), 'B', 0};
    EXPECT_GT(context.getStringWidth(odd), context.getStringWidth("AB"));
    int inside = 0;
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            const bool inked = pixelAt(image, x, y) != 0;
            const bool inRect = x >= 10 && x < 110 && y >= 5 && y < 16;
            if (inked) {
                EXPECT_TRUE(inRect) << x << "," << y;
            }
            inside += inked && inRect;
        }
    }
    EXPECT_GT(inside, 40);
    writePngArtifact(image, "gui/font_sample.png");
}

TEST_F(KitTest, DeletingTheFrameReleasesEveryViewAndBitmapOnce) {
    for (int round = 0; round < 100; ++round) {
        auto* frame = new CFrame(CRect(0, 0, 100, 80), nullptr, nullptr);
        auto* page = new ProbeContainer(CRect(0, 0, 100, 80));
        auto* shared = new ProbeBitmap(frame, 10, 10);
        page->setBackground(shared);
        auto* view = new ProbeView(CRect(5, 5, 20, 20), "v");
        page->addView(view);
        auto* kept = new ProbeContainer(CRect(0, 0, 50, 50));  // a page that is currently not shown
        kept->setBackground(shared);
        frame->addView(page);
        frame->dispatchMouseDown(CPoint(6, 6), kLButton);  // close while a view holds the mouse
        frame->idle();
        shared->forget();
        delete frame;
        EXPECT_EQ(gLiveTestViews, 2);
        kept->forget();
        EXPECT_EQ(gLiveTestViews, 0);
    }
}

}  // namespace
