/*
 * Software drawing for CDrawContext: each call adds the offset to turn local coordinates into
 * target pixels, cuts the result to the clip, and writes pixels either directly or through
 * kitBlendPixel. Rectangles are cut once in toTarget and then filled by fillTarget, while lines
 * and glyphs test each pixel against the clip. The constructor and setTargetClip keep the clip
 * inside the target, and every drawing method returns early on an empty clip. A target whose pixel
 * vector does not match width × height never gets a clip, so nothing is drawn into it.
 */
#include "gui/kit_draw_context.h"

#include <cstddef>

#include <algorithm>
#include <cstdlib>

#include "gui/kit_font.h"
#include "gui/kit_pixel_image.h"

// Opaque sources replace and transparent ones leave the destination alone, so both skip the
// arithmetic.
uint32_t kitBlendPixel(uint32_t dst, uint32_t src) {
    const uint32_t sa = src >> 24;
    if (sa == 255)
        return src;
    if (sa == 0)
        return dst;
    const uint32_t da = dst >> 24;
    if (da == 255) {
        // Opaque ground, the common case: plain interpolation, result opaque.
        const uint32_t inv = 255 - sa;
        uint32_t out = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t s = (src >> shift) & 0xff;
            const uint32_t d = (dst >> shift) & 0xff;
            // Rounded interpolation. For example, 0x80FF0000 over opaque black gives red (255·128
            // + 0·127 + 127) / 255 = 128, so the result is 0xFF800000.
            const uint32_t c = (s * sa + d * inv + 127) / 255;
            out |= c << shift;
        }
        return out;
    }
    // General straight-alpha source-over: outA = sa + da (1 - sa); outC = (sC sa + dC da (1 - sa)) / outA.
    const uint32_t dWeight = (da * (255 - sa) + 127) / 255;  // da (1 - sa), 0..255
    const uint32_t outA = sa + dWeight;
    uint32_t out = outA << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xff;
        const uint32_t d = (dst >> shift) & 0xff;
        const uint32_t c = (s * sa + d * dWeight + outA / 2) / outA;
        out |= std::min<uint32_t>(c, 255) << shift;
    }
    return out;
}

// The clip is set only for a well-formed target; otherwise it stays default-constructed, the same
// value toTarget returns when there is nothing to draw.
CDrawContext::CDrawContext(CFrame* f, PixelImage* t, CPoint o) : frame(f), target(t), offset(o) {
    if (target && target->width > 0 && target->height > 0 &&
        target->pixels.size() == static_cast<size_t>(target->width) * static_cast<size_t>(target->height))
        clip = CRect(0, 0, target->width, target->height);
}

// This undoes the offset. With offset (10, 20), a target clip of (10, 20, 110, 70) reads back as
// local (0, 0, 100, 50).
CRect CDrawContext::getClipRect() const {
    CRect r = clip;
    return r.offset(-offset.x, -offset.y);
}

void CDrawContext::setClipRect(const CRect& rect) {
    CRect r = rect;
    setTargetClip(r.offset(offset.x, offset.y));
}

// The whole-image rectangle is recomputed on each call, so a requested clip can never reach
// outside the image.
void CDrawContext::setTargetClip(const CRect& targetRect) {
    CRect whole;
    if (target && target->width > 0 && target->height > 0 &&
        target->pixels.size() == static_cast<size_t>(target->width) * static_cast<size_t>(target->height))
        whole = CRect(0, 0, target->width, target->height);
    clip = targetRect.intersection(whole);
}

namespace {
// The part of a local rectangle that may be written, in target pixels.
CRect toTarget(const CRect& r, CPoint offset, const CRect& clip) {
    // For example, r (0, 0, 50, 10) with offset (100, 5) and clip (120, 0, 200, 200) gives (120,
    // 5, 150, 15).
    if (r.isEmpty())
        return CRect();
    // 64-bit: rectangles far out (10000, 10000, ...) plus offsets must not overflow.
    const int64_t l = static_cast<int64_t>(r.left) + offset.x, t = static_cast<int64_t>(r.top) + offset.y;
    const int64_t rr = static_cast<int64_t>(r.right) + offset.x, b = static_cast<int64_t>(r.bottom) + offset.y;
    const int64_t cl = std::max<int64_t>(l, clip.left), ct = std::max<int64_t>(t, clip.top);
    const int64_t cr = std::min<int64_t>(rr, clip.right), cb = std::min<int64_t>(b, clip.bottom);
    if (cr <= cl || cb <= ct)
        return CRect();
    return CRect(static_cast<int32_t>(cl), static_cast<int32_t>(ct), static_cast<int32_t>(cr), static_cast<int32_t>(cb));
}

// area must already lie inside the image, which callers ensure by passing toTarget results,
// because rows and columns are indexed unchecked.
void fillTarget(PixelImage& image, const CRect& area, CColor color) {
    const uint32_t pixel = color.toPixel();
    const bool replace = color.alpha == 255;
    if (color.alpha == 0)
        return;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
        for (int32_t x = area.left; x < area.right; ++x)
            row[x] = replace ? pixel : kitBlendPixel(row[x], pixel);
    }
}
}  // namespace

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    if (!target || rect.isEmpty() || clip.isEmpty())
        return;
    if (style == kDrawFilled || style == kDrawFilledAndStroked)
        fillTarget(*target, toTarget(rect, offset, clip), fillColor);
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        // The top and bottom rows span the full width, and the side columns leave out the corner
        // rows, so no pixel is blended twice. For rect (0, 0, 4, 3), the sides cover only row 1.
        // For a height of 2, the sides are empty.
        const CRect edges[4] = {
            CRect(rect.left, rect.top, rect.right, rect.top + 1),
            CRect(rect.left, rect.bottom - 1, rect.right, rect.bottom),
            CRect(rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1),
            CRect(rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1),
        };
        for (const CRect& e : edges) {
            // A one-pixel-high rectangle has no separate bottom edge.
            if (&e == &edges[1] && rect.getHeight() == 1)
                continue;
            if (&e == &edges[3] && rect.getWidth() == 1)
                continue;
            fillTarget(*target, toTarget(e, offset, clip), frameColor);
        }
    }
}

// steps = max(dx, |dy|) + 1 covers both ends. For example, (0, 0) to (3, 1) gives dx 3, dy −1 and
// err 2, and plots (0, 0), (1, 0), (2, 1) and (3, 1).
void CDrawContext::drawLine(CPoint from, CPoint to) {
    if (!target || clip.isEmpty())
        return;
    // Bresenham over 64-bit deltas; each pixel is clipped.
    int64_t x0 = from.x, y0 = from.y;
    const int64_t x1 = to.x, y1 = to.y;
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    const uint32_t pixel = frameColor.toPixel();
    // Lines longer than the target are limited to what can land on it.
    int64_t steps = std::max(dx, -dy) + 1;
    for (int64_t i = 0; i < steps; ++i) {
        const int64_t px = x0 + offset.x, py = y0 + offset.y;
        // The test is done in 64 bits, so far-off points are dropped before they can index the
        // pixels.
        if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom) {
            uint32_t& d = target->pixels[static_cast<size_t>(py) * static_cast<size_t>(target->width) +
                                         static_cast<size_t>(px)];
            // Every pixel is blended, and kitBlendPixel replaces directly when the frame colour is
            // opaque.
            d = kitBlendPixel(d, pixel);
        }
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

int32_t CDrawContext::getStringWidth(const char* text) const { return kitTextWidth(fontId, text); }

int32_t CDrawContext::getFontHeight() const {
    const KitFontFace& face = kitFontFace(fontId);
    return face.ascent + face.descent;
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, CHoriTxtAlign align) {
    if (!target || rect.isEmpty() || clip.isEmpty())
        return;
    if (opaque)
        fillTarget(*target, toTarget(rect, offset, clip), fillColor);
    if (!text || !*text)
        return;
    const KitFontFace& face = kitFontFace(fontId);
    const int32_t width = kitTextWidth(fontId, text);
    int64_t x = rect.left;
    // For example, a rect 100 wide with text 40 wide starts 30 in from the left. Text wider than
    // the rect starts left of it and is cut by textClip.
    if (align == kCenterText)
        x = rect.left + (static_cast<int64_t>(rect.getWidth()) - width) / 2;
    else if (align == kRightText)
        x = static_cast<int64_t>(rect.right) - width;
    const int64_t lineHeight = face.ascent + face.descent;
    // For example, top 0, height 20, ascent 10 and descent 4 give a line height of 14 and a
    // baseline of 0 + 3 + 10 = 13.
    const int64_t baseline = rect.top + (static_cast<int64_t>(rect.getHeight()) - lineHeight) / 2 + face.ascent;
    // Glyphs are clipped to rect itself, cut to the clip, so overhanging text is cut at rect's
    // edges.
    const CRect textClip = toTarget(rect, offset, clip);
    if (textClip.isEmpty())
        return;
    kitDrawText(*target, textClip, x + offset.x, baseline + offset.y, text, fontColor, fontId);
}

void CDrawContext::blendPixels(const uint32_t* source, int32_t srcWidth, int32_t srcHeight, const CRect& destRect,
                               CPoint sourceOffset) {
    if (!target || !source || srcWidth <= 0 || srcHeight <= 0 || destRect.isEmpty() || clip.isEmpty())
        return;
    // The destination rectangle limited to the source's extent: dest (x, y) reads source
    // (x - destRect.left + sourceOffset.x, ...), which must lie in [0, srcWidth) x [0, srcHeight).
    const int64_t srcLeftInDest = static_cast<int64_t>(destRect.left) - sourceOffset.x;
    const int64_t srcTopInDest = static_cast<int64_t>(destRect.top) - sourceOffset.y;
    const int64_t l = std::max<int64_t>(destRect.left, srcLeftInDest);
    const int64_t t = std::max<int64_t>(destRect.top, srcTopInDest);
    const int64_t r = std::min<int64_t>(destRect.right, srcLeftInDest + srcWidth);
    const int64_t b = std::min<int64_t>(destRect.bottom, srcTopInDest + srcHeight);
    if (r <= l || b <= t)
        return;
    // Into target pixels, clipped.
    const int64_t tl = std::max<int64_t>(l + offset.x, clip.left), tt = std::max<int64_t>(t + offset.y, clip.top);
    const int64_t tr = std::min<int64_t>(r + offset.x, clip.right), tb = std::min<int64_t>(b + offset.y, clip.bottom);
    if (tr <= tl || tb <= tt)
        return;
    for (int64_t ty = tt; ty < tb; ++ty) {
        // Each target row maps back through the offset to a source row, which the limits above
        // keep within 0..srcHeight−1.
        const int64_t sy = ty - offset.y - srcTopInDest;
        const uint32_t* srcRow = source + sy * srcWidth;
        uint32_t* dstRow = target->pixels.data() + ty * static_cast<int64_t>(target->width);
        for (int64_t tx = tl; tx < tr; ++tx) {
            const uint32_t src = srcRow[tx - offset.x - srcLeftInDest];
            // Opaque and fully transparent pixels, the common ones, need no arithmetic.
            const uint32_t alpha = src >> 24;
            if (alpha == 255)
                dstRow[tx] = src;
            else if (alpha != 0)
                dstRow[tx] = kitBlendPixel(dstRow[tx], src);
        }
    }
}
