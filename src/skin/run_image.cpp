/*
 * Encodes pictures as runs per row and draws them without holding pixels. encode makes two passes
 * over the area: one counts the runs so the vectors can be reserved exactly, the other fills them,
 * with rowStarts marking where each row's runs begin. decodeRow searches a row's runs for the
 * start column and fills pixels forward from there. decode and RunBitmap::draw both use it; draw
 * works in pieces of kDrawPiece pixels on the stack and hands each piece to the context's
 * blendPixels.
 */
#include "skin/run_image.h"

#include <algorithm>
#include <utility>

#include "gui/kit_draw_context.h"

namespace {

// The pixels a draw decodes at a time (a row is drawn in pieces of this width).
constexpr int32_t kDrawPiece = 512;

}  // namespace

RunImage::RunImage(const PixelImage& image) : width(image.width), height(image.height) {
    // A size that does not match the pixel count keeps that width and height but makes no runs: 10
    // x 10 with 99 pixels gives an empty 10 x 10 image.
    if (width > 0 && height > 0 &&
        image.pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height))
        encode(image, 0, 0);
}

RunImage::RunImage(const PixelImage& image, int32_t left, int32_t top, int32_t w, int32_t h) : width(w), height(h) {
    if (width > 0 && height > 0) encode(image, left, top);
}

void RunImage::encode(const PixelImage& image, int32_t left, int32_t top) {
    auto line = [&image, left, top](int32_t y) {
        // Row y of the area is row top + y of the whole image, offset by left columns.
        const size_t row = static_cast<size_t>(top + y) * static_cast<size_t>(image.width);
        return &image.pixels[row + static_cast<size_t>(left)];
    };
    // Counted first, so that the runs take no more memory than they need.
    size_t count = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = line(y);
        ++count;
        // A row's run count is 1 plus the number of neighbours that differ: A A B B B C gives 3.
        for (int32_t x = 1; x < width; ++x) count += row[x] != row[x - 1] ? 1u : 0u;
    }
    rowStarts.reserve(static_cast<size_t>(height) + 1);
    runs.reserve(count);
    for (int32_t y = 0; y < height; ++y) {
        rowStarts.push_back(static_cast<uint32_t>(runs.size()));
        const uint32_t* row = line(y);
        for (int32_t x = 1; x < width; ++x)
            if (row[x] != row[x - 1]) runs.push_back({row[x - 1], x});
        // Each run ends where the pixel changes, and the row's last run ends at width: A A B gives
        // {A, 2}, {B, 3}.
        runs.push_back({row[width - 1], width});
    }
    // The closing entry makes row y's runs the range rowStarts[y] to rowStarts[y + 1] for every
    // row, the last one included.
    rowStarts.push_back(static_cast<uint32_t>(runs.size()));
}

// Capacity matches size because both reserves were exact.
size_t RunImage::bytes() const { return rowStarts.capacity() * sizeof(uint32_t) + runs.capacity() * sizeof(Run); }

void RunImage::decodeRow(int32_t y, int32_t x0, int32_t x1, uint32_t* out) const {
    const Run* first = runs.data() + rowStarts[static_cast<size_t>(y)];
    const Run* last = runs.data() + rowStarts[static_cast<size_t>(y) + 1];
    // The run that holds x0: the first one ending after it.
    const Run* run = std::upper_bound(first, last, x0, [](int32_t x, const Run& r) { return x < r.end; });
    for (int32_t x = x0; x < x1; ++run) {
        const int32_t stop = std::min(run->end, x1);
        out = std::fill_n(out, stop - x, run->pixel);
        x = stop;
    }
}

PixelImage RunImage::decode() const {
    PixelImage image;
    decode(image);
    return image;
}

void RunImage::decode(PixelImage& image) const {
    image.channels = 0;
    if (isEmpty()) {
        image.width = 0;
        image.height = 0;
        image.pixels.clear();
        return;
    }
    image.width = width;
    image.height = height;
    // resize keeps the vector's memory when it is large enough.
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        decodeRow(y, 0, width, &image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width)]);
}

RunBitmap::RunBitmap(CFrame* frame, std::shared_ptr<const RunImage> shown)
    : CBitmap(frame, shown ? shown->getWidth() : 0, shown ? shown->getHeight() : 0, WithoutPixels{}),
      image(std::move(shown)) {}

void RunBitmap::draw(CDrawContext* context, const CRect& destRect, const CPoint& sourceOffset) {
    if (!context || !image || image->isEmpty()) return;
    // Destination (x, y) shows source (x + dx, y + dy); the area is what lies in the destination, the
    // clip and the image. Each piece is blended by the context as a bitmap's pixels are.
    const int64_t dx = static_cast<int64_t>(sourceOffset.x) - destRect.left;
    const int64_t dy = static_cast<int64_t>(sourceOffset.y) - destRect.top;
    const CRect clip = context->getClipRect();
    const int64_t left = std::max<int64_t>({destRect.left, clip.left, -dx});
    const int64_t top = std::max<int64_t>({destRect.top, clip.top, -dy});
    const int64_t right = std::min<int64_t>({destRect.right, clip.right, image->getWidth() - dx});
    const int64_t bottom = std::min<int64_t>({destRect.bottom, clip.bottom, image->getHeight() - dy});
    if (right <= left || bottom <= top) return;
    // 512 words on the stack; each piece covers part of one row and is blended as a 1-pixel-high
    // rectangle at its destination.
    uint32_t piece[kDrawPiece];
    for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; x += kDrawPiece) {
            const int64_t end = std::min<int64_t>(x + kDrawPiece, right);
            image->decodeRow(static_cast<int32_t>(y + dy), static_cast<int32_t>(x + dx), static_cast<int32_t>(end + dx),
                             piece);
            const CRect where(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(end),
                              static_cast<int32_t>(y + 1));
            context->blendPixels(piece, static_cast<int32_t>(end - x), 1, where, CPoint(0, 0));
        }
    }
}
