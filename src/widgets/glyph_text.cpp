#include "widgets/glyph_text.h"

#include "skin/glyph_set.h"

int32_t glyphTextWidth(const GlyphSet* font, const char* text) {
    return font != nullptr && text != nullptr ? font->textWidth(text) : 0;
}

void glyphDrawText(const GlyphSet* font, PixelImage& image, int32_t x, int32_t y, const char* text, bool dark) {
    if (font != nullptr && text != nullptr) font->drawText(image, x, y, text, dark);
}
