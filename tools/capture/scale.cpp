#include "tools/capture/scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int pixel_bytes = 4;

// Catmull-Rom: sharp, with little ringing, and exact on flat areas.
float catmull_rom(float x) {
    x = std::fabs(x);
    if (x < 1.0f)
        return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
    if (x < 2.0f)
        return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
    return 0.0f;
}

// Shrinking widens the kernel over the source so that every source pixel
// counts; taps past the edge fall on the edge pixel.
std::vector<ScaleTaps> taps_make(int source, int out) {
    const float step = float(source) / float(out);
    const float widen = std::max(1.0f, step);
    const float reach = 2.0f * widen;
    std::vector<ScaleTaps> taps(static_cast<size_t>(out));
    for (int i = 0; i < out; ++i) {
        const float centre = (float(i) + 0.5f) * step - 0.5f;
        const int low = int(std::floor(centre - reach)) + 1;
        const int high = int(std::ceil(centre + reach)) - 1;
        ScaleTaps& t = taps[size_t(i)];
        t.first = std::clamp(low, 0, source - 1);
        t.weights.assign(size_t(std::clamp(high, 0, source - 1) - t.first + 1), 0.0f);
        float sum = 0.0f;
        for (int j = low; j <= high; ++j) {
            const float w = catmull_rom((float(j) - centre) / widen);
            t.weights[size_t(std::clamp(j, 0, source - 1) - t.first)] += w;
            sum += w;
        }
        for (float& w : t.weights)
            w /= sum;
    }
    return taps;
}

uint8_t to_byte(float v) {
    return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

void black_border(const CaptureScale& s, uint8_t* out) {
    const size_t row = size_t(s.width) * pixel_bytes;
    std::memset(out, 0, row * size_t(s.fit.y));
    const int below = s.fit.y + s.fit.height;
    std::memset(out + row * size_t(below), 0, row * size_t(s.height - below));
    const size_t right = size_t(s.fit.x + s.fit.width) * pixel_bytes;
    for (int y = s.fit.y; y < below; ++y) {
        uint8_t* line = out + row * size_t(y);
        std::memset(line, 0, size_t(s.fit.x) * pixel_bytes);
        std::memset(line + right, 0, row - right);
    }
}

uint8_t* fit_row(const CaptureScale& s, uint8_t* out, int y) {
    return out + (size_t(s.fit.y + y) * size_t(s.width) + size_t(s.fit.x)) * pixel_bytes;
}

void scale_whole_multiple(const CaptureScale& s, const uint8_t* source, ptrdiff_t stride, uint8_t* out) {
    const int k = s.fit.width / s.source_width;
    for (int y = 0; y < s.fit.height; ++y) {
        const uint8_t* from = source + stride * (y / k);
        uint8_t* to = fit_row(s, out, y);
        if (k == 1) {
            std::memcpy(to, from, size_t(s.fit.width) * pixel_bytes);
            continue;
        }
        for (int x = 0; x < s.fit.width; ++x)
            std::memcpy(to + size_t(x) * pixel_bytes, from + size_t(x / k) * pixel_bytes, pixel_bytes);
    }
}

// Across each source row into `between` (three floats a pixel), then down.
void scale_filter(CaptureScale& s, const uint8_t* source, ptrdiff_t stride, uint8_t* out) {
    const size_t across = size_t(s.fit.width) * 3;
    for (int y = 0; y < s.source_height; ++y) {
        const uint8_t* from = source + stride * y;
        float* to = s.between.data() + size_t(y) * across;
        for (const ScaleTaps& t : s.columns) {
            float r = 0, g = 0, b = 0;
            const uint8_t* p = from + size_t(t.first) * pixel_bytes;
            for (float w : t.weights) {
                r += w * p[0];
                g += w * p[1];
                b += w * p[2];
                p += pixel_bytes;
            }
            *to++ = r;
            *to++ = g;
            *to++ = b;
        }
    }
    std::vector<float> line(across);
    for (int y = 0; y < s.fit.height; ++y) {
        const ScaleTaps& t = s.rows[size_t(y)];
        std::fill(line.begin(), line.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* from = s.between.data() + size_t(t.first + int(k)) * across;
            for (size_t i = 0; i < across; ++i)
                line[i] += w * from[i];
        }
        uint8_t* to = fit_row(s, out, y);
        for (int x = 0; x < s.fit.width; ++x) {
            to[0] = to_byte(line[size_t(x) * 3]);
            to[1] = to_byte(line[size_t(x) * 3 + 1]);
            to[2] = to_byte(line[size_t(x) * 3 + 2]);
            to[3] = 0;
            to += pixel_bytes;
        }
    }
}

}  // namespace

ScaleRect scale_fit(int source_width, int source_height, int width, int height) {
    // Rounded to the nearest pixel; 64-bit since sizes multiply.
    if (int64_t(width) * source_height >= int64_t(height) * source_width) {
        const int w = int((int64_t(height) * source_width * 2 + source_height) / (int64_t(source_height) * 2));
        return {(width - w) / 2, 0, w, height};
    }
    const int h = int((int64_t(width) * source_height * 2 + source_width) / (int64_t(source_width) * 2));
    return {0, (height - h) / 2, width, h};
}

CaptureScale scale_make(int source_width, int source_height, int width, int height) {
    CaptureScale s{source_width, source_height, width, height, scale_fit(source_width, source_height, width, height),
                   ScaleMode::filter, {}, {}, {}};
    const int k = s.fit.width / source_width;
    if (s.fit.width == k * source_width && s.fit.height == k * source_height) {
        s.mode = ScaleMode::whole_multiple;
        return s;
    }
    s.columns = taps_make(source_width, s.fit.width);
    s.rows = taps_make(source_height, s.fit.height);
    s.between.resize(size_t(source_height) * size_t(s.fit.width) * 3);
    return s;
}

void scale_frame(CaptureScale& scale, const uint8_t* source, ptrdiff_t source_row_bytes, uint8_t* out) {
    black_border(scale, out);
    if (scale.mode == ScaleMode::filter)
        scale_filter(scale, source, source_row_bytes, out);
    else
        scale_whole_multiple(scale, source, source_row_bytes, out);
}
