// Lettering with FreeType and the DejaVu fonts.
#pragma once
#include "tools/content/image.h"

struct Font;

// The font file `file_name` in the DejaVu folder the build found; null when it cannot be read.
Font* font_open(const char* file_name);
void font_close(Font* font);

// One line of UTF-8 text at `pixel_size` (em height), `tracking` extra pixels between
// letters. The mask is the line's box: full advance width, ascender to descender.
Mask text_mask(Font* font, const char* utf8, int pixel_size, int tracking);
// The largest pixel size (up to `max_size`) at which the text is at most `width` wide.
int text_fit(Font* font, const char* utf8, int width, int max_size, int tracking);
