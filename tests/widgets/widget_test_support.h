#pragma once
// Off-screen fixtures for the widget tests: a frame with a sample background, a listener that counts,
// pixel reads of the composited picture and PNG artifacts for people to look at.

#include <cstdint>
#include <string>
#include <vector>

#include "gui/kit.h"
#include "skin/pixel_image.h"

namespace widgettest {

// Counts valueChanged calls and keeps the last value.
struct CountingListener : CControlListener {
    int32_t calls = 0;
    float lastValue = 0.0f;
    void valueChanged(CControl* control) override {
        ++calls;
        lastValue = control->getValue();
    }
};

// A gradient panel in the look of the skin: dark blue-grey with a lighter band, opaque.
PixelImage sampleBackground(int32_t width, int32_t height);

// An off-screen frame whose background is the image (when given) and that holds one container at
// (0, 0) of the frame's size for the views under test.
struct OffscreenFrame {
    explicit OffscreenFrame(int32_t width, int32_t height, const PixelImage* background = nullptr);
    ~OffscreenFrame();
    OffscreenFrame(const OffscreenFrame&) = delete;
    OffscreenFrame& operator=(const OffscreenFrame&) = delete;

    // Adds the view to the container.
    void add(CView* view) { container->addView(view); }
    // Redraws what is dirty and returns the composited picture.
    const PixelImage& paint();
    uint32_t pixel(int32_t x, int32_t y);

    CFrame* frame;
    CViewContainer* container;
};

// Writes the image as <build folder>/artifacts/widgets/<name>.png. False on failure.
bool writeArtifact(const std::string& name, const PixelImage& image);

// A film strip of `frames` square frames of width w; frame f is filled with red f, green 255 - f, blue w.
PixelImage makeStrip(int32_t w, int32_t frames);

}  // namespace widgettest
