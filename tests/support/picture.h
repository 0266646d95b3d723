// Pictures the tests read back and compare: the capture program's frames,
// as RGB bytes, top row first.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first

    int at(int x, int y, int channel) const { return rgb[(size_t(y) * width + x) * 3 + channel]; }
    uint8_t& at(int x, int y, int channel) { return rgb[(size_t(y) * width + x) * 3 + channel]; }
};

// The capture program's k-th frame in `folder`.
std::filesystem::path frame_path(const std::filesystem::path& folder, long k);

// A PNG file as RGB; empty (0 x 0) when it cannot be read.
Picture png_read(const std::filesystem::path& path);

// Peak signal to noise in dB of `squared` summed errors over `values` samples;
// infinite when nothing differs.
double psnr_of_error(double squared, double values);

// Over every byte of two pictures of one size; with `channels` 4 the bytes
// are RGBA and the alpha bytes are left out.
double psnr(std::span<const uint8_t> a, std::span<const uint8_t> b, int channels = 3);
double psnr(const Picture& a, const Picture& b);

// Mean absolute difference of two pictures of one size, 0 to 255 (255 when
// their sizes differ or they are empty).
double mean_difference(const Picture& a, const Picture& b);
