#pragma once
// Pictures kept as runs of equal pixels, row by row: the skin's container backgrounds are large areas of
// few colours, about twenty pixels to a run, so that the runs take a fraction of the pixels' memory. A
// bitmap draws straight from the runs, blending each pixel exactly as a bitmap of the same pixels would.
//
// Thread: a RunImage is made on one thread and read-only afterwards; any thread may read it. A RunBitmap
// is the editor thread's, like every bitmap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/kit_bitmap.h"
#include "skin/pixel_image.h"

class RunImage {
public:
    RunImage() = default;
    // The image's pixels as runs (no pixels, or a size that does not fit them, gives an empty image of
    // that size, which decodes to no pixels).
    explicit RunImage(const PixelImage& image);
    // The area of the image at left, top of the size, which must lie inside it.
    RunImage(const PixelImage& image, int32_t left, int32_t top, int32_t width, int32_t height);

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    bool isEmpty() const { return runs.empty(); }
    // What the runs take in memory.
    size_t bytes() const;

    // Writes the pixels x0 .. x1 - 1 of row y to out (x1 - x0 words); 0 <= x0 <= x1 <= width, 0 <= y < height.
    void decodeRow(int32_t y, int32_t x0, int32_t x1, uint32_t* out) const;
    // The whole image as pixels (none when the image is empty).
    PixelImage decode() const;
    // The same into image, whose pixel memory is reused where it is large enough.
    void decode(PixelImage& image) const;

private:
    struct Run {
        uint32_t pixel;
        int32_t end;  // the column after the run's last one
    };
    void encode(const PixelImage& image, int32_t left, int32_t top);

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rowStarts;  // height + 1 entries: the first run of each row, then the run count
    std::vector<Run> runs;
};

// A kit bitmap that shows a shared RunImage: it holds no pixels of its own (getPixels answers null) and
// draws the runs of the area asked for.
class RunBitmap : public CBitmap {
public:
    RunBitmap(CFrame* frame, std::shared_ptr<const RunImage> image);

    const RunImage* getImage() const { return image.get(); }
    void draw(CDrawContext* context, const CRect& destRect, const CPoint& sourceOffset = CPoint(0, 0)) override;

private:
    std::shared_ptr<const RunImage> image;
};
