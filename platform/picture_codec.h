// JPEG pictures in memory: decoded to upright 32-bit pixels, and made from them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures larger than this on either side are refused, which bounds the pixel
// block at 256 MiB whatever a file's header claims.
inline constexpr int32_t picture_max_side = 8192;

// Decodes a JPEG held in memory. On success *pixels is a malloc'ed block of
// width x height x 4 bytes, top row first, each pixel blue, green, red and a
// spare byte (255). The size is what a 96 dpi screen makes of the picture's
// physical size, which for a JPEG is its own pixel size. On failure (corrupt,
// truncated, too large) nothing is held, *pixels is null and the sizes are 0.
bool picture_codec_decode(const uint8_t* data, size_t size, uint8_t** pixels, int32_t* width, int32_t* height);

// Encodes pixels laid out as above (spare byte ignored) as a baseline JPEG of
// the given quality (1 to 100). False leaves `out` empty.
bool picture_codec_encode(const uint8_t* pixels, int32_t width, int32_t height, int quality,
                          std::vector<uint8_t>* out);

