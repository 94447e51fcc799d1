#include "skin/pixel_image.h"

#include "gui/kit_bitmap.h"

CBitmap* bitmapFromImage(CFrame* frame, const PixelImage& image, CBitmap* bitmap) {
    if (!bitmap || bitmap->getWidth() != image.width || bitmap->getHeight() != image.height) {
        delete bitmap;
        bitmap = new CBitmap(frame, image.width, image.height);
    }
    // One block copy; an image whose pixel vector breaks the size invariant leaves the bitmap as it was.
    bitmap->uploadPixels(image.pixels.data(), image.pixels.size());
    return bitmap;
}
