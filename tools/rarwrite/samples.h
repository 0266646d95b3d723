// Deterministic sample data for tests, benchmarks and fuzz seeds: the same seed gives
// the same bytes on every machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> sample_text(size_t size, uint32_t seed = 1);    // English-like prose
std::vector<uint8_t> sample_binary(size_t size, uint32_t seed = 1);  // records of small integers and names
std::vector<uint8_t> sample_random(size_t size, uint32_t seed = 1);  // incompressible
// 16-bit little-endian PCM, `channels` interleaved: tones with a little noise.
std::vector<uint8_t> sample_audio(size_t size, int channels = 2, uint32_t seed = 1);
