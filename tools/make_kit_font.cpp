// Makes platform/gui/kit_font_table.cpp: the view kit's font, DejaVu Sans (Debian's fonts-dejavu-core)
// rasterised through FreeType into 8-bit coverage bitmaps of the printable ASCII characters, in the sizes
// of the kit's font ids. The module compiles the table and links no font library.
//
// Usage: make_kit_font <output .cpp> [font file]

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
const char* const kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Pixel sizes of kNormalFont, kNormalFontSmall and kNormalFontBig.
const int kSizes[3] = {10, 9, 13};
constexpr int kFirst = 32;
constexpr int kCount = 95;

struct Glyph {
    int advance = 0, left = 0, top = 0, width = 0, height = 0;
    std::vector<unsigned char> coverage;
};

struct Face {
    int pixelSize = 0, ascent = 0, descent = 0;
    std::vector<Glyph> glyphs;
};

bool rasterise(FT_Face face, int pixelSize, Face& out) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)))
        return false;
    out.pixelSize = pixelSize;
    for (int c = kFirst; c < kFirst + kCount; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
            return false;
        const FT_GlyphSlot slot = face->glyph;
        Glyph g;
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.height = static_cast<int>(slot->bitmap.rows);
        if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && g.width * g.height > 0)
            return false;
        for (int y = 0; y < g.height; ++y) {
            const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
            g.coverage.insert(g.coverage.end(), row, row + g.width);
        }
        out.glyphs.push_back(g);
    }
    // Ascent from the letters and digits, descent from the letters that reach below the baseline: text is
    // centred on these, which keeps it readable in fields barely taller than the capitals.
    for (int c = kFirst; c < kFirst + kCount; ++c) {
        const Glyph& g = out.glyphs[static_cast<size_t>(c - kFirst)];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.ascent = std::max(out.ascent, g.top);
            out.descent = std::max(out.descent, g.height - g.top);
        }
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_kit_font <output .cpp> [font file]\n");
        return 2;
    }
    const char* fontPath = argc > 2 ? argv[2] : kDefaultFont;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        std::fprintf(stderr, "make_kit_font: FreeType does not start\n");
        return 1;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontPath, 0, &face)) {
        std::fprintf(stderr, "make_kit_font: cannot open %s\n", fontPath);
        FT_Done_FreeType(library);
        return 1;
    }
    std::vector<Face> faces(3);
    for (int i = 0; i < 3; ++i) {
        if (!rasterise(face, kSizes[i], faces[static_cast<size_t>(i)])) {
            std::fprintf(stderr, "make_kit_font: cannot rasterise size %d\n", kSizes[i]);
            FT_Done_Face(face);
            FT_Done_FreeType(library);
            return 1;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "make_kit_font: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(f, "// Made by tools/make_kit_font from DejaVu Sans (fonts-dejavu-core); do not edit.\n");
    std::fprintf(f, "// DejaVu fonts: Bitstream Vera license with DejaVu changes in the public domain.\n");
    std::fprintf(f, "#include \"gui/kit_font.h\"\n\nnamespace {\n");
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& fc = faces[i];
        std::fprintf(f, "\n// %d pixels\nconst uint8_t kCoverage%zu[] = {", fc.pixelSize, i);
        size_t n = 0;
        for (const Glyph& g : fc.glyphs) {
            for (unsigned char v : g.coverage) {
                std::fprintf(f, "%s%u,", n % 24 == 0 ? "\n    " : " ", v);
                ++n;
            }
        }
        if (n == 0)
            std::fprintf(f, "0");
        std::fprintf(f, "\n};\n\nconst KitGlyph kGlyphs%zu[kKitFontGlyphCount] = {\n", i);
        uint32_t offset = 0;
        for (size_t c = 0; c < fc.glyphs.size(); ++c) {
            const Glyph& g = fc.glyphs[c];
            const int ch = kFirst + static_cast<int>(c);
            std::fprintf(f, "    {%d, %d, %d, %d, %d, %u},  // %s%c%s\n", g.advance, g.left, g.top, g.width, g.height,
                         offset, ch == '\\' ? "backslash" : "'", ch == '\\' ? ' ' : static_cast<char>(ch),
                         ch == '\\' ? "" : "'");
            offset += static_cast<uint32_t>(g.coverage.size());
        }
        std::fprintf(f, "};\n");
    }
    std::fprintf(f, "}  // namespace\n\nconst KitFontFace kKitFontFaces[kKitFontFaceCount] = {\n");
    for (size_t i = 0; i < faces.size(); ++i)
        std::fprintf(f, "    {%d, %d, %d, kGlyphs%zu, kCoverage%zu},\n", faces[i].pixelSize, faces[i].ascent,
                     faces[i].descent, i, i);
    std::fprintf(f, "};\n");
    const bool ok = std::fclose(f) == 0;
    return ok ? 0 : 1;
}
