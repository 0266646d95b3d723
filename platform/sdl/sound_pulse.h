// The sound server's own output, used instead of SDL's when SDL plays
// through a PulseAudio server (or PipeWire's, which answers the same): the
// server reports how long what it was given takes to be heard, which SDL
// does not pass on. libpulse-simple is loaded at run time, so the show
// still runs where it is missing.
#pragma once
#include <cstdint>

struct PlatSoundBuffer;
struct PulseOutput;

// Starts playing silence, or the device's ring once attached; null when the
// library or the server is not there.
PulseOutput* pulse_output_open();
void pulse_output_close(PulseOutput* output);
// The ring the output reads from from now on (null: silence).
void pulse_output_attach(PulseOutput* output, PlatSoundBuffer* buffer);
// True once a write to the server has failed (the server went away).
bool pulse_output_failed(const PulseOutput* output);
