// Every case drawn by the driver's GL and by the layer, on the same llvmpipe,
// compared by PSNR.
//
// The threshold, 40 dB, is an RMS difference of 2.5 levels in 255: what
// rounding in a different order leaves (per-vertex values interpolated from
// other arithmetic, a texel weight off by one step). A missing piece of the
// fixed function is far below it: GL_CLAMP drawn as an edge clamp gives about
// 25 dB on clamp_border, lighting without its specular term under 20 dB.
// GLU's mip levels must match bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/gles/cases.h"

namespace fs = std::filesystem;

namespace {

constexpr double psnr_threshold = 40.0;

std::vector<uint8_t> load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Over the colour channels; infinite for equal pictures.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3)
            continue;
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

class LayerAgainstDesktop : public ::testing::TestWithParam<DrawCase> {
protected:
    static void SetUpTestSuite() {
        for (const char* side : {"desktop", "layer"}) {
            fs::path folder = fs::path(TUSSE_WORK_DIR) / side;
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        std::string run = std::string("'") + TUSSE_CASES_DESKTOP + "' '" + TUSSE_WORK_DIR + "/desktop' && '" +
                          TUSSE_CASES_LAYER + "' '" + TUSSE_WORK_DIR + "/layer'";
        drawn = std::system(run.c_str()) == 0;
    }
    static bool drawn;
};
bool LayerAgainstDesktop::drawn;

TEST_P(LayerAgainstDesktop, MatchesTheDriversPicture) {
    ASSERT_TRUE(drawn) << "a case program failed";
    const DrawCase& c = GetParam();
    std::vector<uint8_t> desktop = load(fs::path(TUSSE_WORK_DIR) / "desktop" / (std::string(c.name) + ".rgba"));
    std::vector<uint8_t> layer = load(fs::path(TUSSE_WORK_DIR) / "layer" / (std::string(c.name) + ".rgba"));
    ASSERT_EQ(desktop.size(), size_t{case_size * case_size * 4});
    ASSERT_EQ(layer.size(), desktop.size());
    double value = psnr(desktop, layer);
    RecordProperty("psnr", std::isinf(value) ? "inf" : std::to_string(value));
    std::printf("%-26s %s dB\n", c.name, std::isinf(value) ? "inf" : std::to_string(value).c_str());
    if (c.exact)
        EXPECT_TRUE(std::isinf(value)) << c.name << ": " << value << " dB";
    else
        EXPECT_GE(value, psnr_threshold) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerAgainstDesktop, ::testing::ValuesIn(draw_cases()),
                         [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

}  // namespace
