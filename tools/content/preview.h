// Pictures for people: a contact sheet of every picture and texture, and a
// waveform with a spectrogram of the soundtrack. Neither goes into the show.
#pragma once
#include <string>
#include <vector>

#include "tools/content/image.h"
#include "tools/content/synth.h"

struct Fonts;

struct Thumbnail {
    std::string name;
    Image image;
};

// PNG of 8-bit RGB; false when the file cannot be written.
bool png_save(const char* path, const Image& image);

Image contact_sheet(const std::vector<Thumbnail>& pictures, const std::vector<Thumbnail>& textures,
                    const Fonts& fonts);
// Waveform over a log-frequency spectrogram, with the arrangement's cues marked.
Image soundtrack_picture(const Bus& mix, const std::vector<float>& cues, const Fonts& fonts);
