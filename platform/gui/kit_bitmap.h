#pragma once
// A kit bitmap: width x height pixels 0xAARRGGBB with straight alpha (the PixelImage layout), drawn by
// blending each pixel source-over by its own alpha.
//
// Ownership: starts with reference count 1; remember / forget count, the last forget deletes. A bitmap
// nothing else refers to may also be deleted directly (bitmapFromImage does).
//
// A bitmap may show pixels that it shares with others (the skin's backgrounds and film strips, shared by
// every editor of the process): it keeps them alive and never changes them; writing to it first gives it
// a copy of its own.
//
// Thread: editor.

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // A bitmap showing shared pixels (width x height words, or none); nothing changes them while it lives.
    CBitmap(CFrame* frame, std::shared_ptr<const std::vector<uint32_t>> sharedPixels, int32_t width, int32_t height);
    ~CBitmap() override;

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    // False when the bitmap holds no pixels.
    bool isLoaded() const { return getPixels() != nullptr; }

    // Copies width x height pixels (width x 4 x height bytes, rows from the top) in one block. False,
    // with nothing copied, when count differs from width x height.
    bool uploadPixels(const uint32_t* source, size_t count);
    // The pixels, row by row; width x height words (none for an empty bitmap).
    const uint32_t* getPixels() const;
    // Write access for code that fills the bitmap in place; the caller redraws what shows it.
    uint32_t* getPixelsForWriting();
    // Whether the bitmap shows pixels shared with others.
    bool isShared() const { return shared != nullptr; }

    // Blends the area of destRect's size starting at sourceOffset in the bitmap onto destRect (in the
    // context's coordinates), clipped to the bitmap and to the context's clip. An empty or inverted
    // destRect draws nothing.
    virtual void draw(CDrawContext* context, const CRect& destRect, const CPoint& sourceOffset = CPoint(0, 0));

protected:
    // A bitmap of the size that holds no pixels: for a subclass whose draw shows pixels kept elsewhere.
    struct WithoutPixels {};
    CBitmap(CFrame* frame, int32_t width, int32_t height, WithoutPixels);

private:
    // Gives a bitmap that shares its pixels a copy of its own.
    void unshare();

    std::vector<uint32_t> pixels;
    std::shared_ptr<const std::vector<uint32_t>> shared;  // used instead of pixels when set
    int32_t width;
    int32_t height;
};
