#include "tools/content/image.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t hash(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float lattice(int x, int y, uint32_t seed, int period) {
    if (period > 0) {
        x = ((x % period) + period) % period;
        y = ((y % period) + period) % period;
    }
    return static_cast<float>(hash(x, y, seed) & 0xffffff) / 16777215.0f;
}

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// One horizontal then one vertical running-sum pass of width 2·radius + 1,
// with the edges clamped.
void box_pass(std::vector<float>& data, int width, int height, int radius, bool horizontal) {
    int length = horizontal ? width : height;
    int lines = horizontal ? height : width;
    std::vector<float> line(length);
    float scale = 1.0f / (2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        auto index = [&](int i) { return horizontal ? l * width + i : i * width + l; };
        for (int i = 0; i < length; ++i) line[i] = data[index(i)];
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, length - 1)];
        for (int i = 0; i < length; ++i) {
            data[index(i)] = sum * scale;
            sum += line[std::min(i + radius + 1, length - 1)] - line[std::max(i - radius, 0)];
        }
    }
}

template <typename Blend>
void blend_mask(Image& image, const Mask& mask, int x, int y, Blend blend) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(image.width, x + mask.width), y1 = std::min(image.height, y + mask.height);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            float a = mask.alpha[(py - y) * mask.width + (px - x)];
            if (a > 0) blend(image.pixels[py * image.width + px], a, py - y);
        }
}

}  // namespace

Image image_make(int width, int height, Rgb fill) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, fill);
    return image;
}

Mask mask_make(int width, int height) {
    Mask mask;
    mask.width = width;
    mask.height = height;
    mask.alpha.assign(static_cast<size_t>(width) * height, 0.0f);
    return mask;
}

Rgb& image_at(Image& image, int x, int y) { return image.pixels[static_cast<size_t>(y) * image.width + x]; }

Rgb rgb_mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

Rgb rgb_scale(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }

Rgb palette(float t, Rgb a, Rgb b, Rgb c, Rgb d) {
    constexpr float kTau = 6.28318531f;
    return {a.r + b.r * std::cos(kTau * (c.r * t + d.r)), a.g + b.g * std::cos(kTau * (c.g * t + d.g)),
            a.b + b.b * std::cos(kTau * (c.b * t + d.b))};
}

float value_noise(float x, float y, uint32_t seed, int period) {
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float fx = smooth(x - ix), fy = smooth(y - iy);
    float a = lattice(ix, iy, seed, period), b = lattice(ix + 1, iy, seed, period);
    float c = lattice(ix, iy + 1, seed, period), d = lattice(ix + 1, iy + 1, seed, period);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

float fractal_noise(float x, float y, uint32_t seed, int period) {
    float sum = 0, weight = 0.5f, total = 0;
    for (int octave = 0; octave < 4; ++octave) {
        sum += weight * value_noise(x, y, seed + octave, period);
        total += weight;
        x *= 2;
        y *= 2;
        if (period > 0) period *= 2;
        weight *= 0.5f;
    }
    return sum / total;
}

void mask_blur(Mask& mask, int radius) {
    if (radius < 1 || mask.width == 0 || mask.height == 0) return;
    for (int pass = 0; pass < 3; ++pass) {
        box_pass(mask.alpha, mask.width, mask.height, radius, true);
        box_pass(mask.alpha, mask.width, mask.height, radius, false);
    }
}

void image_paint(Image& image, const Mask& mask, int x, int y, Rgb colour, float opacity) {
    blend_mask(image, mask, x, y, [&](Rgb& p, float a, int) { p = rgb_mix(p, colour, std::min(a * opacity, 1.0f)); });
}

void image_add(Image& image, const Mask& mask, int x, int y, Rgb colour, float strength) {
    blend_mask(image, mask, x, y, [&](Rgb& p, float a, int) {
        p.r += colour.r * a * strength;
        p.g += colour.g * a * strength;
        p.b += colour.b * a * strength;
    });
}

void image_paint_shaded(Image& image, const Mask& mask, int x, int y, Rgb top, Rgb bottom) {
    float rows = static_cast<float>(std::max(mask.height - 1, 1));
    blend_mask(image, mask, x, y,
               [&](Rgb& p, float a, int row) { p = rgb_mix(p, rgb_mix(top, bottom, row / rows), std::min(a, 1.0f)); });
}

Mask mask_dilate(const Mask& mask, int radius) {
    // Separable max filter over a square: cheap, and fine for thick outlines.
    Mask out = mask;
    for (bool horizontal : {true, false}) {
        std::vector<float> in = out.alpha;
        int length = horizontal ? mask.width : mask.height;
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x) {
                int at = horizontal ? x : y;
                float m = 0;
                for (int d = std::max(0, at - radius); d <= std::min(length - 1, at + radius); ++d)
                    m = std::max(m, in[horizontal ? y * mask.width + d : d * mask.width + x]);
                out.alpha[y * mask.width + x] = m;
            }
    }
    return out;
}

Mask mask_pad(const Mask& mask, int pad) {
    Mask out = mask_make(mask.width + 2 * pad, mask.height + 2 * pad);
    for (int y = 0; y < mask.height; ++y)
        std::copy_n(&mask.alpha[y * mask.width], mask.width, &out.alpha[(y + pad) * out.width + pad]);
    return out;
}

std::vector<uint8_t> image_to_rgb8(const Image& image) {
    std::vector<uint8_t> out(image.pixels.size() * 3);
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        out[3 * i] = byte(image.pixels[i].r);
        out[3 * i + 1] = byte(image.pixels[i].g);
        out[3 * i + 2] = byte(image.pixels[i].b);
    }
    return out;
}

Image image_shrink(const Image& image, int width, int height) {
    Image out = image_make(width, height, {0, 0, 0});
    for (int y = 0; y < height; ++y) {
        int sy0 = y * image.height / height, sy1 = std::max(sy0 + 1, (y + 1) * image.height / height);
        for (int x = 0; x < width; ++x) {
            int sx0 = x * image.width / width, sx1 = std::max(sx0 + 1, (x + 1) * image.width / width);
            Rgb sum{0, 0, 0};
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx) {
                    const Rgb& p = image.pixels[sy * image.width + sx];
                    sum.r += p.r;
                    sum.g += p.g;
                    sum.b += p.b;
                }
            out.pixels[y * width + x] = rgb_scale(sum, 1.0f / ((sy1 - sy0) * (sx1 - sx0)));
        }
    }
    return out;
}
