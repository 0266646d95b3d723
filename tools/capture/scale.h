// Frames fitted into the picture size a video site wants: the 4:3 picture as
// large as it fits, centred, black around it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Where the picture lands in the output.
struct ScaleRect {
    int x, y, width, height;
};

// Taps of one output column or row: weights of source pixels from `first`.
struct ScaleTaps {
    int first;
    std::vector<float> weights;
};

enum class ScaleMode { whole_multiple, filter };

struct CaptureScale {
    int source_width, source_height;
    int width, height;  // the output
    ScaleRect fit;
    ScaleMode mode;
    std::vector<ScaleTaps> columns, rows;  // filter only
    std::vector<float> between;            // filter only: the source rows scaled across
};

ScaleRect scale_fit(int source_width, int source_height, int width, int height);
CaptureScale scale_make(int source_width, int source_height, int width, int height);
// `source` points at the picture's top row, `source_row_bytes` apart (negative
// walks a bottom-up picture); pixels are 4 bytes, the fourth unused. Writes
// width * height pixels to `out`.
void scale_frame(CaptureScale& scale, const uint8_t* source, ptrdiff_t source_row_bytes, uint8_t* out);
