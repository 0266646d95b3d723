/*
 * Composes the whole soundtrack in code and renders it to one stereo bus. Section functions turn
 * bar and step positions into sample offsets and add notes and hits to four separate buses, while
 * each kick's position is also recorded. Once all sections have run, the render ducks bass and
 * pads under those kicks, adds echo and reverb, sums the buses, then limits, fades and scales the
 * result. The harmony comes from one bar-to-chord lookup, so pads, bass, arpeggios and riff change
 * chord together. The same bar constants are also given out as cue times in seconds.
 */
#include "tools/content/song.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kStep = kSampleRate / 10;  // a sixteenth note at 150 BPM: 0.1 s
// A bar is 16 x 0.1 s = 1.6 s. Many loops below count to 16 directly, so changing this value alone
// would not change the metre.
constexpr uint32_t kStepsPerBar = 16;

// Where the arrangement turns; the show cuts on the same bars.
constexpr int kBuildBar = 8;     // 12.8 s: drums and bass come in
constexpr int kTitleBar = 11;    // 17.6 s: the title fades in
constexpr int kMainBar = 16;     // 25.6 s: first object scene
constexpr int kAccentBar1 = 24;  // 38.4 s: the big picture
constexpr int kAccentBar2 = 28;  // 44.8 s: last flash
constexpr int kDropBar = 32;     // 51.2 s: the fast scene
constexpr int kChangeBar = 40;   // 64.0 s: greetings
constexpr int kEndBar = 48;      // 76.8 s: credits
// The fade is set in seconds, not bars: 80 s is bar 50, two bars after kEndBar. It does not follow
// when the bars above are moved.
constexpr float kFadeStart = 80.0f;
constexpr float kFadeEnd = 85.0f;

// Gives a position in sample frames: at(8, 4) is step 132, or 13.2 s. A step of 16 or more simply
// runs on into the next bar.
uint32_t at(int bar, int step) { return (static_cast<uint32_t>(bar) * kStepsPerBar + step) * kStep; }

// A note written in sixteenths from the start of its phrase's first bar.
struct Note {
    // The bar counts from the phrase's start, and a length may cross bar lines: 24 steps last a
    // bar and a half.
    int bar, step, length;
    float pitch;
};

// Pitches are MIDI note numbers: kAm's 57, 60, 64, 69 are A, C, E, A over a root two octaves below
// the lowest. The arpeggio and the riff index pad directly, so all four tones must be filled, from
// low to high.
struct Chord {
    float pad[4];
    float root;
};

// A minor: Am F C G for most of the track, Dm G C E for the greetings.
const Chord kAm = {{57, 60, 64, 69}, 33};
const Chord kF = {{57, 60, 65, 69}, 29};
const Chord kC = {{55, 60, 64, 67}, 36};
const Chord kG = {{55, 59, 62, 67}, 31};
const Chord kDm = {{57, 62, 65, 69}, 38};
const Chord kE = {{56, 59, 64, 68}, 28};
const Chord* const kVerse[4] = {&kAm, &kF, &kC, &kG};
const Chord* const kBridge[4] = {&kDm, &kG, &kC, &kE};

// The intro holds each chord for two bars (0-1 Am, 2-3 F, 4-5 C, 6-7 G), later sections for one.
// The plain bar % 4 works because the section starts at 8, 16, 32 and 40 are multiples of four;
// moving one off that grid would start it in mid-progression.
const Chord& chord_at(int bar) {
    if (bar < kBuildBar) return *kVerse[(bar / 2) % 4];
    if (bar < kChangeBar) return *kVerse[bar % 4];
    if (bar < kEndBar) return *kBridge[bar % 4];
    return kAm;
}

// Eight bars in which the lengths in each bar add up to 16 steps, so the line has no written rests
// and a repeat can follow directly. The notes are written against the Am F C G cycle and need a
// first bar that falls on Am.
const Note kMelodyVerse[] = {
    {0, 0, 3, 69}, {0, 3, 3, 72}, {0, 6, 4, 76}, {0, 10, 2, 74}, {0, 12, 4, 72},
    {1, 0, 6, 69}, {1, 6, 2, 72}, {1, 8, 4, 77}, {1, 12, 4, 76},
    {2, 0, 3, 67}, {2, 3, 3, 72}, {2, 6, 4, 76}, {2, 10, 2, 79}, {2, 12, 4, 76},
    {3, 0, 6, 74}, {3, 6, 2, 71}, {3, 8, 4, 74}, {3, 12, 4, 67},
    {4, 0, 3, 76}, {4, 3, 3, 81}, {4, 6, 4, 79}, {4, 10, 2, 76}, {4, 12, 4, 72},
    {5, 0, 3, 72}, {5, 3, 3, 77}, {5, 6, 4, 76}, {5, 10, 2, 72}, {5, 12, 4, 69},
    {6, 0, 3, 67}, {6, 3, 3, 72}, {6, 6, 2, 76}, {6, 8, 2, 74}, {6, 10, 2, 72}, {6, 12, 4, 71},
    {7, 0, 8, 71}, {7, 8, 2, 69}, {7, 10, 2, 71}, {7, 12, 4, 74},
};

// Also eight full bars, written against Dm G C E. The last note, 80, is the third of E and leads
// up a semitone to the 81 that opens the ending.
const Note kMelodyBridge[] = {
    {0, 0, 6, 77}, {0, 6, 2, 76}, {0, 8, 8, 74},
    {1, 0, 4, 74}, {1, 4, 4, 71}, {1, 8, 4, 74}, {1, 12, 4, 79},
    {2, 0, 6, 76}, {2, 6, 2, 79}, {2, 8, 4, 76}, {2, 12, 4, 72},
    {3, 0, 8, 71}, {3, 8, 4, 68}, {3, 12, 4, 71},
    {4, 0, 6, 81}, {4, 6, 2, 79}, {4, 8, 8, 77},
    {5, 0, 4, 77}, {5, 4, 4, 74}, {5, 8, 8, 71},
    {6, 0, 4, 72}, {6, 4, 4, 76}, {6, 8, 8, 79},
    {7, 0, 4, 71}, {7, 4, 4, 76}, {7, 8, 8, 80},
};

// The notes join end to end over 80 steps, five bars, so the last one stops around 84.8 s, just
// before the fade reaches zero.
const Note kMelodyEnd[] = {
    {0, 0, 24, 81}, {1, 8, 8, 76}, {2, 0, 16, 72}, {3, 0, 32, 69},
};

// The drop's riff: chord tones on a 3-3-2 pulse, steps and which tone.
const int kRiffSteps[] = {0, 2, 3, 5, 6, 8, 10, 11, 13, 14};
// Paired by index with kRiffSteps, so both need the same length, and each value must be 0 to 3
// because it picks a tone from Chord::pad.
const int kRiffTones[] = {0, 2, 1, 3, 2, 0, 2, 1, 3, 2};

// The buses stay apart so each gets its own treatment: bass and pads are ducked, the lead is
// echoed, and the drums get neither. The render fills this struct by position, so the member order
// matters.
struct Mix {
    Bus drums, bass, pads, lead;  // plucks share the lead's echoes
    std::vector<uint32_t> kicks;
    Noise noise;
};

// Records the position as well as adding the sound. A kick added straight to the drum bus would
// leave bass and pads unducked beneath it.
void kick(Mix& mix, int bar, int step, float gain) {
    kick_add(mix.drums, at(bar, step), 0.7f * gain);
    mix.kicks.push_back(at(bar, step));
}

void melody(Mix& mix, int first_bar, const Note* notes, size_t count, float transpose, float gain) {
    for (size_t i = 0; i < count; ++i) {
        const Note& n = notes[i];
        // Held a little short of the written length so the phrase breathes.
        uint32_t held = n.length * kStep - kStep / 4;
        lead_add(mix.lead, at(first_bar + n.bar, n.step), held, n.pitch + transpose, gain, 0.0f);
    }
}

// Runs up and down the bar's chord an octave above the pads: over Am the eight-step pattern is 69,
// 72, 76, 81, 76, 72, 76, 81, played twice. The first step of each beat is at full gain, the
// others at 0.7.
void arpeggio(Mix& mix, int bar, float gain) {
    static const int order[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    const Chord& chord = chord_at(bar);
    for (int s = 0; s < 16; ++s) {
        float pitch = chord.pad[order[s % 8]] + 12;
        pluck_add(mix.lead, at(bar, s), pitch, gain * (s % 4 == 0 ? 1.0f : 0.7f), (s % 2) ? 0.45f : -0.45f);
    }
}

void sixteenth_hats(Mix& mix, int bar, float gain) {
    static const float accent[4] = {0.55f, 0.3f, 1.0f, 0.35f};
    for (int s = 0; s < 16; ++s) {
        // The strongest accent and the longer hat fall halfway between beats, where no kick plays.
        bool open = s % 4 == 2;
        hat_add(mix.drums, at(bar, s), gain * accent[s % 4], open ? 0.08f : 0.022f, open ? -0.15f : 0.25f,
                mix.noise);
    }
}

void snare_roll(Mix& mix, int bar, int from_step, float gain) {
    for (int s = from_step; s < 16; ++s) {
        // Climbs evenly and reaches full gain on step 15 wherever it starts: from step 8 the first
        // hit has 0.43 of the gain. The roll thus peaks right before the next bar.
        float rise = static_cast<float>(s - from_step + 1) / (16 - from_step);
        snare_add(mix.drums, at(bar, s), gain * (0.35f + 0.65f * rise), mix.noise);
    }
}

void big_hit(Mix& mix, int bar, float gain) {
    crash_add(mix.drums, at(bar, 0), 0.5f * gain, mix.noise);
    impact_add(mix.drums, at(bar, 0), 0.7f * gain);
}

void pads(Mix& mix) {
    for (int bar = 0; bar < kEndBar + 4; ++bar) {
        bool intro = bar < kBuildBar;
        // Each intro chord already lasts two bars, so the odd bars are skipped to avoid laying a
        // second pad over it.
        if (intro && bar % 2) continue;
        int bars = intro ? 2 : (bar == kEndBar ? 4 : 1);
        // The chord begun at kEndBar covers four bars, to 83.2 s, so the loop ends right after it.
        if (bar > kEndBar) break;
        // The intro opens up step by step, 0.12, 0.24, 0.36 and 0.48 at bars 0, 2, 4 and 6, and
        // arrives near the 0.55 used from the build on.
        float brightness = intro ? 0.12f + 0.06f * bar : 0.55f;
        if (bar >= kDropBar && bar < kChangeBar) brightness = 0.8f;
        if (bar >= kEndBar) brightness = 0.4f;
        float gain = intro ? 0.9f : 0.5f;
        pad_add(mix.pads, at(bar, 0), bars * kStepsPerBar * kStep, chord_at(bar).pad, 4, gain, brightness);
    }
}

void intro_and_build(Mix& mix) {
    for (int bar = 4; bar < kMainBar; ++bar) arpeggio(mix, bar, bar < kBuildBar ? 0.16f : 0.13f);
    for (int bar = 6; bar < kBuildBar; ++bar)
        for (int s = 2; s < 16; s += 4) hat_add(mix.drums, at(bar, s), 0.25f, 0.05f, 0.2f, mix.noise);
    // Starts one bar before kBuildBar and lasts one bar, so it ends exactly where the drums and
    // bass enter.
    riser_add(mix.drums, at(7, 0), kStepsPerBar * kStep, 0.25f, mix.noise);

    crash_add(mix.drums, at(kBuildBar, 0), 0.3f, mix.noise);
    crash_add(mix.drums, at(kTitleBar, 0), 0.4f, mix.noise);
    for (int bar = kBuildBar; bar < kMainBar; ++bar) {
        bool last = bar == kMainBar - 1;
        // The last bar stops the kicks after two beats, leaving its second half to the snare roll.
        for (int beat = 0; beat < (last ? 2 : 4); ++beat) kick(mix, bar, 4 * beat, 0.85f);
        for (int s = 2; s < 16; s += 4) {
            hat_add(mix.drums, at(bar, s), 0.4f, 0.07f, -0.1f, mix.noise);
            // The bass starts halfway between kicks and ends 300 samples before the next one, so
            // the two take turns.
            bass_add(mix.bass, at(bar, s), 2 * kStep - 300, chord_at(bar).root, 0.5f, 0.4f);
        }
        if (bar >= 12 && !last) {
            snare_add(mix.drums, at(bar, 4), 0.45f, mix.noise);
            snare_add(mix.drums, at(bar, 12), 0.45f, mix.noise);
        }
    }
    snare_roll(mix, kMainBar - 1, 0, 0.5f);
    riser_add(mix.drums, at(kMainBar - 2, 0), 2 * kStepsPerBar * kStep, 0.3f, mix.noise);
}

void main_groove(Mix& mix) {
    big_hit(mix, kMainBar, 1.0f);
    big_hit(mix, kAccentBar1, 1.0f);
    big_hit(mix, kAccentBar2, 0.8f);
    for (int bar = kMainBar; bar < kDropBar; ++bar) {
        bool last = bar == kDropBar - 1;
        for (int beat = 0; beat < (last ? 3 : 4); ++beat) kick(mix, bar, 4 * beat, 0.9f);
        if (!last) {
            for (int s : {4, 12}) {
                snare_add(mix.drums, at(bar, s), 0.5f, mix.noise);
                clap_add(mix.drums, at(bar, s), 0.25f, mix.noise);
            }
        }
        sixteenth_hats(mix, bar, 0.35f);
        // A small fill closes every four-bar phrase.
        if (bar % 4 == 3 && !last) {
            // Plays in bars 19, 23 and 27. Bar 31 is left out because the longer roll into the
            // drop takes its place.
            snare_add(mix.drums, at(bar, 14), 0.25f, mix.noise);
            snare_add(mix.drums, at(bar, 15), 0.35f, mix.noise);
        }
        // Rolling bass between the kicks, jumping the octave on the last sixteenth.
        float root = chord_at(bar).root;
        // Step 0 of each beat is left to the kick. With an Am root of 33 the other three play 33,
        // 33, 45.
        for (int beat = 0; beat < 4; ++beat)
            for (int s = 1; s < 4; ++s)
                bass_add(mix.bass, at(bar, 4 * beat + s), kStep - 300, root + (s == 3 ? 12 : 0), 0.45f, 0.55f);
    }
    // The eight-bar verse fills bars 16 to 23 and repeats an octave higher, at lower gain, up to
    // the drop. This relies on the sections being exactly eight bars apart.
    melody(mix, kMainBar, kMelodyVerse, std::size(kMelodyVerse), 0, 0.32f);
    melody(mix, kAccentBar1, kMelodyVerse, std::size(kMelodyVerse), 12, 0.24f);
    snare_roll(mix, kDropBar - 1, 8, 0.55f);
    riser_add(mix.drums, at(kDropBar - 2, 0), 2 * kStepsPerBar * kStep, 0.35f, mix.noise);
}

void drop(Mix& mix) {
    big_hit(mix, kDropBar, 1.1f);
    for (int bar = kDropBar; bar < kChangeBar; ++bar) {
        bool last = bar == kChangeBar - 1;
        for (int beat = 0; beat < 4; ++beat) kick(mix, bar, 4 * beat, 0.95f);
        for (int s : {4, 12}) {
            snare_add(mix.drums, at(bar, s), 0.55f, mix.noise);
            clap_add(mix.drums, at(bar, s), 0.3f, mix.noise);
        }
        sixteenth_hats(mix, bar, 0.4f);
        // Octave-jumping eighths: the bounce of the fast scene.
        float root = chord_at(bar).root;
        for (int e = 0; e < 8; ++e)
            bass_add(mix.bass, at(bar, 2 * e), 2 * kStep - 500, root + (e % 2 ? 12 : 0), 0.5f, 0.8f);
        const Chord& chord = chord_at(bar);
        // The lead plays the chord tones an octave above the pads, with a quiet pluck another
        // octave up. Each lead note lasts one and a half steps, so it overlaps the next where riff
        // steps are adjacent, as at 2 and 3.
        for (size_t i = 0; i < std::size(kRiffSteps); ++i) {
            float pitch = chord.pad[kRiffTones[i]] + 12;
            lead_add(mix.lead, at(bar, kRiffSteps[i]), kStep + kStep / 2, pitch, 0.22f, 0.0f);
            pluck_add(mix.lead, at(bar, kRiffSteps[i]), pitch + 12, 0.08f, (i % 2) ? 0.5f : -0.5f);
        }
        if (last) snare_roll(mix, bar, 8, 0.5f);
    }
    riser_add(mix.drums, at(kChangeBar - 1, 0), kStepsPerBar * kStep, 0.3f, mix.noise);
}

void bridge(Mix& mix) {
    big_hit(mix, kChangeBar, 0.9f);
    for (int bar = kChangeBar; bar < kEndBar; ++bar) {
        // Bars 40 to 43 have one snare, on step 8, which makes the beat feel half as fast. Bars 44
        // to 46 return to steps 4 and 12, and bar 47 has only the closing roll.
        bool half_time = bar < kChangeBar + 4;
        bool last = bar == kEndBar - 1;
        for (int beat = 0; beat < (last ? 3 : 4); ++beat) kick(mix, bar, 4 * beat, 0.85f);
        if (half_time) {
            snare_add(mix.drums, at(bar, 8), 0.55f, mix.noise);
        } else if (!last) {
            snare_add(mix.drums, at(bar, 4), 0.5f, mix.noise);
            snare_add(mix.drums, at(bar, 12), 0.5f, mix.noise);
        }
        for (int s = 0; s < 16; s += 2)
            hat_add(mix.drums, at(bar, s), s % 4 ? 0.35f : 0.2f, s % 4 ? 0.07f : 0.02f, 0.1f, mix.noise);
        float root = chord_at(bar).root;
        // Start step and length: the notes begin at 0, 6 and 12, and each stops a little over a
        // step before the next, so the pulse stays separated.
        static const int pulse[3][2] = {{0, 5}, {6, 5}, {12, 3}};
        for (const auto& p : pulse)
            bass_add(mix.bass, at(bar, p[0]), p[1] * kStep - 400, root, 0.5f, 0.5f);
        arpeggio(mix, bar, 0.07f);
    }
    melody(mix, kChangeBar, kMelodyBridge, std::size(kMelodyBridge), 0, 0.3f);
    snare_roll(mix, kEndBar - 1, 12, 0.5f);
    riser_add(mix.drums, at(kEndBar - 1, 0), kStepsPerBar * kStep, 0.3f, mix.noise);
}

void ending(Mix& mix) {
    big_hit(mix, kEndBar, 1.0f);
    kick(mix, kEndBar, 0, 0.9f);
    // Five bars long, to match the closing melody and carry the low end almost to the end of the
    // fade.
    bass_add(mix.bass, at(kEndBar, 0), 5 * kStepsPerBar * kStep, kAm.root, 0.45f, 0.3f);
    melody(mix, kEndBar, kMelodyEnd, std::size(kMelodyEnd), 0, 0.28f);
}

// Peaks above the knee are bent towards the ceiling instead of clipped.
float soft_limit(float x, float knee) {
    float a = std::fabs(x);
    if (a <= knee) return x;
    float over = (a - knee) / (1.0f - knee);
    // Leaves the knee at slope 1, so there is no audible corner, and approaches 1 without reaching
    // it. With a knee of 0.6, an input of 1.3 gives over = 1.75 and comes out at about 0.85. The
    // knee must stay below 1 or the division above breaks down.
    float bent = knee + (1.0f - knee) * over / (1.0f + over);
    return x < 0 ? -bent : bent;
}

}  // namespace

Bus song_render() {
    uint32_t frames = static_cast<uint32_t>(kSongSeconds * kSampleRate);
    Mix mix{bus_make(frames), bus_make(frames), bus_make(frames), bus_make(frames), {}, {}};
    pads(mix);
    intro_and_build(mix);
    main_groove(mix);
    drop(mix);
    bridge(mix);
    ending(mix);

    // Ducking needs the complete list of kicks, so it has to wait until every section has run.
    // Sorting keeps the list in time order whatever order the sections are called in.
    std::sort(mix.kicks.begin(), mix.kicks.end());
    duck_apply(mix.bass, mix.kicks, 0.6f, 0.09f);
    duck_apply(mix.pads, mix.kicks, 0.45f, 0.16f);
    // Echoes come three sixteenths, 0.3 s, after the note and so fall off the main beats.
    delay_apply(mix.lead, 3 * kStep, 0.4f, 0.35f);

    // First holds only what feeds the reverb: mostly pads, some lead, a trace of drums and no
    // bass, which keeps the low end clear. The reverb's result then replaces it, and the four
    // buses are added on top at their real levels.
    Bus master = bus_make(frames);
    bus_mix(master, mix.pads, 0.75f);
    bus_mix(master, mix.lead, 0.3f);
    bus_mix(master, mix.drums, 0.1f);
    master = reverb_tail(master, 0.8f, 0.32f);
    bus_mix(master, mix.drums, 1.0f);
    bus_mix(master, mix.bass, 1.0f);
    bus_mix(master, mix.pads, 1.5f);
    bus_mix(master, mix.lead, 0.9f);

    // The floor avoids dividing by zero when the mix is silent.
    float peak = std::max(bus_peak(master), 1e-6f);
    for (uint32_t i = 0; i < frames; ++i) {
        float t = static_cast<float>(i) / kSampleRate;
        float fade = 1.0f;
        if (t > kFadeEnd) {
            fade = 0.0f;
        } else if (t > kFadeStart) {
            float x = (t - kFadeStart) / (kFadeEnd - kFadeStart);
            // Half a cosine wave: 1 at 80 s, 0.5 at 82.5 s and 0 at 85 s, with no sudden change of
            // slope at either end.
            fade = 0.5f + 0.5f * std::cos(x * 3.14159265f);
        }
        for (int c = 0; c < 2; ++c) {
            float& s = master.samples[2 * i + c];
            // The loudest sample is driven to 1.3 and bent back to about 0.85, while anything
            // below 46 % of the peak stays under the knee and keeps its shape. Fading after the
            // limiter keeps the fade from changing how much is bent.
            s = soft_limit(s / peak * 1.3f, 0.6f) * fade;
        }
    }
    // -4 dBFS: Vorbis rebuilds the big hits up to 2 dB higher than it was given.
    float target = 0.631f / std::max(bus_peak(master), 1e-6f);
    // The peak is measured afresh for this gain because limiting and fading have changed it.
    for (float& s : master.samples) s *= target;
    return master;
}

// Times are in ascending order. They match the audio only while kSongBarSeconds equals sixteen
// steps of kStep, 1.6 s.
std::vector<float> song_cues() {
    std::vector<float> cues;
    for (int bar : {kBuildBar, kTitleBar, kMainBar, kAccentBar1, kAccentBar2, kDropBar, kChangeBar, kEndBar})
        cues.push_back(bar * kSongBarSeconds);
    cues.push_back(kFadeEnd);
    return cues;
}
