#pragma once
// The picture of one envelope for the envelope displays: five segments (attack, decay 1, decay 2,
// release 1, release 2) side by side, each as wide as its time's share, curved by its shape, over a
// zero line; segments of half a second or longer carry their time. Thread: editor.

#include <cstdint>

#include "skin/pixel_image.h"

class GlyphSet;
struct EnvelopeParams;

constexpr int32_t kEnvelopeDisplaySegments = 5;

// The fraction f (0..1] of a segment shaped by shape 0 "/", 1 "S", 2 "E", 3 "L" (others as 0).
float shapeEnvelopeFraction(int32_t shape, float f);

// The w x h picture of the envelope. Without a font the time labels are left out.
PixelImage renderEnvelopeImage(int32_t w, int32_t h, const EnvelopeParams& params, const GlyphSet* font);
