/*
 * Builds the widget tests' fixtures: a banded gradient panel, an off-screen frame holding one
 * container for the views, pixel reads from its back buffer, PNG artifacts and a numbered film
 * strip. OffscreenFrame owns the frame; paint runs the frame's idle pass and returns its back
 * buffer, and pixel paints again before every read.
 */
#include "widgets/widget_test_support.h"

#include "gui/png_artifact.h"

namespace widgettest {

PixelImage sampleBackground(int32_t width, int32_t height) {
    PixelImage image(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Shade runs from 40 at the top toward 64 at the bottom, e.g. 40..63 over 200 rows;
            // every other band of 24 rows adds 10, and a zero height is divided as 1.
            const uint32_t shade = 40u + static_cast<uint32_t>(24 * y / (height > 0 ? height : 1));
            const bool band = (y / 24) % 2 == 1;
            const uint32_t r = shade + (band ? 10u : 0u);
            const uint32_t g = shade + 6u + (band ? 10u : 0u);
            const uint32_t b = shade + 18u + (band ? 10u : 0u);
            image.pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

OffscreenFrame::OffscreenFrame(int32_t width, int32_t height, const PixelImage* background)
    : frame(new CFrame(CRect(0, 0, width, height), nullptr, nullptr)),
      container(new CViewContainer(CRect(0, 0, width, height))) {
    if (background != nullptr) {
        CBitmap* bitmap = bitmapFromImage(frame, *background, nullptr);
        container->setBackground(bitmap);
        bitmap->forget();
    } else {
        container->setBackgroundColor(kBlackCColor);
    }
    frame->addView(container);
}

// Only the frame is deleted; the container was added to it in the constructor and goes with it.
OffscreenFrame::~OffscreenFrame() { delete frame; }

const PixelImage& OffscreenFrame::paint() {
    frame->idle();
    return frame->getBackBuffer();
}

// Paints again on every call, so many reads are cheaper through one paint() call.
uint32_t OffscreenFrame::pixel(int32_t x, int32_t y) {
    const PixelImage& image = paint();
    return image.pixels[static_cast<size_t>(y) * image.width + x];
}

bool writeArtifact(const std::string& name, const PixelImage& image) {
    return writePngArtifact(image, "widgets/" + name + ".png");
}

PixelImage makeStrip(int32_t w, int32_t frames) {
    PixelImage strip(w, w * frames);
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t i = 0; i < w * w; ++i)
            strip.pixels[static_cast<size_t>(f) * w * w + i] =
                0xFF000000u | (static_cast<uint32_t>(f) << 16) | (static_cast<uint32_t>(255 - f) << 8) |
                static_cast<uint32_t>(w);
    return strip;
}

}  // namespace widgettest
