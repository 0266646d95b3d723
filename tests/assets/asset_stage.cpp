#include "tests/assets/asset_stage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "assets/memfile.h"
#include "platform/picture_codec.h"

AssetStage::AssetStage() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tusse-stage-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "no temporary folder";
    root = pattern;
    std::filesystem::create_directory(root / "data");
    std::filesystem::current_path(root);
}

AssetStage::~AssetStage() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void AssetStage::put(const std::string& name, std::span<const uint8_t> bytes) const {
    std::filesystem::path path = root / "data" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void AssetStage::put(const std::string& name, const std::string& text) const {
    put(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<uint8_t> banded_pixels(int32_t width, int32_t height, std::span<const Rgb> bands) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        const Rgb& c = bands[static_cast<size_t>(y) * bands.size() / height];
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r);
            p[3] = 7;
        }
    }
    return pixels;
}

std::vector<uint8_t> banded_jpeg(int32_t width, int32_t height, std::span<const Rgb> bands) {
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(picture_codec_encode(banded_pixels(width, height, bands).data(), width, height, 95, &jpeg));
    return jpeg;
}

std::string open_text(const char* name) {
    MemFile* file = asset_open(name);
    if (!file) return "(none)";
    std::string text(reinterpret_cast<const char*>(file->data), file->size);
    memfile_free(file);
    return text;
}
