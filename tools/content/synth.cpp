/*
 * Renders notes sample by sample and adds them into a caller's stereo bus, so overlapping notes
 * sum and may pass 1 until the caller scales the result. Each voice keeps its filters, oscillators
 * and envelopes as locals, so a note starts from fresh state. What does pass between calls is the
 * caller's Noise: each draw advances it, so adding, removing or reordering drums that share one
 * changes those that follow. The effects run over a whole bus; reverb_tail returns a new one,
 * while delay_apply and duck_apply overwrite theirs.
 */
#include "tools/content/synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDt = 1.0f / kSampleRate;

// Zero-delay-feedback state-variable filter; stable at any cutoff, which matters
// because the voices sweep it every few samples.
struct Svf {
    // The a coefficients are 0 until svf_tune runs, and low and band stay silent until then. Loops
    // that retune every 16 or 32 frames rely on frame 0 being a tuning frame.
    float g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
    float ic1 = 0, ic2 = 0;
    float low = 0, band = 0, high = 0;
};

void svf_tune(Svf& f, float cutoff_hz, float resonance) {
    // tan runs off to infinity at half the sample rate, so the cutoff stops at 0.45 of it, 19845
    // Hz.
    cutoff_hz = std::clamp(cutoff_hz, 20.0f, 0.45f * kSampleRate);
    f.g = std::tan(kPi * cutoff_hz / kSampleRate);
    // k is the damping: resonance 0 gives 2, and the cap of 0.98 gives 0.04. At 0 the filter would
    // ring without dying away.
    f.k = 2.0f - 2.0f * std::clamp(resonance, 0.0f, 0.98f);
    f.a1 = 1.0f / (1.0f + f.g * (f.g + f.k));
    f.a2 = f.g * f.a1;
    f.a3 = f.g * f.a2;
}

// Solves both integrators at once from the state in ic1 and ic2, then moves that state on. low,
// band and high belong to the same input sample, so callers may mix them.
void svf_step(Svf& f, float in) {
    float v3 = in - f.ic2;
    float v1 = f.a1 * f.ic1 + f.a2 * v3;
    float v2 = f.ic2 + f.a2 * f.ic1 + f.a3 * v3;
    f.ic1 = 2.0f * v1 - f.ic1;
    f.ic2 = 2.0f * v2 - f.ic2;
    f.low = v2;
    f.band = v1;
    f.high = in - f.k * v1 - v2;
}

// Band-limited sawtooth (polyBLEP): the naive ramp aliases audibly on high notes.
struct Saw {
    float phase = 0;
};

// Correction for the saw's jump; t is the phase from 0 to 1 and dt the phase step. It is nonzero
// only within one step of the wrap. At phase 0 the ramp is -1 and this returns -1, so saw_step
// puts out 0, the middle of the jump.
float blep(float t, float dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

float saw_step(Saw& s, float hz) {
    float dt = hz * kDt;
    float out = 2.0f * s.phase - 1.0f - blep(s.phase, dt);
    s.phase += dt;
    if (s.phase >= 1.0f) s.phase -= 1.0f;
    return out;
}

// e^(-t/seconds), stepped by one multiplication a frame instead of a call to exp.
struct Decay {
    float value = 1, factor = 1;
};

Decay decay_make(float seconds) { return {1.0f, std::exp(-kDt / seconds)}; }

float decay_next(Decay& d) {
    float v = d.value;
    d.value *= d.factor;
    return v;
}

// A linear attack, a hold at 1 until `hold` seconds (at least to the attack's end),
// then an exponential release.
struct Envelope {
    uint32_t frame = 0, attack_frames = 1, hold_frames = 1;
    Decay release;
};

// The attack lasts at least one frame, which makes frame 0 silent. pluck_add asks for a 0.002 s
// attack and no hold: that gives 88 attack frames, the hold end is raised to 88 too, and the
// release starts straight from the peak.
Envelope envelope_make(float attack, float hold, float release) {
    Envelope e;
    e.attack_frames = std::max<uint32_t>(1, static_cast<uint32_t>(attack * kSampleRate));
    e.hold_frames = std::max(e.attack_frames, static_cast<uint32_t>(hold * kSampleRate));
    e.release = decay_make(release);
    return e;
}

float envelope_next(Envelope& e) {
    uint32_t f = e.frame++;
    if (f < e.attack_frames) return static_cast<float>(f) / e.attack_frames;
    if (f < e.hold_frames) return 1.0f;
    return decay_next(e.release);
}

// Frames past the end are dropped, so a note may start near the end of a bus and ring over it.
void add(Bus& bus, uint32_t frame, float left, float right) {
    if (frame >= bus.frames) return;
    bus.samples[2 * frame] += left;
    bus.samples[2 * frame + 1] += right;
}

// Equal-power pan: -1 left, 0 centre, 1 right.
void pan_gains(float pan, float& left, float& right) {
    // The angle runs from 0 to a quarter turn. Scaling by the square root of 2 makes both gains 1
    // at the centre; hard left gives 1.41 and 0.
    float a = (pan + 1.0f) * 0.25f * kPi;
    left = std::cos(a) * 1.41421356f;
    right = std::sin(a) * 1.41421356f;
}

uint32_t frames_of(float seconds) { return static_cast<uint32_t>(seconds * kSampleRate); }

}  // namespace

Bus bus_make(uint32_t frames) {
    Bus bus;
    bus.frames = frames;
    bus.samples.assign(2 * static_cast<size_t>(frames), 0.0f);
    return bus;
}

void bus_mix(Bus& into, const Bus& from, float gain) {
    size_t n = std::min(into.samples.size(), from.samples.size());
    for (size_t i = 0; i < n; ++i) into.samples[i] += gain * from.samples[i];
}

float bus_peak(const Bus& bus) {
    float peak = 0;
    for (float v : bus.samples) peak = std::max(peak, std::fabs(v));
    return peak;
}

// The state must not be 0: shifts and xors of 0 give 0 again, and the noise would be silent for
// good.
float noise_next(Noise& noise) {
    // xorshift32: fast, and the same sequence on every machine.
    uint32_t x = noise.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise.state = x;
    return static_cast<float>(static_cast<int32_t>(x)) * (1.0f / 2147483648.0f);
}

// Twelve steps double the frequency: 69 gives 440 Hz and 57 gives 220 Hz. Fractions work too, and
// pad_add uses them to detune.
float note_hz(float midi_note) { return 440.0f * std::exp2((midi_note - 69.0f) / 12.0f); }

// A sine whose pitch drops from 206 Hz (46 + 130 + 30) towards 46 Hz. The phase is summed frame by
// frame because the frequency keeps changing.
void kick_add(Bus& bus, uint32_t start, float gain) {
    uint32_t length = frames_of(0.5f);
    float phase = 0;
    Decay sweep = decay_make(0.028f), click = decay_make(0.004f);
    Envelope env = envelope_make(0.0015f, 0.05f, 0.16f);
    for (uint32_t i = 0; i < length; ++i) {
        float hz = 46.0f + 130.0f * decay_next(sweep) + 30.0f * decay_next(click);
        phase += hz * kDt;
        if (phase >= 1.0f) phase -= 1.0f;
        float body = std::sin(2.0f * kPi * phase) * envelope_next(env);
        float v = std::tanh(1.8f * body) * gain;
        add(bus, start + i, v, v);
    }
}

void snare_add(Bus& bus, uint32_t start, float gain, Noise& noise) {
    uint32_t length = frames_of(0.35f);
    Svf band;
    svf_tune(band, 3800.0f, 0.2f);
    float phase1 = 0, phase2 = 0;
    Decay bend = decay_make(0.01f), ring = decay_make(0.045f);
    Envelope env = envelope_make(0.001f, 0.01f, 0.075f);
    for (uint32_t i = 0; i < length; ++i) {
        phase1 += (185.0f + 40.0f * decay_next(bend)) * kDt;
        phase2 += 330.0f * kDt;
        if (phase1 >= 1.0f) phase1 -= 1.0f;
        if (phase2 >= 1.0f) phase2 -= 1.0f;
        float tone = (std::sin(2 * kPi * phase1) + 0.5f * std::sin(2 * kPi * phase2)) * decay_next(ring);
        svf_step(band, noise_next(noise));
        float rattle = (band.band + 0.3f * band.high) * envelope_next(env);
        float v = gain * (0.55f * tone + 1.1f * rattle);
        add(bus, start + i, v, v);
    }
}

void clap_add(Bus& bus, uint32_t start, float gain, Noise& noise) {
    uint32_t length = frames_of(0.3f);
    Svf band;
    svf_tune(band, 1300.0f, 0.55f);
    // Three quick slaps, 11 ms apart, then the room.
    const uint32_t slap_gap = frames_of(0.011f);
    // Each decay is first stepped when its own slap begins, at frames 0, 485 and 970, so each slap
    // starts at full level. By the second slap the first is down to about 0.06.
    Decay slaps[3] = {decay_make(0.004f), decay_make(0.004f), decay_make(0.004f)};
    Envelope room = envelope_make(0.03f, 0.03f, 0.09f);
    for (uint32_t i = 0; i < length; ++i) {
        float slap = 0;
        for (uint32_t k = 0; k < 3; ++k)
            if (i >= k * slap_gap) slap += decay_next(slaps[k]);
        // The louder one wins instead of their sum: the slaps lead, and the room, peaking at 0.6
        // after 30 ms, carries the tail.
        float env = std::max(slap, 0.6f * envelope_next(room));
        svf_step(band, noise_next(noise));
        float l = gain * band.band * env * 1.8f;
        float r = gain * band.band * env * 1.6f;
        add(bus, start + i, l, r);
    }
}

void hat_add(Bus& bus, uint32_t start, float gain, float decay_s, float pan, Noise& noise) {
    // Six time constants bring the envelope down to about 0.25 %. The length also sets how many
    // noise values are drawn, so a new decay_s shifts the noise of later drums.
    uint32_t length = frames_of(decay_s * 6.0f);
    Svf high1, high2;
    svf_tune(high1, 7000.0f, 0.3f);
    svf_tune(high2, 9500.0f, 0.1f);
    float pl, pr;
    pan_gains(pan, pl, pr);
    Envelope env = envelope_make(0.0005f, 0.002f, decay_s);
    for (uint32_t i = 0; i < length; ++i) {
        svf_step(high1, noise_next(noise));
        svf_step(high2, high1.high);
        float v = gain * high2.high * envelope_next(env);
        add(bus, start + i, v * pl, v * pr);
    }
}

// The sides take alternate draws from one noise source, so they differ and the crash sounds wide.
void crash_add(Bus& bus, uint32_t start, float gain, Noise& noise) {
    uint32_t length = frames_of(3.0f);
    Svf left, right;
    svf_tune(left, 5000.0f, 0.2f);
    svf_tune(right, 5200.0f, 0.2f);
    Envelope shape = envelope_make(0.002f, 0.02f, 0.75f);
    for (uint32_t i = 0; i < length; ++i) {
        svf_step(left, noise_next(noise));
        svf_step(right, noise_next(noise));
        float env = envelope_next(shape) * gain;
        add(bus, start + i, env * left.high, env * right.high);
    }
}

// The filter climbs five octaves from 300 Hz to just under 9600 Hz while the level grows as x
// squared: halfway it is at about 1697 Hz and a quarter of the gain. There is no release, so the
// sound stops at its loudest.
void riser_add(Bus& bus, uint32_t start, uint32_t length, float gain, Noise& noise) {
    Svf left, right;
    for (uint32_t i = 0; i < length; ++i) {
        float x = static_cast<float>(i) / length;
        if (i % 32 == 0) {
            float hz = 300.0f * std::exp2(5.0f * x);
            svf_tune(left, hz, 0.7f);
            svf_tune(right, hz * 1.05f, 0.7f);
        }
        svf_step(left, noise_next(noise));
        svf_step(right, noise_next(noise));
        float env = gain * x * x;
        add(bus, start + i, env * left.band, env * right.band);
    }
}

void impact_add(Bus& bus, uint32_t start, float gain) {
    uint32_t length = frames_of(1.6f);
    float phase = 0;
    Decay fall = decay_make(0.35f);
    Envelope env = envelope_make(0.003f, 0.1f, 0.45f);
    for (uint32_t i = 0; i < length; ++i) {
        phase += (28.0f + 42.0f * decay_next(fall)) * kDt;
        if (phase >= 1.0f) phase -= 1.0f;
        float v = gain * std::sin(2 * kPi * phase) * envelope_next(env);
        add(bus, start + i, v, v);
    }
}

// Two slightly detuned saws go through a closing low-pass. A sine at the note's pitch joins after
// the filter, so `brightness` does not touch it.
void bass_add(Bus& bus, uint32_t start, uint32_t length, float note, float gain, float brightness) {
    float hz = note_hz(note);
    uint32_t total = length + frames_of(0.08f);
    Envelope env = envelope_make(0.003f, length * kDt, 0.025f);
    Saw saw1, saw2;
    saw2.phase = 0.37f;
    float sub = 0;
    Svf filter;
    for (uint32_t i = 0; i < total; ++i) {
        float t = i * kDt;
        if (i % 16 == 0) {
            // The cutoff is a multiple of the note's pitch, so high and low notes keep a similar
            // timbre. With brightness 1, a 55 Hz note opens at 13.5 times, 742.5 Hz, and closes
            // towards 3.5 times, 192.5 Hz.
            float cutoff = hz * (1.5f + brightness * (2.0f + 10.0f * std::exp(-t / 0.07f)));
            svf_tune(filter, cutoff, 0.35f);
        }
        float raw = 0.5f * (saw_step(saw1, hz) + saw_step(saw2, hz * 1.004f));
        svf_step(filter, raw);
        sub += hz * kDt;
        if (sub >= 1) sub -= 1;
        float v = filter.low + 0.5f * std::sin(2 * kPi * sub);
        v *= gain * envelope_next(env);
        add(bus, start + i, v, v);
    }
}

// Needs at least one note, since the gain is divided by the count; notes past the eighth are
// ignored.
void pad_add(Bus& bus, uint32_t start, uint32_t length, const float* notes, int note_count, float gain,
             float brightness) {
    constexpr int kVoices = 3, kMaxNotes = 8;
    // Slightly different detune per side makes the chord wide without any panning.
    static const float detune_left[kVoices] = {-0.11f, 0.0f, 0.09f};
    static const float detune_right[kVoices] = {-0.07f, 0.03f, 0.12f};
    note_count = std::min(note_count, kMaxNotes);
    Saw left[kMaxNotes][kVoices], right[kMaxNotes][kVoices];
    float hz_left[kMaxNotes][kVoices], hz_right[kMaxNotes][kVoices];
    for (int n = 0; n < note_count; ++n)
        for (int v = 0; v < kVoices; ++v) {
            hz_left[n][v] = note_hz(notes[n] + detune_left[v]);
            hz_right[n][v] = note_hz(notes[n] + detune_right[v]);
            // Scattered start phases keep the saws from jumping together. Removing the whole part
            // keeps each phase in 0 to 1, as saw_step expects: n = 7 and v = 2 give 1.17, which
            // becomes 0.17.
            left[n][v].phase = 0.13f * (v + n) - std::floor(0.13f * (v + n));
            right[n][v].phase = 0.29f * (v + 2 * n) - std::floor(0.29f * (v + 2 * n));
        }
    // The notes share one envelope and one filter per side: the filter is linear,
    // so filtering the sum is filtering each note.
    Envelope env = envelope_make(0.35f, length * kDt, 0.45f);
    uint32_t total = length + frames_of(1.2f);
    float per_voice = gain / (note_count * kVoices);
    Svf fl, fr;
    for (uint32_t i = 0; i < total; ++i) {
        if (i % 32 == 0) {
            float t = i * kDt;
            float cutoff = 300.0f + 3200.0f * brightness * (0.8f + 0.2f * std::sin(2 * kPi * 0.3f * t));
            svf_tune(fl, cutoff, 0.3f);
            svf_tune(fr, cutoff * 1.03f, 0.3f);
        }
        float l = 0, r = 0;
        for (int n = 0; n < note_count; ++n)
            for (int v = 0; v < kVoices; ++v) {
                l += saw_step(left[n][v], hz_left[n][v]);
                r += saw_step(right[n][v], hz_right[n][v]);
            }
        svf_step(fl, l);
        svf_step(fr, r);
        float e = per_voice * envelope_next(env);
        add(bus, start + i, e * fl.low, e * fr.low);
    }
}

void lead_add(Bus& bus, uint32_t start, uint32_t length, float note, float gain, float pan) {
    uint32_t total = length + frames_of(0.5f);
    Envelope env = envelope_make(0.006f, length * kDt, 0.09f);
    Saw saw1, saw2, saw3;
    saw2.phase = 0.5f;
    saw3.phase = 0.25f;
    Svf filter;
    float pl, pr;
    pan_gains(pan, pl, pr);
    float base = note_hz(note);
    for (uint32_t i = 0; i < total; ++i) {
        float t = i * kDt;
        // Vibrato fades in once the note has sounded for a moment, as a player would.
        float depth = std::clamp((t - 0.18f) / 0.25f, 0.0f, 1.0f) * 0.004f;
        // Full depth is 0.4 %, about 7 cents, reached at 0.43 s. The saws accumulate phase, so a
        // moving hz bends the pitch without clicks.
        float hz = base * (1.0f + depth * std::sin(2 * kPi * 5.5f * t));
        if (i % 16 == 0) svf_tune(filter, 900.0f + 5200.0f * std::exp(-t / 0.18f) + 1400.0f, 0.25f);
        float raw = 0.45f * saw_step(saw1, hz * 1.0035f) + 0.45f * saw_step(saw2, hz * 0.9965f) +
                    0.3f * saw_step(saw3, hz * 0.5f);
        svf_step(filter, raw);
        float v = gain * filter.low * envelope_next(env);
        add(bus, start + i, v * pl, v * pr);
    }
}

// Takes no length: the note fades as soon as its 2 ms attack ends, while the cutoff drops from
// 4400 Hz towards 400 Hz.
void pluck_add(Bus& bus, uint32_t start, float note, float gain, float pan) {
    uint32_t total = frames_of(0.6f);
    Saw saw;
    Svf filter;
    float pl, pr;
    pan_gains(pan, pl, pr);
    float hz = note_hz(note);
    Envelope env = envelope_make(0.002f, 0.0f, 0.16f);
    for (uint32_t i = 0; i < total; ++i) {
        float t = i * kDt;
        if (i % 16 == 0) svf_tune(filter, 400.0f + 4000.0f * std::exp(-t / 0.05f), 0.4f);
        svf_step(filter, saw_step(saw, hz));
        float v = gain * filter.low * envelope_next(env);
        add(bus, start + i, v * pl, v * pr);
    }
}

// delay_frames must be at least 1, because the loop reads the lines at once. The input goes in
// mono into the left line only, so the first echo is on the left, the second on the right, and so
// on; feedback must stay below 1 for them to die away.
void delay_apply(Bus& bus, uint32_t delay_frames, float feedback, float wet) {
    // Ping-pong: each echo crosses to the other side; a low-pass in the loop
    // darkens the repeats like tape.
    std::vector<float> line_l(delay_frames, 0.0f), line_r(delay_frames, 0.0f);
    float damp_l = 0, damp_r = 0;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < bus.frames; ++i) {
        // The dry input is copied first because the output overwrites these samples.
        float in_l = bus.samples[2 * i], in_r = bus.samples[2 * i + 1];
        float out_l = line_l[pos], out_r = line_r[pos];
        damp_l += 0.35f * (out_l - damp_l);
        damp_r += 0.35f * (out_r - damp_r);
        line_l[pos] = 0.5f * (in_l + in_r) + feedback * damp_r;
        line_r[pos] = feedback * damp_l;
        bus.samples[2 * i] = in_l + wet * out_l;
        bus.samples[2 * i + 1] = in_r + wet * out_r;
        if (++pos == delay_frames) pos = 0;
    }
}

// The tail is as long as the send, so the send needs silence at its end if the reverb is to fade
// out within it. `room` is the combs' feedback and must stay below 1.
Bus reverb_tail(const Bus& send, float room, float damping) {
    // Four damped combs in parallel and two allpasses in series per side; the right
    // side's lines are a little longer so the tail is wide.
    static const uint32_t comb_lengths[4] = {1557, 1617, 1491, 1422};
    static const uint32_t allpass_lengths[2] = {556, 441};
    constexpr uint32_t kSpread = 23;
    Bus tail = bus_make(send.frames);
    std::vector<float> mono(send.frames);
    for (uint32_t i = 0; i < send.frames; ++i) mono[i] = 0.15f * (send.samples[2 * i] + send.samples[2 * i + 1]);
    for (int side = 0; side < 2; ++side) {
        std::vector<float> combs[4], allpasses[2];
        uint32_t comb_pos[4] = {}, allpass_pos[2] = {};
        float comb_damp[4] = {};
        for (int c = 0; c < 4; ++c) combs[c].assign(comb_lengths[c] + side * kSpread, 0.0f);
        for (int a = 0; a < 2; ++a) allpasses[a].assign(allpass_lengths[a] + side * kSpread, 0.0f);
        for (uint32_t i = 0; i < send.frames; ++i) {
            float in = mono[i];
            float out = 0;
            for (int c = 0; c < 4; ++c) {
                float y = combs[c][comb_pos[c]];
                out += y;
                // A low-pass inside the loop: damping 0 leaves it open, and values nearer 1 make
                // each round darker.
                comb_damp[c] = y * (1 - damping) + comb_damp[c] * damping;
                combs[c][comb_pos[c]] = in + comb_damp[c] * room;
                if (++comb_pos[c] == combs[c].size()) comb_pos[c] = 0;
            }
            for (int a = 0; a < 2; ++a) {
                float y = allpasses[a][allpass_pos[a]];
                allpasses[a][allpass_pos[a]] = out + y * 0.5f;
                out = y - out;
                if (++allpass_pos[a] == allpasses[a].size()) allpass_pos[a] = 0;
            }
            tail.samples[2 * i + side] = out;
        }
    }
    return tail;
}

// `kicks` must be in ascending order, because `next` only moves forward.
void duck_apply(Bus& bus, const std::vector<uint32_t>& kicks, float depth, float release_s) {
    if (kicks.empty()) return;
    size_t next = 0;
    // So long ago that the exponential is 0, which keeps the gain at 1 until the first kick.
    float since = 1e9f;
    for (uint32_t i = 0; i < bus.frames; ++i) {
        while (next < kicks.size() && kicks[next] <= i) {
            since = static_cast<float>(i - kicks[next]) * kDt;
            ++next;
        }
        // A 4 ms slope into the dip keeps the pump from clicking.
        float attack = std::min(since / 0.004f, 1.0f);
        // With depth 0.6 and release 0.2 s, the gain is 1 on the kick frame, about 0.41 after 4 ms
        // and about 0.78 after 0.2 s.
        float gain = 1.0f - depth * attack * std::exp(-since / release_s);
        bus.samples[2 * i] *= gain;
        bus.samples[2 * i + 1] *= gain;
        since += kDt;
    }
}
