#pragma once
// A kit bitmap: width x height pixels 0xAARRGGBB with straight alpha (the PixelImage layout), drawn by
// blending each pixel source-over by its own alpha.
//
// Ownership: starts with reference count 1; remember / forget count, the last forget deletes. A bitmap
// nothing else refers to may also be deleted directly (bitmapFromImage does).
//
// Thread: editor.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/kit_types.h"
#include "gui/kit_view.h"

class CDrawContext;
class CFrame;

class CBitmap : public CReferenceCounter {
public:
    // A transparent bitmap of the size (a size of 0 or below in either direction holds no pixels).
    // frame is the frame the bitmap is drawn in; it may be null (off-screen use) and is not referenced.
    CBitmap(CFrame* frame, int32_t width, int32_t height);
    ~CBitmap() override;

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    // False when the bitmap holds no pixels.
    bool isLoaded() const { return !pixels.empty(); }

    // Copies width x height pixels (width x 4 x height bytes, rows from the top) in one block. False,
    // with nothing copied, when count differs from width x height.
    bool uploadPixels(const uint32_t* source, size_t count);
    // The pixels, row by row; width x height words (none for an empty bitmap).
    const uint32_t* getPixels() const { return pixels.empty() ? nullptr : pixels.data(); }
    // Write access for code that fills the bitmap in place; the caller redraws what shows it.
    uint32_t* getPixelsForWriting() { return pixels.empty() ? nullptr : pixels.data(); }

    // Blends the area of destRect's size starting at sourceOffset in the bitmap onto destRect (in the
    // context's coordinates), clipped to the bitmap and to the context's clip. An empty or inverted
    // destRect draws nothing.
    virtual void draw(CDrawContext* context, const CRect& destRect, const CPoint& sourceOffset = CPoint(0, 0));

private:
    std::vector<uint32_t> pixels;
    int32_t width;
    int32_t height;
};
