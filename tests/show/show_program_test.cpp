// The real `tusse` program on an X desktop, driven as a person would: started
// from its folder, watched in screenshots, ended with Escape or the window
// manager's close, or left to finish. Sound goes to SDL's disk driver, whose
// output file grows at the play rate and so tells the test where the show is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

#include "tests/show/show_run.h"
#include "tests/support/desktop_mode.h"

namespace fs = std::filesystem;

namespace {

const fs::path stage_dir = TUSSE_STAGE_DIR;
const fs::path program_path = TUSSE_PROGRAM;
const fs::path work_dir = TUSSE_WORK_DIR;
const fs::path hide_shim = TUSSE_HIDE_SHIM;
const fs::path keep_shim = TUSSE_KEEP_SHIM;
const fs::path record_shim = TUSSE_RECORD_SHIM;
// A soundtrack whose setup header the system's decoder faults on (a division
// by zero at the first fill): one of the soundtrack fuzzer's seeds.
const fs::path hostile_soundtrack = TUSSE_HOSTILE_SOUNDTRACK;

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

struct Show : ShowRun {
    fs::path folder;
    fs::path boxes_file;

    // `prepare` changes the folder before the program starts in it.
    Show(const std::string& name, std::vector<std::pair<std::string, std::string>> env = {},
         const std::vector<std::string>& missing = {}, const std::vector<std::string>& unset = {},
         const std::function<void(const fs::path&)>& prepare = {})
        : folder(folder_make(name, missing))
    {
        if (prepare)
            prepare(folder);
        sound_file = folder.string() + ".pcm";
        boxes_file = folder.string() + ".boxes";
        fs::remove(sound_file);
        fs::remove(boxes_file);
        env.insert(env.begin(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound_file.string()}});
        program = program_start(program_path, folder, preloads_add(env, boxes_file), unset);
        box_text = [this](const DesktopWindow&, const std::string& caption) {
            for (const auto& [asked_caption, text] : boxes_read(boxes_file))
                if (asked_caption == caption)
                    return text;
            return std::string("(no box with that caption was asked for)");
        };
    }
    ~Show() { program_kill(program); }
};

#ifdef TUSSE_SHORT_RANGES
TEST(ShowProgram, PlaysTheOpeningAndEndsOnEscape)
{
    Show show("opening");
    show_timeline_expect(show, 12.0);
}
#else
TEST(ShowProgram, PlaysTheTimelineAndEndsByItself)
{
    Show show("whole");
    show_timeline_expect(show);
}
#endif

class ShowEnding : public testing::TestWithParam<Ending> {};

TEST_P(ShowEnding, EndsWithTheFarewell)
{
    const Ending& ending = GetParam();
    Program manager;
    if (ending.window_manager) {
        manager = window_manager_start(work_dir / "openbox", 60);
        ASSERT_GT(manager.pid, 0) << "openbox did not start";
    }
    Show show(ending.name);
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    ASSERT_TRUE(show.clock_wait(1.0, 120));
    // The window manager takes a moment to start and take the window in.
    if (ending.window_manager) {
        ASSERT_TRUE(desktop_managed_wait(120)) << "the window manager never took the show window";
    }
    EXPECT_NE(command_output("xdotool search --classname '^vuziz$'"), "") << "the window's X11 class";
    SCOPED_TRACE("the active window when the keys were pressed: " +
                 command_output("xdotool getactivewindow getwindowname 2>&1"));
    key_press(ending.keys);
    farewell_expect(show);
    // It ended early: a few seconds of sound, not the whole show.
    EXPECT_LT(show.clock(), 30.0);
    program_kill(manager);
}

INSTANTIATE_TEST_SUITE_P(Show, ShowEnding,
                         testing::ValuesIn(show_endings),
                         [](const auto& info) { return std::string(info.param.name); });

// A window manager that is taking over the screen just as the show maps its
// window can lose that map request: the show asks again rather than wait
// for a window that never comes, and plays.
TEST(ShowProgram, ShowsItsWindowWhenTheFirstMapIsLost)
{
    const fs::path thief_dir = work_dir / "map_thief";
    fs::create_directories(thief_dir);
    Program thief = program_start(TUSSE_MAP_THIEF, thief_dir, {}, {}, {"60"});
    ASSERT_TRUE(file_text_wait(thief.out_path, "ready", 30)) << "the stand-in window manager did not start";
    Show show("map_lost");
    ASSERT_TRUE(desktop_window_wait(show_title, 30)) << program_stderr(show.program);
    EXPECT_EQ(program_wait(thief, 30), 0) << "no map request was lost";
    EXPECT_TRUE(file_text_wait(thief.out_path, "dropped", 0));
    ASSERT_TRUE(show.clock_wait(1.0, 120));
    key_press("Escape");
    farewell_expect(show);
    program_kill(thief);
}

// Each start-up failure, provoked for real (see Failure).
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
    startup_failure_expect(show, failure.message);
}

// A hostile soundtrack in data/ is refused before the decoder faults on it:
// the same message as for one it cannot read.
TEST(ShowProgram, SaysItCannotOpenAHostileSoundtrack)
{
    Show show("soundtrack_hostile", {}, {"doviror.ogg"}, {}, [](const fs::path& folder) {
        fs::copy_file(hostile_soundtrack, folder / "data" / "doviror.ogg");
    });
    startup_failure_expect(show, "kunne ikke åpne fet lyd 2.0");
}

// A screen that has no 640x480 mode, only its own (the session's screen, see
// CMakeLists.txt): the show fills it at that mode, its frame enlarged by
// whole pixels to 1280x960 whatever its render scale (2, or 1 shown twice as
// large), centred, black around.
struct FilledScreen {
    int width, height;
    int picture_x, picture_y;  // the picture's top left corner on the screen
};
constexpr int picture_width = 1280, picture_height = 960;
constexpr FilledScreen filled_screens[] = {{1280, 1024, 0, 32}, {1920, 1080, 320, 60}};

struct ScreenPart {
    const char* what;
    int x, y, width, height;
};

// The grey levels of a rectangle of the screen, each `shrink` x `shrink`
// block averaged into one.
std::vector<float> screen_part(const Screen& screen, int x, int y, int width, int height, int shrink = 1)
{
    const std::vector<float> grey = screen_grey(screen);
    std::vector<float> part;
    for (int row = 0; row + shrink <= height; row += shrink)
        for (int column = 0; column + shrink <= width; column += shrink) {
            float sum = 0;
            for (int dy = 0; dy < shrink; dy++)
                for (int dx = 0; dx < shrink; dx++)
                    sum += grey[size_t(y + row + dy) * size_t(screen.width) + size_t(x + column + dx)];
            part.push_back(sum / float(shrink * shrink));
        }
    return part;
}

// The screen held still while the show is at it.
Screen screen_held(ShowRun& show)
{
    program_hold(show.program);
    Screen screen = screen_grab();
    program_release(show.program);
    return screen;
}

// The case of the session's screen, null when there is none.
const FilledScreen* filled_screen_find(const Screen& screen)
{
    for (const FilledScreen& filled : filled_screens)
        if (filled.width == screen.width && filled.height == screen.height)
            return &filled;
    return nullptr;
}

TEST(ShowScreen, FillsAScreenWithoutItsModeLetterboxed)
{
    const Screen before = screen_grab();
    const FilledScreen* expected = filled_screen_find(before);
    ASSERT_TRUE(expected) << "no case for a screen of " << before.width << "x" << before.height;
    const int x = expected->picture_x, y = expected->picture_y;

    Show show("screen_fill");
    // Until playback begins the loading picture covers the frame: here the
    // middle of the screen, at twice its size.
    const std::vector<float> loading = picture_grey(stage_dir / "data" / "loading.jpg", 640, 480);
    auto start = std::chrono::steady_clock::now();
    double best = -1;
    do {
        Screen screen = screen_held(show);
        if (screen.width == before.width && screen.height == before.height)
            best = std::max(best, grey_correlation(screen_part(screen, x, y, picture_width, picture_height, 2), loading));
    } while (best <= 0.9 && show.before(0.2) && seconds_since(start) < 120);
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    EXPECT_GT(best, 0.9) << "the loading picture was never seen in the middle of the screen";

    // Playing: the window covers the screen, which keeps its own mode.
    ASSERT_TRUE(show.clock_wait(2.0, 120));
    auto window = desktop_window_wait(show_title, 0);
    ASSERT_TRUE(window);
    EXPECT_EQ(std::vector<int>({window->x, window->y, window->width, window->height}),
              std::vector<int>({0, 0, expected->width, expected->height}));
    const Screen screen = screen_held(show);
    ASSERT_EQ(std::make_pair(screen.width, screen.height), std::make_pair(expected->width, expected->height));
    // Black all around the picture: the bands above and below, and those to
    // its sides (none on a screen as wide as the picture).
    const int right = x + picture_width, bottom = y + picture_height;
    const ScreenPart bars[] = {{"above", 0, 0, screen.width, y},
                {"below", 0, bottom, screen.width, screen.height - bottom},
                {"left", 0, y, x, picture_height},
                {"right", right, y, screen.width - right, picture_height}};
    for (const auto& bar : bars)
        if (bar.width > 0 && bar.height > 0) {
            EXPECT_EQ(grey_share(screen_part(screen, bar.x, bar.y, bar.width, bar.height), 0, 4), 1.0) << bar.what;
        }
    // The opening's sprites darken a white background: the picture is
    // mostly light, up to each of its edges.
    EXPECT_GT(grey_share(screen_part(screen, x, y, picture_width, picture_height), 64, 255), 0.5);
    const ScreenPart edges[] = {{"top row", x, y, picture_width, 1},
                 {"bottom row", x, bottom - 1, picture_width, 1},
                 {"left column", x, y, 1, picture_height},
                 {"right column", right - 1, y, 1, picture_height}};
    for (const auto& edge : edges)
        EXPECT_GT(grey_share(screen_part(screen, edge.x, edge.y, edge.width, edge.height), 16, 255), 0.25)
            << edge.what;
    EXPECT_TRUE(boxes_read(show.boxes_file).empty()) << "a box was asked for";
    key_press("Escape");
    farewell_expect(show);
}

// Frames that miss the refreshes (each 50 ms late here, against 60 Hz) go
// back to render scale 1 for good: shown twice as large, each of the frame's
// pixels is then a 2x2 block of one colour on the screen, where at scale 2
// the sprites' edges are finer than that.
TEST(ShowScreen, GoesBackToScaleOneWhenItsFramesMissTheRefreshes)
{
    const FilledScreen* expected = filled_screen_find(screen_grab());
    ASSERT_TRUE(expected);
    Show show("screen_slow", {{"LD_PRELOAD", TUSSE_SLOW_SWAP_SHIM}, {"TUSSE_SLOW_SWAP_MS", "50"}});
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    // Three frames at scale 2 untimed and thirty timed: about two seconds,
    // but on a busy machine each frame takes longer than its 50 ms, so the
    // picture is looked at until it has gone back, up to the opening's end
    // (the white flash at 25.55 s would be one colour in every block too).
    ASSERT_TRUE(show.clock_wait(4.0, 120));
    Screen screen;
    size_t blocks = 0, mixed = 0;
    do {
        screen = screen_held(show);
        ASSERT_EQ(std::make_pair(screen.width, screen.height), std::make_pair(expected->width, expected->height));
        blocks = mixed = 0;
        for (int y = expected->picture_y; y + 1 < expected->picture_y + picture_height; y += 2)
            for (int x = expected->picture_x; x + 1 < expected->picture_x + picture_width; x += 2) {
                auto pixel = [&](int dx, int dy) {
                    const uint8_t* p = &screen.rgb[(size_t(y + dy) * size_t(screen.width) + size_t(x + dx)) * 3];
                    return std::make_tuple(p[0], p[1], p[2]);
                };
                ++blocks;
                mixed += pixel(0, 0) != pixel(1, 0) || pixel(0, 0) != pixel(0, 1) || pixel(0, 0) != pixel(1, 1);
            }
        if (mixed)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (mixed && show.clock() < 24.0 && show.running());
    EXPECT_EQ(mixed, 0u) << "of " << blocks << " blocks, at " << show.clock() << " s of the show";
    EXPECT_GT(grey_share(screen_part(screen, expected->picture_x, expected->picture_y, picture_width, picture_height),
                         64, 255),
              0.5);
    key_press("Escape");
    farewell_expect(show);
}

struct EndSignal {
    const char* name;
    int number;
};

void PrintTo(const EndSignal& signal, std::ostream* out)
{
    *out << signal.name;
}

const EndSignal end_signals[] = {{"term", SIGTERM}, {"int", SIGINT}, {"hang_up", SIGHUP}};

// The desktop at a mode of its own, which the show switches from and must
// give back.
class ShowSignal : public testing::TestWithParam<EndSignal> {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.ok()) << "the X server refused a desktop mode of 600x400"; }
    DesktopMode desktop{600, 400};
};

// While it plays: the show ends as when its window is closed, the desktop's
// mode back before the farewell, exit code 0.
TEST_P(ShowSignal, EndsTheShowWithTheFarewellWhilePlaying)
{
    Show show(std::string("signal_playing_") + GetParam().name);
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    ASSERT_TRUE(show.clock_wait(1.0, 120));
    EXPECT_EQ(desktop.current(), "640x480") << "the show's mode";
    ASSERT_EQ(kill(show.program.pid, GetParam().number), 0);
    farewell_expect(show);
    EXPECT_EQ(desktop.current(), "600x400");
    EXPECT_LT(show.clock(), 30.0);
}

// While start-up is blocked (here reading a soundtrack that never comes,
// from a pipe that nobody writes to): the process ends at once, by the
// signal, with the desktop's mode back and no box.
TEST_P(ShowSignal, EndsAtOnceWhileStartUpIsBlocked)
{
    Show show(std::string("signal_startup_") + GetParam().name, {}, {"doviror.ogg"}, {}, [](const fs::path& folder) {
        ASSERT_EQ(mkfifo((folder / "data" / "doviror.ogg").c_str(), 0644), 0) << std::strerror(errno);
    });
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    ASSERT_TRUE(desktop.wait_for("640x480", 60)) << "the show never switched the mode: " << desktop.current();
    ASSERT_EQ(kill(show.program.pid, GetParam().number), 0);
    EXPECT_EQ(program_wait(show.program, 10), 128 + GetParam().number);
    EXPECT_TRUE(desktop.wait_for("600x400", 10)) << desktop.current();
    EXPECT_TRUE(desktop_window_gone_wait(show_title, 10));
    EXPECT_TRUE(boxes_read(show.boxes_file).empty()) << "a box was asked for";
}

INSTANTIATE_TEST_SUITE_P(Show, ShowSignal, testing::ValuesIn(end_signals),
                         [](const auto& info) { return std::string(info.param.name); });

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
