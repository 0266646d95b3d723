// The soundtrack, its sound device and the clock that times the show.
#pragma once
#include <cstdint>

struct PlatWindow;

int audio_open(PlatWindow* window);
void audio_close();

int music_open(const char* name, float offset);
int pcm_fill(uint8_t* destination, int byte_count);
void music_stop();

void music_start();
float music_time();
// The same clock under a C name, for a host that looks it up by name (the
// web page reads it for its tests and benchmarks).
extern "C" float music_clock();
