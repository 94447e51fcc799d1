/*
 * Keeps a bitmap's pixels either in its own vector or through a shared read-only vector, and uses
 * the shared one whenever it is set. getPixels reads whichever is active. getPixelsForWriting and
 * uploadPixels first stop sharing, so shared pixels are never written. draw passes the active
 * pixels and the bitmap's size to the context's blendPixels.
 */
#include "gui/kit_bitmap.h"

#include <cstddef>

#include <cstring>
#include <utility>

#include "gui/kit_draw_context.h"
#include "gui/kit_pixel_image.h"

CBitmap::CBitmap(CFrame*, int32_t w, int32_t h)
    : pixels(w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0u, 0u), width(w), height(h) {}

CBitmap::CBitmap(CFrame*, std::shared_ptr<const std::vector<uint32_t>> sharedPixels, int32_t w, int32_t h)
    : shared(std::move(sharedPixels)), width(w), height(h) {
    // A size of 0 or below in either direction expects no pixels: 3 x -1 gives 0, so a shared
    // vector is then kept only when it is empty.
    const size_t expected = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0u;
    // Pixels that do not fill the size are not shown: the bitmap is empty of that size instead.
    if (!shared || shared->size() != expected) {
        shared.reset();
        pixels.assign(expected, 0u);
    }
}

CBitmap::CBitmap(CFrame*, int32_t w, int32_t h, WithoutPixels) : width(w), height(h) {}

CBitmap::~CBitmap() = default;

const uint32_t* CBitmap::getPixels() const {
    const std::vector<uint32_t>& shown = shared ? *shared : pixels;
    return shown.empty() ? nullptr : shown.data();
}

uint32_t* CBitmap::getPixelsForWriting() {
    unshare();
    return pixels.empty() ? nullptr : pixels.data();
}

void CBitmap::unshare() {
    if (!shared)
        return;
    pixels = *shared;
    shared.reset();
}

bool CBitmap::uploadPixels(const uint32_t* source, size_t count) {
    // The count must match the pixels already held: a 4 x 2 bitmap takes exactly 8 words, shared
    // or not.
    const size_t expected = shared ? shared->size() : pixels.size();
    if (count != expected || (count && !source))
        return false;
    if (shared) {
        // No copy of the shared pixels is needed here, because the memcpy below overwrites every
        // word.
        shared.reset();
        pixels.resize(count);
    }
    if (count)
        std::memcpy(pixels.data(), source, count * sizeof(uint32_t));
    return true;
}

void CBitmap::draw(CDrawContext* context, const CRect& destRect, const CPoint& sourceOffset) {
    const uint32_t* shown = getPixels();
    // An empty bitmap, or a null context, draws nothing.
    if (!context || !shown)
        return;
    context->blendPixels(shown, width, height, destRect, sourceOffset);
}
