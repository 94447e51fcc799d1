#pragma once
// The looks of the editor's own controls, rendered into pixel images without the view kit: the
// code-drawn knob, the bar colour a slider samples, the toggle's tinted spot, the effect-order strip
// and the compact menu's label. Rectangles are (left, top, right, bottom), right and bottom exclusive,
// in the coordinates of the image passed. Thread: editor.

#include <cstdint>
#include <string>
#include <vector>

#include "skin/pixel_image.h"

class GlyphSet;

// A float as an int after clamping into [lo, hi]; NaN gives lo.
int32_t clampToInt(float value, int32_t lo, int32_t hi);

// Pixel (x, y) of an image, 0 outside it or without an image.
uint32_t pixelAt(const PixelImage* image, int32_t x, int32_t y);
// A w x h copy of the image from (x, y); 0 where that lies outside (all 0 without an image).
PixelImage copyArea(const PixelImage* image, int32_t x, int32_t y, int32_t w, int32_t h);

// The colour a bar slider takes from the background under it: the left-quarter pixel of its lower
// quarter row blended toward the right-quarter pixel by that pixel's alpha; opaque. 0 without an image.
uint32_t sampleBarColor(const PixelImage* background, int32_t left, int32_t top, int32_t right, int32_t bottom);
// True when a sampled bar colour counts as dark (red + green + blue at most 255): the bar is then grey.
bool barColorIsDark(uint32_t barColor);

// The knob's well painted once into the background under a square view: a drop shadow, a black ring
// and the dark grey face.
void paintKnobWell(PixelImage& background, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The knob's pointer for value (0..1 over 270 degrees clockwise from the lower left) drawn into a face
// image of (w + 1) x (h + 1) pixels, after clearing the inner disc.
void paintKnobPointer(PixelImage& face, int32_t w, int32_t h, float value);

// Red, green and blue moved toward target by a / 255; opaque.
uint32_t tintPixel(uint32_t pixel, uint32_t target, uint32_t a);
// The toggle's on look: the background under the rectangle tinted green. The background itself is
// tinted blue there (the off look). Without a background the on look is tinted from black.
PixelImage makeToggleLook(PixelImage* background, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Cell pitch and cell width of the effect-order strip.
constexpr int32_t kPermutationCellPitch = 44;
constexpr int32_t kPermutationCellWidth = 33;
// The effect-order strip: one labelled cell per position, 44 pixels apart; the dragged position is
// light. names[order[p]] stands in cell p; a name index out of range shows nothing.
PixelImage renderPermutationStrip(const std::vector<uint8_t>& order, const std::vector<std::string>& names,
                                  const GlyphSet* font, int32_t height, int32_t dragPosition);

// The compact menu's face: transparent but for the label at (1, 1) and a near-black interior that only
// tints the glyphs' soft edges.
PixelImage renderMenuFace(int32_t width, int32_t height, const char* text, const GlyphSet* font, bool dark);
