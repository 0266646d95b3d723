// Float RGB pictures and the few drawing operations the content needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
    float r, g, b;
};

// Colours in [0, 1], rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
};

// One channel of coverage in [0, 1]: text, shapes, glows.
struct Mask {
    int width = 0, height = 0;
    std::vector<float> alpha;
};

Image image_make(int width, int height, Rgb fill);
Mask mask_make(int width, int height);
Rgb& image_at(Image& image, int x, int y);
// A picture whose every pixel is shader(x, y).
template <typename Shader>
Image image_draw(int width, int height, Shader shader) {
    Image image = image_make(width, height, {0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.pixels[static_cast<size_t>(y) * width + x] = shader(x, y);
    return image;
}

Rgb rgb_mix(Rgb a, Rgb b, float t);
Rgb rgb_scale(Rgb c, float s);
// A cosine palette: a + b·cos(2π(c·t + d)) per channel; smooth, endlessly colourful.
Rgb palette(float t, Rgb a, Rgb b, Rgb c, Rgb d);

// Smooth value noise in [0, 1], periodic with `period` cells when period > 0.
float value_noise(float x, float y, uint32_t seed, int period);
// Four octaves of value_noise.
float fractal_noise(float x, float y, uint32_t seed, int period);

// Box blur, three passes: close to a Gaussian of about `radius`.
void mask_blur(Mask& mask, int radius);
// Paints `colour` through the mask placed with its top-left corner at (x, y).
void image_paint(Image& image, const Mask& mask, int x, int y, Rgb colour, float opacity);
// Adds `colour` through the mask (glows).
void image_add(Image& image, const Mask& mask, int x, int y, Rgb colour, float strength);
// Fills the mask with a function of pixel centres: gradients inside lettering.
void image_paint_shaded(Image& image, const Mask& mask, int x, int y, Rgb top, Rgb bottom);
// Mask grown by `radius` pixels (outlines).
Mask mask_dilate(const Mask& mask, int radius);
// Adds `pad` empty pixels on every side, so glows and outlines have room.
Mask mask_pad(const Mask& mask, int pad);

// 8-bit RGB rows, rounded and clamped.
std::vector<uint8_t> image_to_rgb8(const Image& image);
// A smaller copy by area averaging (for the contact sheet), any factor.
Image image_shrink(const Image& image, int width, int height);
