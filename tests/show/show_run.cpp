#include "tests/show/show_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

const char* const show_title = "TUSSE!!!!1";
const char* const farewell_caption = "In your face";
const char* const farewell_text = "Frigi minnet ditt sjøl, taper";
const char* const error_caption = "Error";

namespace {

const fs::path stage_dir = TUSSE_STAGE_DIR;
constexpr double sound_bytes_per_second = 44100.0 * 4;

// Offset of the first stereo frame with a sample clearly above silence.
std::optional<uint64_t> audible_offset(const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i + 1 < size; i += 2) {
        int sample = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
        if (sample > 64 || sample < -64)
            return i / 4 * 4;
    }
    return std::nullopt;
}

// Where the soundtrack's first audible sample lies in the track itself (it
// may open with a moment of silence), in bytes of 16-bit stereo.
uint64_t soundtrack_lead_bytes()
{
    static const uint64_t lead = [] {
        std::string pcm = command_output("ffmpeg -v error -i '" + (stage_dir / "data" / "doviror.ogg").string() +
                                         "' -t 10 -f s16le -ac 2 -ar 44100 - 2>/dev/null");
        return audible_offset(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size()).value_or(0);
    }();
    return lead;
}

std::vector<float> picture(const std::string& name)
{
    return picture_grey(stage_dir / "data" / name, 640, 480);
}

// The screen follows `expected` (correlation above `least`), and clearly
// better than the same picture upside down (by `margin`).
void screen_shows(const std::vector<float>& screen, const std::vector<float>& expected, double least, double margin)
{
    ASSERT_EQ(screen.size(), expected.size());
    double straight = grey_correlation(screen, expected);
    double flipped = grey_correlation(screen, grey_upside_down(expected, 640));
    EXPECT_GT(straight, least);
    EXPECT_GT(straight, flipped + margin);
}

// A moment of the show to look at: the screen is judged when the sound
// reaches `at`, and only if the look ended before `until`, while the same
// picture was still due. Moments sit a second or more after any change, as
// frames reach the screen late when the GL compiles new state.
struct Moment {
    double at;
    double until;
    const char* what;
    std::function<void(const std::vector<float>&)> check;
};

}  // namespace

void box_expect(ShowRun& show, const std::string& caption, const std::string& text, int exit_code)
{
    auto box = desktop_window_wait(caption, 120);
    ASSERT_TRUE(box) << program_stderr(show.program);
    EXPECT_TRUE(desktop_window_gone_wait(show_title, 1)) << "the display was not closed first";
    EXPECT_EQ(show.box_text(*box, caption), text);
    if (show.box_read_off_screen) {
        const std::string words = text_words(text);
        const size_t slack = words.size() / 6;
        const std::string seen = window_text(*box, words, slack, 60);
        EXPECT_LE(text_distance(seen, words), slack) << "the box reads \"" << seen << "\"";
    }
    EXPECT_TRUE(box_dismiss(*box, 60));
    EXPECT_EQ(program_wait(show.program, 120), exit_code) << program_stderr(show.program);
}

// Every ending says goodbye the same way.
void farewell_expect(ShowRun& show)
{
    box_expect(show, farewell_caption, farewell_text, 0);
}

// Seconds of soundtrack played so far. The device plays silence from the
// moment it opens, so the clock starts where the track becomes audible,
// less the track's own lead-in.
double ShowRun::clock()
{
    std::error_code error;
    uint64_t size = fs::file_size(sound_file, error);
    if (error)
        return 0.0;
    if (!playback_start && size > scanned) {
        std::ifstream in(sound_file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(scanned));
        std::vector<uint8_t> bytes(size - scanned);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (auto at = audible_offset(bytes.data(), static_cast<size_t>(in.gcount())))
            playback_start = scanned + *at - std::min(scanned + *at, soundtrack_lead_bytes());
        else
            scanned += static_cast<uint64_t>(in.gcount()) / 4 * 4;
    }
    if (!playback_start)
        return 0.0;
    return static_cast<double>(size - std::min(size, *playback_start)) / sound_bytes_per_second;
}

bool ShowRun::running() { return program_wait(program, 0) == std::nullopt; }

bool ShowRun::clock_wait(double seconds, double timeout)
{
    auto start = std::chrono::steady_clock::now();
    while (clock() < seconds) {
        if (seconds_since(start) > timeout || !running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ShowRun::before(double seconds) { return clock() < seconds && running(); }

std::vector<float> ShowRun::screen_look(double& at)
{
    if (!holdable) {
        std::vector<float> screen = screen_grey(screen_grab());
        at = clock();
        return screen;
    }
    program_hold(program);
    at = clock();
    std::vector<float> screen = screen_grey(screen_grab());
    program_release(program);
    return screen;
}

void show_timeline_expect(ShowRun& show, double until)
{
    const std::vector<float> loading = picture("loading.jpg");
    const std::vector<float> title = grey_negative(picture("tusse.jpg"));
    const std::vector<float> kule = grey_negative(picture("veldig_kule.jpg"));
    const std::vector<float> greets = grey_negative(picture("greets.jpg"));

    // From before the window opens until playback begins and for a moment
    // after, the loading picture covers everything. That may be a shorter
    // while than a look at the screen takes on a busy machine, so the show
    // is held still for each look (where it can be) and goes on for a moment
    // between looks, from its start.
    auto start = std::chrono::steady_clock::now();
    double best = -1;
    do {
        double at = 0;
        best = std::max(best, grey_correlation(show.screen_look(at), loading));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (best <= 0.9 && show.before(0.2) && seconds_since(start) < 120);
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    EXPECT_GT(best, 0.9) << "the loading picture was never seen";

    const Moment moments[] = {
        {10.0, 17.5, "sprites darken a white background",
         [&](const std::vector<float>& s) {
             EXPECT_GT(grey_share(s, 200, 255), 0.5);
             EXPECT_GT(grey_share(s, 0, 150), 0.01);
             EXPECT_LT(grey_correlation(s, loading), 0.5);
         }},
        {21.0, 25.55, "the title picture subtracted from white", [&](const auto& s) { screen_shows(s, title, 0.6, 0.3); }},
        // The picture is nearly symmetric top to bottom: a small margin tells the ways apart.
        {42.0, 44.75, "the first object scene's picture subtracted", [&](const auto& s) { screen_shows(s, kule, 0.7, 0.08); }},
        {58.0, 63.9, "the second object scene before the greetings",
         [&](const std::vector<float>& s) {
             EXPECT_LT(grey_correlation(s, greets), 0.25);
             EXPECT_LT(grey_correlation(s, kule), 0.3);
             EXPECT_GT(grey_share(s, 30, 255), 0.5);
         }},
        {70.0, 76.8, "the greetings subtracted", [&](const auto& s) { screen_shows(s, greets, 0.35, 0.25); }},
        {80.0, 83.0, "the closing picture as it is",
         [&](const auto& s) { screen_shows(s, picture("mothefuckas.jpg"), 0.9, 0.3); }},
        {87.0, 90.0, "black until the end", [&](const std::vector<float>& s) { EXPECT_GT(grey_share(s, 0, 8), 0.99); }},
    };
    auto look = [&](const Moment& moment) {
        SCOPED_TRACE(moment.what);
        ASSERT_TRUE(show.clock_wait(moment.at, 60));
        double at = 0;
        std::vector<float> screen = show.screen_look(at);
        ASSERT_LT(at, moment.until) << "the screen was read too late";
        moment.check(screen);
    };
    look(moments[0]);
    if (until < moments[1].at) {
        // A short range: the opening's first moment, then the viewer leaves.
        key_press("Escape");
        farewell_expect(show);
        EXPECT_LT(show.clock(), moments[1].at) << "the show went on after Escape";
        return;
    }
    look(moments[1]);

    // The first object scene opens on a white flash added to everything,
    // fading from full at 25.55 s to nothing a second later: a frame drawn at
    // show time t has even its darkest pixels lifted to 255 (1 - (t - 25.55)),
    // while the opening scene just before keeps black sprites. The scene's
    // first frame may reach the screen late (the GL compiles its state first,
    // slowly on a busy machine); it was drawn by the sound's position at the
    // look, plus what the sound device holds ahead of the file. A frame that
    // may be past the flash is not judged. Between looks the show goes on
    // for a moment.
    const double dark = 0.01;  // the darkest 1 %
    ASSERT_TRUE(show.clock_wait(24.5, 60));
    EXPECT_LT(grey_percentile(screen_grey(screen_grab()), dark), 20.0f) << "black sprites before the flash";
    std::vector<float> first;
    double drawn_by = 0;
    while (show.before(35.0)) {
        double at = 0;
        std::vector<float> screen = show.screen_look(at);
        if (grey_correlation(screen, title) < 0.5) {
            drawn_by = at + show.device_lead;
            first = std::move(screen);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(first.empty()) << "the first object scene never came";
    const double least = 255.0 * (1.0 - (drawn_by - 25.55));
    if (least > 0)
        EXPECT_GT(grey_percentile(first, dark), least - 8.0) << "no white flash; drawn by " << drawn_by << " s";
    else
        std::printf("the first object scene reached the screen by %.2f s: flash level not judged\n", drawn_by);
    for (size_t i = 2; i < std::size(moments); i++)
        look(moments[i]);
    farewell_expect(show);
    // The sound reached 90 s, less what the device held when it was closed.
    EXPECT_GT(show.clock(), 90.0 - show.device_lead);
}

void startup_failure_expect(ShowRun& show, const char* message)
{
    box_expect(show, error_caption, message, 1);
    EXPECT_EQ(show.clock(), 0.0) << "no sound may have played";
}

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}
