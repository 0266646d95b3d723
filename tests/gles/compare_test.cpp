// Every case drawn by the driver's GL and by the layer, on the same llvmpipe,
// compared by PSNR.
//
// The threshold, 40 dB, is an RMS difference of 2.5 levels in 255: what
// rounding in another order leaves (the layer's cases measure 56 dB and up).
// A missing piece of the fixed function falls far below it, as measured by
// taking each piece out of the layer: GL_CLAMP drawn as an edge clamp gives
// 12 dB on clamp_border, lighting without its specular term 27 to 36 dB on the
// lit cases, glMaterial honoured while the colour is tracked 17 dB.
// GLU's mip levels must match bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gles/cases.h"
#include "tests/support/picture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

constexpr double psnr_threshold = 40.0;

std::vector<uint8_t> load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool draw_both(const fs::path& work) {
    for (const char* side : {"desktop", "layer"}) {
        fs::remove_all(work / side);
        fs::create_directories(work / side);
    }
    // The desktop side is the reference, drawn by the driver.
    std::string run = std::string("'") + TUSSE_CASES_DESKTOP +
                      "' '" + (work / "desktop").string() + "' && '" + TUSSE_CASES_LAYER + "' '" +
                      (work / "layer").string() + "'";
    return command_status(run) == 0;
}

TEST(LayerAgainstDesktop, EveryCaseMatchesTheDriversPicture) {
    const fs::path work = TUSSE_WORK_DIR;
    ASSERT_TRUE(draw_both(work)) << "a case program failed";
    for (const DrawCase& c : draw_cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".rgba";
        std::vector<uint8_t> desktop = load(work / "desktop" / file), layer = load(work / "layer" / file);
        ASSERT_EQ(desktop.size(), size_t{case_size * case_size * 4});
        ASSERT_EQ(layer.size(), desktop.size());
        const double value = psnr(desktop, layer, 4);  // alpha left out
        std::printf("%-26s %8.2f dB\n", c.name, value);
        if (c.exact)
            EXPECT_TRUE(std::isinf(value)) << value << " dB";
        else
            EXPECT_GE(value, psnr_threshold);
    }
}

}  // namespace
