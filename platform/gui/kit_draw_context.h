#pragma once
// Drawing into the frame's back buffer (or any PixelImage): fills, frames, source-over blits and text.
// Every operation takes coordinates in the context's local space (the parent coordinates of the view
// being drawn); the context adds its offset and clips to its clip rectangle and to the target image, so
// nothing is ever written outside the image. Empty and inverted rectangles draw nothing.
//
// Colours are blended source-over by their alpha; an alpha of 255 replaces.
//
// Thread: editor.

#include <cstdint>

#include "gui/kit_types.h"

struct PixelImage;
class CFrame;

class CDrawContext {
public:
    // Draws into target (not owned), whose pixel (0, 0) is local (-offset.x, -offset.y). The clip starts as
    // the whole target. frame (may be null) is what getFrame answers.
    CDrawContext(CFrame* frame, PixelImage* target, CPoint offset = CPoint(0, 0));

    CFrame* getFrame() const { return frame; }
    PixelImage* getTarget() const { return target; }

    // ---- coordinate space and clip (used by containers; views normally leave them alone) ----
    // local + offset = target pixel.
    CPoint getOffset() const { return offset; }
    void setOffset(CPoint o) { offset = o; }
    // The clip in local coordinates.
    CRect getClipRect() const;
    // Sets the clip to rect (local coordinates) cut to the target image.
    void setClipRect(const CRect& rect);
    // The clip in target pixels.
    const CRect& getTargetClip() const { return clip; }
    void setTargetClip(const CRect& targetRect);

    // ---- state ----
    void setFillColor(CColor c) { fillColor = c; }
    CColor getFillColor() const { return fillColor; }
    void setFrameColor(CColor c) { frameColor = c; }
    CColor getFrameColor() const { return frameColor; }
    void setFontColor(CColor c) { fontColor = c; }
    CColor getFontColor() const { return fontColor; }
    // size and style are accepted for compatibility and ignored: the id picks the size.
    void setFont(CFontId font, int32_t size = 0, int32_t style = 0) { fontId = font; }
    CFontId getFont() const { return fontId; }

    // ---- drawing ----
    // kDrawFilled: columns left..right-1 and rows top..bottom-1 in the fill colour. kDrawStroked: the
    // outermost pixels of that area in the frame colour. kDrawFilledAndStroked: both.
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void fillRect(const CRect& rect) { drawRect(rect, kDrawFilled); }
    // A 1-pixel line in the frame colour from `from` to `to`, both ends included.
    void drawLine(CPoint from, CPoint to);
    // Text in the font colour inside rect, vertically centred, aligned as asked; what does not fit is cut
    // at rect's edges. opaque fills rect with the fill colour first. Printable ASCII is drawn with the kit
    // font; other bytes show a placeholder box.
    void drawString(const char* text, const CRect& rect, bool opaque = false, CHoriTxtAlign align = kCenterText);
    // The advance width of text in the current font, in pixels.
    int32_t getStringWidth(const char* text) const;
    // The current font's line height (ascent + descent) in pixels.
    int32_t getFontHeight() const;

    // Blends a block of straight-alpha pixels 0xAARRGGBB (srcWidth x srcHeight, rows from the top) source-
    // over: destRect's size is taken from sourceOffset in the source, clipped to the source, the clip and
    // the target. The primitive under CBitmap::draw.
    void blendPixels(const uint32_t* source, int32_t srcWidth, int32_t srcHeight, const CRect& destRect,
                     CPoint sourceOffset);

private:
    CFrame* frame;
    PixelImage* target;
    CPoint offset;
    CRect clip;  // target pixels, always inside the target
    CColor fillColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kWhiteCColor;
    CFontId fontId = kNormalFont;
};

// Source-over of one straight-alpha pixel (0xAARRGGBB) onto another; the result is straight alpha.
uint32_t kitBlendPixel(uint32_t destination, uint32_t source);
