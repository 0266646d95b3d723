#include "tests/show/show_run.h"

#include <gtest/gtest.h>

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

// Every ending says goodbye the same way: the show window is gone before the
// box comes, the box reads the farewell, OK ends the program with 0.
void farewell_expect(ShowRun& show)
{
    auto box = desktop_window_wait(farewell_caption, 30);
    ASSERT_TRUE(box) << program_stderr(show.program);
    EXPECT_TRUE(desktop_window_gone_wait(show_title, 1));
    EXPECT_EQ(show.box_text(*box, text_words(farewell_text)), text_words(farewell_text));
    box_dismiss(*box);
    EXPECT_TRUE(desktop_window_gone_wait(farewell_caption, 1));
    EXPECT_EQ(program_wait(show.program, 10), 0);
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

void show_timeline_expect(ShowRun& show)
{
    const std::vector<float> loading = picture("loading.jpg");
    const std::vector<float> title = grey_negative(picture("tusse.jpg"));
    const std::vector<float> kule = grey_negative(picture("veldig_kule.jpg"));
    const std::vector<float> greets = grey_negative(picture("greets.jpg"));

    // Until playback begins and for a moment after, the loading picture covers everything.
    double best = -1;
    while (show.before(0.2))
        best = std::max(best, grey_correlation(screen_grey(screen_grab()), loading));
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
        std::vector<float> screen = screen_grey(screen_grab());
        ASSERT_LT(show.clock(), moment.until) << "the screen was read too late";
        moment.check(screen);
    };
    look(moments[0]);
    look(moments[1]);

    // The first object scene opens on a white flash added to everything: the
    // first of its frames has even its darkest pixels lifted, while the
    // opening scene just before keeps black sprites. That frame is drawn one
    // opening frame after 25.55 s, so how white it is depends on how fast
    // the opening scene runs here; it may also reach the screen much later
    // (the GL compiles the scene's state first), so the test waits for the
    // first frame that no longer shows the title. When frames come slower
    // than four a second (a sanitizer build on a busy machine) the flash may
    // be nearly over in that frame, and its level is not judged.
    const double dark = 0.01;  // the darkest 1 %
    ASSERT_TRUE(show.clock_wait(24.5, 60));
    std::vector<float> previous = screen_grey(screen_grab());
    EXPECT_LT(grey_percentile(previous, dark), 20.0f) << "black sprites before the flash";
    int changes = 0;
    double from = show.clock();
    while (show.before(25.5)) {
        std::vector<float> screen = screen_grey(screen_grab());
        changes += grey_correlation(screen, previous) < 0.999;
        previous = std::move(screen);
    }
    double frames_per_second = changes / std::max(0.1, show.clock() - from);
    ASSERT_TRUE(show.clock_wait(25.55, 5));
    std::vector<float> first;
    while (show.before(35.0)) {
        std::vector<float> screen = screen_grey(screen_grab());
        if (grey_correlation(screen, title) < 0.5) {
            first = std::move(screen);
            break;
        }
    }
    ASSERT_FALSE(first.empty()) << "the first object scene never came";
    if (frames_per_second >= 4.0)
        EXPECT_GT(grey_percentile(first, dark), 100.0f) << "no white flash at 25.55 s";
    else
        std::printf("the opening scene ran at %.1f frames a second: flash level not judged\n", frames_per_second);
    for (size_t i = 2; i < std::size(moments); i++)
        look(moments[i]);
    farewell_expect(show);
    EXPECT_GT(show.clock(), 90.0);
}

void startup_failure_expect(ShowRun& show, const char* message)
{
    auto box = desktop_window_wait(error_caption, 60);
    ASSERT_TRUE(box) << program_stderr(show.program);
    EXPECT_TRUE(desktop_window_gone_wait(show_title, 1)) << "the display was not closed first";
    EXPECT_EQ(show.clock(), 0.0) << "no sound may have played";
    EXPECT_EQ(show.box_text(*box, text_words(message)), text_words(message));
    box_dismiss(*box);
    EXPECT_TRUE(desktop_window_gone_wait(error_caption, 1));
    EXPECT_EQ(program_wait(show.program, 10), 1);
}

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}
