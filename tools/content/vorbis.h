// Ogg Vorbis encoding of a finished mix.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/content/synth.h"

// A complete Ogg Vorbis file of the stereo bus at 44100 Hz, variable bit rate at
// `quality` (-0.1 to 1). Repeatable: the stream serial number is fixed. Empty on failure.
std::vector<uint8_t> vorbis_encode(const Bus& bus, float quality);
