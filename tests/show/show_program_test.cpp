// The real `tusse` program on an X desktop, driven as a person would: started
// from its folder, watched in screenshots, ended with Escape or the window
// manager's close, or left to finish. Sound goes to SDL's disk driver, whose
// output file grows at the play rate and so tells the test where the show is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/show/desktop.h"

namespace fs = std::filesystem;

namespace {

const fs::path stage_dir = TUSSE_STAGE_DIR;
const fs::path program_path = TUSSE_PROGRAM;
const fs::path work_dir = TUSSE_WORK_DIR;
const fs::path hide_shim = TUSSE_HIDE_SHIM;
const fs::path keep_shim = TUSSE_KEEP_SHIM;
const fs::path record_shim = TUSSE_RECORD_SHIM;

const char* const show_title = "TUSSE!!!!1";
const char* const farewell_caption = "In your face";
const char* const farewell_text = "Frigi minnet ditt sjøl, taper";
const char* const error_caption = "Error";  // what the system shows for no caption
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

// A working folder like the stage. To take assets away it goes without the
// archive (which holds them all) and loses them from data/.
fs::path folder_make(const std::string& name, const std::vector<std::string>& missing = {})
{
    fs::path folder = work_dir / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (missing.empty())
        fs::copy(stage_dir / "vazov.tmp", folder / "vazov.tmp");
    fs::copy(stage_dir / "data", folder / "data", fs::copy_options::recursive);
    for (const auto& asset : missing)
        fs::remove(folder / "data" / asset);
    return folder;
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

// Every run keeps the GL driver loaded until it exits, so that the leak
// check can name what the driver keeps, and records its message boxes in
// `boxes`. A preload the case asks for comes first.
std::vector<std::pair<std::string, std::string>> preloads_add(std::vector<std::pair<std::string, std::string>> env,
                                                              const fs::path& boxes)
{
    std::string preload = keep_shim.string() + ":" + record_shim.string();
    std::string asan = "verify_asan_link_order=0";  // the shims come before the runtime
    if (const char* given = std::getenv("ASAN_OPTIONS"))
        asan = std::string(given) + ":" + asan;
    for (auto it = env.begin(); it != env.end();) {
        if (it->first == "LD_PRELOAD") {
            preload = it->second + ":" + preload;
            it = env.erase(it);
        } else {
            ++it;
        }
    }
    env.insert(env.begin(), {{"LD_PRELOAD", preload}, {"TUSSE_MESSAGE_BOX_LOG", boxes.string()}, {"ASAN_OPTIONS", asan}});
    return env;
}

// The boxes the program asked for, as the recording shim wrote them.
std::vector<std::pair<std::string, std::string>> boxes_read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::pair<std::string, std::string>> boxes;
    std::string caption, text;
    while (std::getline(in, caption, '\0') && std::getline(in, text, '\0'))
        boxes.emplace_back(caption, text);
    return boxes;
}

struct Show {
    fs::path folder;
    fs::path sound_file;
    fs::path boxes_file;
    Program program;
    // Byte offset in the sound file at which playback began, once heard.
    std::optional<uint64_t> playback_start;
    uint64_t scanned = 0;

    Show(const std::string& name, std::vector<std::pair<std::string, std::string>> env = {},
         const std::vector<std::string>& missing = {}, const std::vector<std::string>& unset = {})
        : folder(folder_make(name, missing))
    {
        sound_file = folder.string() + ".pcm";
        boxes_file = folder.string() + ".boxes";
        fs::remove(sound_file);
        fs::remove(boxes_file);
        env.insert(env.begin(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound_file.string()}});
        program = program_start(program_path, folder, preloads_add(env, boxes_file), unset);
    }
    ~Show() { program_kill(program); }

    // Seconds of soundtrack played so far. The device plays silence from the
    // moment it opens, so the clock starts where the track becomes audible,
    // less the track's own lead-in.
    double clock()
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
    bool running() { return program_wait(program, 0) == std::nullopt; }
    bool clock_wait(double seconds, double timeout)
    {
        auto start = std::chrono::steady_clock::now();
        while (clock() < seconds) {
            if (seconds_since(start) > timeout || !running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // True while the sound has not reached `seconds` and the show still runs.
    bool before(double seconds) { return clock() < seconds && running(); }
    // The screen with the show held still, however long the look takes, and
    // the sound's position then in `at`: what the screen shows was drawn by
    // that position (give or take what the sound device holds ahead of the file).
    std::vector<float> screen_held(double& at)
    {
        program_hold(program);
        at = clock();
        std::vector<float> screen = screen_grey(screen_grab());
        program_release(program);
        return screen;
    }
};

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

// The program's one message box: it asked for exactly these words, the
// show window was gone before the box came, and the box shows the words
// (read off the screen, where a letter may be mistaken now and then, but a
// box without its text fails). OK ends the program with `exit_code`.
void box_expect(Show& show, const std::string& caption, const std::string& text, int exit_code)
{
    auto box = desktop_window_wait(caption, 120);
    ASSERT_TRUE(box) << program_stderr(show.program);
    EXPECT_TRUE(desktop_window_gone_wait(show_title, 1)) << "the display was not closed first";
    // The record is written before the box is asked for.
    const std::vector<std::pair<std::string, std::string>> asked{{caption, text}};
    EXPECT_EQ(boxes_read(show.boxes_file), asked);
    const std::string words = text_words(text);
    const size_t slack = words.size() / 6;
    const std::string seen = window_text(*box, words, slack, 60);
    EXPECT_LE(text_distance(seen, words), slack) << "the box reads \"" << seen << "\"";
    EXPECT_TRUE(box_dismiss(*box, 60));
    EXPECT_EQ(program_wait(show.program, 120), exit_code) << program_stderr(show.program);
}

// Every ending says goodbye the same way.
void farewell_expect(Show& show)
{
    box_expect(show, farewell_caption, farewell_text, 0);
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

TEST(ShowProgram, PlaysTheTimelineAndEndsByItself)
{
    const std::vector<float> loading = picture("loading.jpg");
    const std::vector<float> title = grey_negative(picture("tusse.jpg"));
    const std::vector<float> kule = grey_negative(picture("veldig_kule.jpg"));
    const std::vector<float> greets = grey_negative(picture("greets.jpg"));

    // From before the window opens until playback begins and for a moment
    // after, the loading picture covers everything. That may be a shorter
    // while than a look at the screen takes on a busy machine, so the show
    // is held still for each look and goes on for a moment between looks,
    // from its start.
    Show show("whole");
    auto start = std::chrono::steady_clock::now();
    double best = -1;
    do {
        double at = 0;
        best = std::max(best, grey_correlation(show.screen_held(at), loading));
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
        std::vector<float> screen = show.screen_held(at);
        ASSERT_LT(at, moment.until) << "the screen was read too late";
        moment.check(screen);
    };
    look(moments[0]);
    look(moments[1]);

    // The first object scene opens on a white flash added to everything,
    // fading from full at 25.55 s to nothing a second later: a frame drawn at
    // show time t has even its darkest pixels lifted to 255 (1 - (t - 25.55)),
    // while the opening scene just before keeps black sprites. The scene's
    // first frame may reach the screen late (the GL compiles its state first,
    // slowly on a busy machine); it was drawn by the sound's position when
    // the show was held for the look, plus what the sound device holds ahead
    // of the file. A frame that may be past the flash is not judged. Between
    // looks the show goes on for a moment.
    const double dark = 0.01;  // the darkest 1 %
    const double device_lead = 0.25;
    ASSERT_TRUE(show.clock_wait(24.5, 60));
    EXPECT_LT(grey_percentile(screen_grey(screen_grab()), dark), 20.0f) << "black sprites before the flash";
    std::vector<float> first;
    double drawn_by = 0;
    while (show.before(35.0)) {
        double at = 0;
        std::vector<float> screen = show.screen_held(at);
        if (grey_correlation(screen, title) < 0.5) {
            drawn_by = at + device_lead;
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
    EXPECT_GT(show.clock(), 90.0);
}

// Escape, and the window manager's close (Alt+F4) on the show window.
struct Ending {
    const char* name;
    bool window_manager;
    const char* keys;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class ShowEnding : public testing::TestWithParam<Ending> {};

TEST_P(ShowEnding, EndsWithTheFarewell)
{
    const Ending& ending = GetParam();
    Program manager;
    if (ending.window_manager)
        manager = program_start("/usr/bin/openbox", work_dir, {});
    Show show(ending.name);
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    ASSERT_TRUE(show.clock_wait(1.0, 120));
    // The window manager takes a moment to start and take the window in.
    if (ending.window_manager) {
        ASSERT_TRUE(desktop_managed_wait(120)) << "the window manager never took the show window";
    }
    key_press(ending.keys);
    farewell_expect(show);
    // It ended early: a few seconds of sound, not the whole show.
    EXPECT_LT(show.clock(), 30.0);
    program_kill(manager);
}

INSTANTIATE_TEST_SUITE_P(Show, ShowEnding,
                         testing::Values(Ending{"escape", false, "Escape"}, Ending{"window_close", true, "alt+F4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each start-up failure, provoked for real: its message, exit code 1, and no
// show window left behind when the message comes.
struct Failure {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    std::vector<std::string> missing;
    const char* message;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class ShowStartupFailure : public testing::TestWithParam<Failure> {};

TEST_P(ShowStartupFailure, SaysWhyAndExitsWithOne)
{
    const Failure& failure = GetParam();
    Show show(failure.name, failure.env, failure.missing, failure.unset);
    bool no_display = failure.unset.size() > 0;
    if (no_display) {
        // With nowhere to show a box the message goes to standard error.
        EXPECT_EQ(program_wait(show.program, 120), 1);
        EXPECT_NE(program_stderr(show.program).find(failure.message), std::string::npos)
            << program_stderr(show.program);
        return;
    }
    box_expect(show, error_caption, failure.message, 1);
    EXPECT_EQ(show.clock(), 0.0) << "no sound may have played";
}

std::vector<std::pair<std::string, std::string>> hidden_entry_point()
{
    return {{"LD_PRELOAD", hide_shim.string()}, {"TUSSE_HIDE_ENTRY_POINT", "glBlendEquationEXT"}};
}

INSTANTIATE_TEST_SUITE_P(
    Show, ShowStartupFailure,
    testing::Values(
        Failure{"no_display", {}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {}, "kunne ikke lage bartevindu"},
        Failure{"entry_point_missing", hidden_entry_point(), {}, {}, "kunne ikke bruke fet opengl-extension"},
        Failure{"no_sound_driver", {{"SDL_AUDIODRIVER", "nosuchdriver"}}, {}, {}, "kunne ikke åpne fet lyd"},
        Failure{"soundtrack_missing", {}, {}, {"doviror.ogg"}, "kunne ikke åpne fet lyd 2.0"},
        Failure{"picture_missing", {}, {}, {"greets.jpg"}, "kunne ikke åpne fett bilde"},
        Failure{"sphere_missing", {}, {}, {"sphere01.kro"}, "kunne ikke åpne fett objekt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
