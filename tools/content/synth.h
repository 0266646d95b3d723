// A small synthesizer: drum, bass, pad and lead voices rendered note by note into
// stereo buses, with the effects that glue them together. Everything is plain
// arithmetic on floats with our own noise source, so a render is repeatable to the bit.
#pragma once
#include <cstdint>
#include <vector>

constexpr int kSampleRate = 44100;

// Interleaved stereo, left first.
struct Bus {
    std::vector<float> samples;
    uint32_t frames = 0;
};

Bus bus_make(uint32_t frames);
void bus_mix(Bus& into, const Bus& from, float gain);
float bus_peak(const Bus& bus);

// Deterministic white noise in [-1, 1).
struct Noise {
    uint32_t state = 0x9e3779b9u;
};
float noise_next(Noise& noise);

float note_hz(float midi_note);

// Drums. `start` is a frame index; gains are linear.
void kick_add(Bus& bus, uint32_t start, float gain);
void snare_add(Bus& bus, uint32_t start, float gain, Noise& noise);
void clap_add(Bus& bus, uint32_t start, float gain, Noise& noise);
void hat_add(Bus& bus, uint32_t start, float gain, float decay_s, float pan, Noise& noise);
void crash_add(Bus& bus, uint32_t start, float gain, Noise& noise);
// Noise swept upwards over `length` frames, ending at start + length.
void riser_add(Bus& bus, uint32_t start, uint32_t length, float gain, Noise& noise);
// A falling sine under a bar line: the weight of a drop.
void impact_add(Bus& bus, uint32_t start, float gain);

// Pitched voices: `length` in frames is the held time; release comes after it.
void bass_add(Bus& bus, uint32_t start, uint32_t length, float note, float gain, float brightness);
void pad_add(Bus& bus, uint32_t start, uint32_t length, const float* notes, int note_count, float gain,
             float brightness);
void lead_add(Bus& bus, uint32_t start, uint32_t length, float note, float gain, float pan);
void pluck_add(Bus& bus, uint32_t start, float note, float gain, float pan);

// Effects, in place.
void delay_apply(Bus& bus, uint32_t delay_frames, float feedback, float wet);
// The wet tail only, so one room can serve every bus that sends to it.
Bus reverb_tail(const Bus& send, float room, float damping);
// Multiplies the bus by 1 - depth·e^(-t/release) after every kick frame (sidechain pumping).
void duck_apply(Bus& bus, const std::vector<uint32_t>& kicks, float depth, float release_s);
