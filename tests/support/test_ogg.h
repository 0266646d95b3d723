// Soundtracks made on the spot: a stereo 44100 Hz Ogg Vorbis stream of a
// chord, and the reference decode that playback must reproduce.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

// Encodes `seconds` of sound. The first frame is loud, so where the sound
// begins in a recording is plain to see.
std::vector<uint8_t> test_ogg_encode(double seconds);

// Every byte ov_read gives for the stream, as 16-bit little-endian signed
// samples, from `offset` seconds on.
std::vector<uint8_t> test_ogg_decode(const std::vector<uint8_t>& ogg, double offset = 0.0);

// The same stream with its setup header (the third packet) changed by
// `edit`, paged again with correct checksums.
std::vector<uint8_t> test_ogg_setup_edit(const std::vector<uint8_t>& ogg,
                                         const std::function<void(std::vector<uint8_t>& setup)>& edit);

// A fresh working folder holding data/<name> (the loose-file place where
// asset_open looks); the process works in it until destruction.
class SoundtrackFolder {
public:
    SoundtrackFolder(const char* name, const std::vector<uint8_t>& bytes);
    ~SoundtrackFolder();
    SoundtrackFolder(const SoundtrackFolder&) = delete;
    SoundtrackFolder& operator=(const SoundtrackFolder&) = delete;
    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};
