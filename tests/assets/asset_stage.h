// Test helpers for code that loads assets: a working folder of its own
// (the opener looks for "vazov.tmp" and "data/" in the working directory)
// and JPEG pictures made on the spot.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Makes a fresh folder with an empty data/ in it and works from there until
// destroyed, when it goes back and removes the folder.
class AssetStage {
public:
    AssetStage();
    ~AssetStage();
    AssetStage(const AssetStage&) = delete;
    AssetStage& operator=(const AssetStage&) = delete;

    // Writes data/<name>, making the folders the name holds.
    void put(const std::string& name, std::span<const uint8_t> bytes) const;
    void put(const std::string& name, const std::string& text) const;

    std::filesystem::path root;

private:
    std::filesystem::path previous_;
};

struct Rgb {
    int r, g, b;
};

// Horizontal bands of the given colours from top to bottom, as BGRX pixels.
std::vector<uint8_t> banded_pixels(int32_t width, int32_t height, std::span<const Rgb> bands);
// The same encoded as a JPEG at quality 95.
std::vector<uint8_t> banded_jpeg(int32_t width, int32_t height, std::span<const Rgb> bands);

// What asset_open finds under that name as text, or "(none)".
std::string open_text(const char* name);
