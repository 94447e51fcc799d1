/*
 * Forwards text measuring and drawing to GlyphSet when its header exists at build time. Without
 * the header, or with a null font or text, the width is 0 and drawing does nothing.
 */
#include "widgets/glyph_text.h"

#if __has_include("skin/glyph_set.h")
#include "skin/glyph_set.h"
#define TAVRO_HAVE_GLYPH_SET 1
#endif

int32_t glyphTextWidth(const GlyphSet* font, const char* text) {
#ifdef TAVRO_HAVE_GLYPH_SET
    if (font != nullptr && text != nullptr) return font->textWidth(text);
#else
    (void)font;
    (void)text;
#endif
    return 0;
}

void glyphDrawText(const GlyphSet* font, PixelImage& image, int32_t x, int32_t y, const char* text, bool dark) {
#ifdef TAVRO_HAVE_GLYPH_SET
    if (font != nullptr && text != nullptr) font->drawText(image, x, y, text, dark);
#else
    (void)font;
    (void)image;
    (void)x;
    (void)y;
    (void)text;
    (void)dark;
#endif
}
