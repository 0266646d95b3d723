// The soundtrack "doviror.ogg": 150 beats a minute, so every bar line falls on a
// multiple of 1.6 s and the show's cues land on the music's.
#pragma once
#include <vector>

#include "tools/content/synth.h"

constexpr float kSongSeconds = 92.0f;
constexpr float kSongBarSeconds = 1.6f;

// The finished stereo mix at 44100 Hz, peaks at -4 dBFS (room for the encoder's overshoot).
Bus song_render();

// Seconds at which the arrangement changes, for people reading the spectrogram.
std::vector<float> song_cues();
