#pragma once
// The kit's pixel buffer, which the back buffer, bitmaps, fonts and every picture drawn for the kit use:
// 32-bit pixels 0xAARRGGBB with straight alpha, rows from the top. In memory a pixel's bytes are blue,
// green, red, alpha. Users index `pixels` directly and check coordinates against `width` and `height`
// themselves.
//
// Thread: editor.

#include <cstddef>
#include <cstdint>
#include <vector>

struct PixelImage {
    std::vector<uint32_t> pixels;  // width * height words, row by row
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;  // colour channels the pixels were decoded from; 0 for made images

    PixelImage() = default;
    // A transparent black image; a size of 0 (or below) in either direction gives no pixels.
    PixelImage(int32_t w, int32_t h)
        : pixels(w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0u, 0u),
          width(w),
          height(h) {}
};
