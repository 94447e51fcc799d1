#include "widgets/glyph_text.h"

// The skin's bitmap fonts are not part of this tree yet: until they are, every font measures 0 and
// draws nothing, as a missing font does.

int32_t glyphTextWidth(const GlyphSet* font, const char* text) {
    (void)font;
    (void)text;
    return 0;
}

void glyphDrawText(const GlyphSet* font, PixelImage& image, int32_t x, int32_t y, const char* text, bool dark) {
    (void)font;
    (void)image;
    (void)x;
    (void)y;
    (void)text;
    (void)dark;
}
