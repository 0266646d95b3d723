// The show's pictures and the meshes' textures, drawn from scratch.
#pragma once
#include "tools/content/image.h"

struct Font;

struct Fonts {
    Font* bold;
    Font* regular;
    Font* bold_oblique;
    Font* mono;
};

// Opens the four DejaVu faces; false (and nothing held) when one is missing.
bool fonts_open(Fonts& fonts);
void fonts_close(Fonts& fonts);

struct PictureRecipe {
    const char* name;
    Image (*draw)(const Fonts& fonts);
};

// The seven 640×480 pictures the show loads itself, in its loading order.
extern const PictureRecipe kPictures[7];
// The four 256×256 textures the materials name.
extern const PictureRecipe kTextures[4];
