/*
 * Turns a line of UTF-8 into an alpha mask by running one layout routine twice: text_mask measures
 * the width, makes a mask to fit, then draws into it. text_fit runs only the measuring pass, at
 * falling sizes. The pixel size is state on the FreeType face, so both set it before calling
 * layout and leave it changed afterwards.
 */
#include "tools/content/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace {

std::vector<uint32_t> decode_utf8(const char* text) {
    std::vector<uint32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        uint32_t c = *s;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        // Keeps the payload bits of the lead byte. For C3 A9, extra is 1 and C3 leaves 3; the next
        // byte adds 0x29, giving 0xE9.
        c &= extra ? (0x3f >> extra) : 0x7f;
        ++s;
        // Stopping at the first byte that is not a continuation keeps a cut-off sequence from
        // running past the terminating zero.
        for (int i = 0; i < extra && (*s & 0xc0) == 0x80; ++i, ++s) c = (c << 6) | (*s & 0x3f);
        out.push_back(c);
    }
    return out;
}

// Lays the line out; with `mask` null it only measures. Returns the advance width.
int layout(Font* font, const std::vector<uint32_t>& text, int tracking, Mask* mask, int origin_x, int baseline) {
    FT_Face face = font->face;
    int pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        FT_UInt glyph = FT_Get_Char_Index(face, text[i]);
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            // FreeType counts in 1/64 pixel here, so the shift gives whole pixels.
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) pen += kern.x >> 6;
        }
        previous = glyph;
        if (FT_Load_Glyph(face, glyph, mask ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        if (mask) {
            const FT_Bitmap& bitmap = slot->bitmap;
            int left = origin_x + pen + slot->bitmap_left, top = baseline - slot->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    int x = left + static_cast<int>(col), y = top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= mask->width || y >= mask->height) continue;
                    float a = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                    float& dst = mask->alpha[y * mask->width + x];
                    // The larger value wins, so overlapping glyphs cannot push the alpha above 1.
                    dst = std::max(dst, a);
                }
        }
        pen += static_cast<int>(slot->advance.x >> 6);
        if (i + 1 < text.size()) pen += tracking;
    }
    return pen;
}

}  // namespace

Font* font_open(const char* file_name) {
    auto* font = new Font;
    std::string path = std::string(TUSSE_FONT_DIR) + "/" + file_name;
    if (FT_Init_FreeType(&font->library) != 0) {
        delete font;
        return nullptr;
    }
    if (FT_New_Face(font->library, path.c_str(), 0, &font->face) != 0) {
        FT_Done_FreeType(font->library);
        delete font;
        return nullptr;
    }
    return font;
}

void font_close(Font* font) {
    if (!font) return;
    // The face belongs to the library, so it has to go first.
    FT_Done_Face(font->face);
    FT_Done_FreeType(font->library);
    delete font;
}

Mask text_mask(Font* font, const char* utf8, int pixel_size, int tracking) {
    FT_Set_Pixel_Sizes(font->face, 0, pixel_size);
    std::vector<uint32_t> text = decode_utf8(utf8);
    int width = layout(font, text, tracking, nullptr, 0, 0);
    int ascender = static_cast<int>(font->face->size->metrics.ascender >> 6);
    // FreeType's descender is negative below the baseline; negated, it adds to the mask's height.
    int descender = static_cast<int>(-font->face->size->metrics.descender >> 6);
    // A few pixels either side: glyphs may reach past their advance.
    constexpr int kMargin = 4;
    Mask mask = mask_make(width + 2 * kMargin, ascender + descender);
    layout(font, text, tracking, &mask, kMargin, ascender);
    return mask;
}

// Tries sizes downwards from max_size, so the first that fits is the largest. At 6 it gives up and
// returns 6, even if the text is still too wide.
int text_fit(Font* font, const char* utf8, int width, int max_size, int tracking) {
    std::vector<uint32_t> text = decode_utf8(utf8);
    int size = max_size;
    for (; size > 6; --size) {
        FT_Set_Pixel_Sizes(font->face, 0, size);
        if (layout(font, text, tracking, nullptr, 0, 0) <= width) break;
    }
    return size;
}
