#pragma once
// Text in the skin's bitmap fonts for the widgets' faces. A missing font (a skin without the layer)
// measures 0 and draws nothing. Thread: editor.

#include <cstdint>

class GlyphSet;
struct PixelImage;

int32_t glyphTextWidth(const GlyphSet* font, const char* text);
// Draws text with the left edge of its first glyph cell at x and the glyphs' top row at y. dark: the
// glyphs darken the image toward black instead of laying their own colour over it.
void glyphDrawText(const GlyphSet* font, PixelImage& image, int32_t x, int32_t y, const char* text, bool dark);
