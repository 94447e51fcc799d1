#include "gui/kit_bitmap.h"

#include <cstddef>

#include <cstring>

#include "gui/kit_draw_context.h"
#include "gui/kit_pixel_image.h"

CBitmap::CBitmap(CFrame*, int32_t w, int32_t h)
    : pixels(w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0u, 0u), width(w), height(h) {}

CBitmap::~CBitmap() = default;

bool CBitmap::uploadPixels(const uint32_t* source, size_t count) {
    if (count != pixels.size() || (count && !source))
        return false;
    if (count)
        std::memcpy(pixels.data(), source, count * sizeof(uint32_t));
    return true;
}

void CBitmap::draw(CDrawContext* context, const CRect& destRect, const CPoint& sourceOffset) {
    if (!context || pixels.empty())
        return;
    context->blendPixels(pixels.data(), width, height, destRect, sourceOffset);
}
