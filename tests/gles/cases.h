// Small drawings, one per combination of GL state the show's scenes use,
// drawn by one program built twice: on the driver's GL and on the layer.
#pragma once
#include <cstdint>
#include <vector>

constexpr int case_size = 128;

struct DrawCase {
    const char* name;
    void (*draw)();
    // Pictures that must come out bit for bit the same (GLU's mip levels).
    bool exact;
};

// Loads the extension entry points and makes the textures; false without them.
bool cases_prepare();
const std::vector<DrawCase>& draw_cases();
