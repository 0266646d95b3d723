/*
 * Turns float images into PNG files and composes two overview pictures, a grid of captioned
 * thumbnails and a plot of a stereo mix. Both composers work out the full canvas size first and
 * then paint into it, so a change to a margin, row height or band has to be carried into the size
 * formula too. For the plot, each pixel column takes a slice of samples: its extremes become the
 * waveform, and a windowed block around its centre goes through the FFT and then a colour ramp.
 * Captions and axis text need an open mono font.
 */
#include "tools/content/preview.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "tools/content/pictures.h"
#include "tools/content/text.h"

namespace {

constexpr Rgb kBackground = {0.12f, 0.12f, 0.13f};
constexpr Rgb kLabel = {0.85f, 0.85f, 0.85f};

void label(Image& image, const Fonts& fonts, const std::string& text, int x, int y, Rgb colour) {
    Mask mask = text_mask(fonts.mono, text.c_str(), 13, 0);
    image_paint(image, mask, x, y, colour, 1.0f);
}

// Clips pixel by pixel against the destination, so a picture hanging over an edge is cut off
// instead of writing outside the image.
void blit(Image& into, const Image& from, int x, int y) {
    for (int row = 0; row < from.height; ++row)
        for (int col = 0; col < from.width; ++col) {
            int tx = x + col, ty = y + row;
            if (tx >= 0 && ty >= 0 && tx < into.width && ty < into.height)
                image_at(into, tx, ty) = from.pixels[row * from.width + col];
        }
}

// In-place radix-2 FFT; n is a power of two.
void fft(std::vector<std::complex<float>>& a) {
    size_t n = a.size();
    // Bit-reversal reordering: j counts in step with i but carries from the top bit down, so for n
    // = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j handles each pair once; a
    // second swap would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each pass joins pairs of finished half-length transforms into one of twice the length, which
    // takes 12 passes for 4096 points. The result is not scaled, so the caller has to divide.
    for (size_t length = 2; length <= n; length <<= 1) {
        float angle = -2.0f * 3.14159265f / length;
        std::complex<float> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            std::complex<float> w(1, 0);
            for (size_t k = 0; k < length / 2; ++k) {
                std::complex<float> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Black through blue, violet, red and orange to pale yellow: quiet to loud.
Rgb heat(float x) {
    static const Rgb stops[] = {{0, 0, 0},        {0.05f, 0.05f, 0.3f}, {0.45f, 0.05f, 0.55f},
                                {0.85f, 0.15f, 0.2f}, {1.0f, 0.6f, 0.1f},  {1.0f, 1.0f, 0.75f}};
    constexpr int kLast = static_cast<int>(std::size(stops)) - 1;
    float at = std::clamp(x, 0.0f, 1.0f) * kLast;
    // Holding i at the second-last stop keeps stops[i + 1] in range: x = 1 gives at = 5, i = 4 and
    // a fraction of 1, which is exactly the last colour. x = 0.5 gives at = 2.5, halfway between
    // stops 2 and 3.
    int i = std::min(static_cast<int>(at), kLast - 1);
    return rgb_mix(stops[i], stops[i + 1], at - i);
}

}  // namespace

bool png_save(const char* path, const Image& image) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> rgb = image_to_rgb8(image);
    bool ok = false;
    // libpng reports errors by jumping back here with a nonzero value, which skips the block and
    // leaves ok false. The pixel buffer is built before this point so that such a jump does not
    // pass over its construction, and both outcomes go on to the cleanup below.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * image.width * 3]);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // The close comes first in the test so it happens even after a failed write. Its result counts
    // because buffered data may only reach the disk here.
    return std::fclose(file) == 0 && ok;
}

Image contact_sheet(const std::vector<Thumbnail>& pictures, const std::vector<Thumbnail>& textures,
                    const Fonts& fonts) {
    constexpr int kCell = 330, kMargin = 10, kCaption = 24, kColumns = 4;
    // Rounds up to whole rows: 7 pictures give (7 + 3) / 4 = 2 rows, and none give 0.
    int picture_rows = (static_cast<int>(pictures.size()) + kColumns - 1) / kColumns;
    int texture_rows = (static_cast<int>(textures.size()) + kColumns - 1) / kColumns;
    int height = kMargin + picture_rows * (240 + kCaption) + texture_rows * (256 + kCaption) + kMargin;
    Image sheet = image_make(kMargin * 2 + kColumns * kCell, height, kBackground);
    int y = kMargin;
    // y is shared between the calls, so the second group continues below the first. It moves on
    // when a new row starts and once more after the last item: 7 items advance it twice, and 4
    // items once.
    auto row_of = [&](const std::vector<Thumbnail>& items, int thumb_w, int thumb_h) {
        for (size_t i = 0; i < items.size(); ++i) {
            int column = static_cast<int>(i % kColumns);
            if (i && column == 0) y += thumb_h + kCaption;
            int x = kMargin + column * kCell + (kCell - thumb_w) / 2;
            blit(sheet, image_shrink(items[i].image, thumb_w, thumb_h), x, y);
            std::string caption = items[i].name + "  " + std::to_string(items[i].image.width) + "x" +
                                  std::to_string(items[i].image.height);
            label(sheet, fonts, caption, x, y + thumb_h + 3, kLabel);
        }
        if (!items.empty()) y += thumb_h + kCaption;
    };
    row_of(pictures, 320, 240);
    row_of(textures, 256, 256);
    return sheet;
}

Image soundtrack_picture(const Bus& mix, const std::vector<float>& cues, const Fonts& fonts) {
    constexpr int kPixelsPerSecond = 20, kLeft = 50, kTop = 10, kWave = 120, kGap = 10, kSpectrum = 360;
    constexpr int kBottom = 30, kFft = 4096;
    // Widened to 64 bits before multiplying so long mixes do not overflow. The division drops a
    // last partial column; 85 s gives 1700 columns.
    const int columns = static_cast<int>(static_cast<int64_t>(mix.frames) * kPixelsPerSecond / kSampleRate);
    Image image = image_make(kLeft + columns + 10, kTop + kWave + kGap + kSpectrum + kBottom, kBackground);
    const uint32_t hop = kSampleRate / kPixelsPerSecond;

    // Waveform: the min and max of each column, left and right on top of each other.
    int wave_mid = kTop + kWave / 2;
    for (int c = 0; c < columns; ++c) {
        // Starting both at zero makes the bar always touch the centre line, so silence still draws
        // one pixel.
        float low = 0, high = 0;
        for (uint32_t i = c * hop; i < std::min<uint32_t>((c + 1) * hop, mix.frames); ++i)
            for (int ch = 0; ch < 2; ++ch) {
                low = std::min(low, mix.samples[2 * i + ch]);
                high = std::max(high, mix.samples[2 * i + ch]);
            }
        // Rows grow downwards, so the maximum gives the upper end: a sample of 1.0 reaches 60
        // pixels above the middle. Louder samples are clamped into the band when drawn.
        int y0 = wave_mid - static_cast<int>(high * kWave / 2), y1 = wave_mid - static_cast<int>(low * kWave / 2);
        for (int y = y0; y <= y1; ++y) image_at(image, kLeft + c, std::clamp(y, kTop, kTop + kWave - 1)) = {0.4f, 0.8f, 1.0f};
    }

    // Spectrogram: Hann-windowed frames of the mono mix, 30 Hz to 20 kHz on a log scale, 95 dB of range.
    const int spectrum_top = kTop + kWave + kGap;
    std::vector<float> window(kFft);
    // The taper to zero at both ends stops the cut edges of a block from spreading energy over
    // unrelated bins.
    for (int i = 0; i < kFft; ++i) window[i] = 0.5f - 0.5f * std::cos(2 * 3.14159265f * i / (kFft - 1));
    std::vector<std::complex<float>> frame(kFft);
    const float low_hz = 30, high_hz = 20000;
    for (int c = 0; c < columns; ++c) {
        // Signed 64-bit, because the block starts 2048 samples before the centre and so begins
        // below zero in the first columns. Positions outside the mix are read as silence.
        int64_t centre = static_cast<int64_t>(c) * hop + hop / 2;
        for (int i = 0; i < kFft; ++i) {
            int64_t at = centre - kFft / 2 + i;
            float v = (at >= 0 && at < mix.frames) ? 0.5f * (mix.samples[2 * at] + mix.samples[2 * at + 1]) : 0;
            frame[i] = {v * window[i], 0};
        }
        fft(frame);
        for (int row = 0; row < kSpectrum; ++row) {
            // Equal steps in rows are equal frequency ratios: row 0 is 20 kHz, row 359 is 30 Hz
            // and the middle is near 775 Hz.
            float hz = low_hz * std::pow(high_hz / low_hz, 1.0f - static_cast<float>(row) / (kSpectrum - 1));
            // Bin 0 is the constant offset and the upper half mirrors the lower for real input, so
            // only bins 1 to 2047 are used.
            int bin = std::clamp(static_cast<int>(hz * kFft / kSampleRate), 1, kFft / 2 - 1);
            // A full-scale sine centred on a bin sums to kFft / 2, halved again by the window's
            // mean, so dividing by kFft / 4 puts it at 0 dB.
            float magnitude = std::abs(frame[bin]) / (kFft / 4);
            float db = 20 * std::log10(std::max(magnitude, 1e-9f));
            // -100 dB maps to 0 (black) and -5 dB to 1 (pale yellow); heat clamps whatever lies
            // outside.
            image_at(image, kLeft + c, spectrum_top + row) = heat((db + 100) / 95);
        }
    }

    // Cue lines and a time axis.
    int bottom = spectrum_top + kSpectrum;
    for (float cue : cues) {
        int x = kLeft + static_cast<int>(cue * kPixelsPerSecond);
        if (x >= image.width) continue;
        for (int y = kTop; y < bottom; y += 2) image_at(image, x, y) = rgb_mix(image_at(image, x, y), {1, 1, 1}, 0.6f);
    }
    for (int s = 0; s * kPixelsPerSecond < columns; s += 10) {
        int x = kLeft + s * kPixelsPerSecond;
        for (int y = bottom; y < bottom + 5; ++y) image_at(image, x, y) = kLabel;
        label(image, fonts, std::to_string(s) + " s", x - 8, bottom + 8, kLabel);
    }
    for (int hz : {100, 1000, 10000}) {
        // The inverse of the row-to-frequency formula above, so the two must change together. 1000
        // Hz comes out at row 165.
        float row = (1.0f - std::log(hz / low_hz) / std::log(high_hz / low_hz)) * (kSpectrum - 1);
        label(image, fonts, hz >= 1000 ? std::to_string(hz / 1000) + "k" : std::to_string(hz), 8,
              spectrum_top + static_cast<int>(row) - 8, kLabel);
    }
    return image;
}
