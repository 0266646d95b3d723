// Pictures and the textures made from them.
#pragma once
#include <cstdint>

// Pixels top row first, 4 bytes each: blue, green, red, spare. Free with free().
int picture_decode(const char* name, uint8_t** pixels, int32_t* width, int32_t* height);
// A mip-mapped texture, or -1 when the picture cannot be decoded.
int texture_load(const char* name, int repeat);
