// The picture decoder on arbitrary bytes, held in a block of exactly their
// size so that any read past the end is caught.
#include <cstdlib>
#include <cstring>

#include "platform/picture_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    std::memcpy(copy, data, size);
    uint8_t* pixels;
    int32_t width, height;
    if (picture_codec_decode(copy, size, &pixels, &width, &height)) {
        // Touch the last pixel: the block must be as large as the size says.
        volatile uint8_t last = pixels[static_cast<size_t>(width) * height * 4 - 1];
        (void)last;
        std::free(pixels);
    }
    std::free(copy);
    return 0;
}
