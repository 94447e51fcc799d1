#pragma once
// The editor's pixel images are the kit's (gui/kit_pixel_image.h); this adds the step from an image to a
// kit bitmap.
//
// Thread: editor.

#include "gui/kit_pixel_image.h"

class CFrame;
class CBitmap;

// Turns an image into a kit bitmap for the frame. A bitmap of the same size from an earlier call is
// reused (the same object comes back with the new pixels); any other given bitmap is deleted and a new
// one made. The caller owns the result and passes it back next time.
CBitmap* bitmapFromImage(CFrame* frame, const PixelImage& image, CBitmap* bitmap);
