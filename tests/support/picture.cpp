/*
 * Names and loads PNG frames and measures how far two pictures differ. Both psnr overloads end in
 * psnr_of_error, which callers with their own error sums can use directly.
 */
#include "tests/support/picture.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace fs = std::filesystem;

fs::path frame_path(const fs::path& folder, long k) {
    // Frame 42 is frame_000042.png; a number over six digits just makes the name longer.
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06ld.png", k);
    return folder / name;
}

Picture png_read(const fs::path& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer from the format.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
}

double psnr_of_error(double squared, double values) {
    if (squared == 0)
        return std::numeric_limits<double>::infinity();
    // A summed error of 100 over 100 values is a mean of 1, giving about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 * values / squared);
}

// Walks a's length, so b must be at least as long.
double psnr(std::span<const uint8_t> a, std::span<const uint8_t> b, int channels) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (channels == 4 && i % 4 == 3)
            continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    return psnr_of_error(sum, double(count));
}

double psnr(const Picture& a, const Picture& b) {
    return psnr(a.rgb, b.rgb);
}

double mean_difference(const Picture& a, const Picture& b) {
    // Also keeps the division below away from zero.
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}
