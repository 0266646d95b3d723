// Everything the show loads, made in memory: the part of the generator that
// the program, its tests and the benchmark share.
#pragma once
#include <vector>

#include "tools/content/preview.h"
#include "tools/content/synth.h"
#include "tools/rarwrite/rarwrite.h"

struct Content {
    // In archive order: the order in which the show looks them up, the soundtrack last.
    std::vector<RarWriteEntry> entries;
    Bus mix;                                     // the soundtrack before encoding
    std::vector<Thumbnail> pictures, textures;  // decoded back from their JPEGs, when asked for
};

// Renders the soundtrack on a second thread while the pictures and meshes are made.
// False, with the reason on stderr, when a font, an encoder or a writer fails.
bool content_make(Content& content, const Fonts& fonts, bool thumbnails);

// Solid, encrypted with `password`, the 2.0 method block by block where it is smaller.
RarWriteOptions content_archive_options(const char* password);

// The JPEG of a picture at the show's quality; empty on failure.
std::vector<uint8_t> content_jpeg(const Image& image);
