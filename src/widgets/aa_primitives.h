#pragma once
// Anti-aliased painting into pixel images, used for the code-drawn knob. Points are float pairs and
// pixel (x, y) is the grid point itself (no half-pixel offset). Pixels outside the image are neither
// read nor written. Thread: editor.

#include <cstdint>

struct PixelImage;

// A disc: inside the radius the pixel takes the colour whole (alpha included); within one more pixel
// red, green and blue blend toward the colour by the coverage and alpha becomes 255.
void fillDiscAA(PixelImage& image, float cx, float cy, float radius, uint32_t colour);

// A capsule that only darkens what is there: inside the inner radius to 165/256, between the inner and
// outer radius fading out; radii run linearly from the near end to the far end. Alpha is kept.
void shadeCapsuleAA(PixelImage& image, float nearX, float nearY, float farX, float farY, float innerNear,
                    float outerNear, float innerFar, float outerFar);

// A line whose half-width runs from startRadius to endRadius. A line whose ends coincide draws nothing.
void drawLineAA(PixelImage& image, float x0, float y0, float startRadius, float x1, float y1, float endRadius,
                uint32_t colour);

// The pixel word of an opaque colour.
constexpr uint32_t opaquePixel(uint32_t red, uint32_t green, uint32_t blue) {
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}
