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
// Playing on from sound frame `frame` of the soundtrack (its 44100ths of a
// second): the stream stops, the soundtrack is sought, the ring is filled
// and played from there, and the clock reads that frame exactly until the
// device moves on. Past the soundtrack's end it plays silence. False when
// no ring is open.
bool music_seek(uint64_t frame);
float music_time();
// The same clock under a C name, for a host that looks it up by name (the
// web page reads it for its tests and benchmarks).
extern "C" float music_clock();
