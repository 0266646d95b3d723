// The Windows program, tusse.exe, under Wine on an X desktop of its own: run
// from a folder holding only what tusse-win64.zip unpacks to, watched and
// ended as the Linux program is. Wine gets a prefix of the test's own, and
// its DirectSound plays into a PulseAudio daemon of the test's own with a
// null sink, which is paced at the play rate; the sink's monitor, recorded
// with parec, holds what was played and so tells the test where the show is.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "tests/show/show_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path stage_dir = TUSSE_STAGE_DIR;
const fs::path windows_zip = TUSSE_WINDOWS_ZIP;
const fs::path work_dir = TUSSE_WORK_DIR;
const fs::path wine = TUSSE_WINE;
const fs::path box_text_program = TUSSE_BOX_TEXT;
const fs::path prefix = work_dir / "prefix";
const fs::path pulse_dir = work_dir / "pulse";
const std::string pulse_server = "unix:" + (pulse_dir / "native").string();

// No .NET or HTML engine: the prefix is made offline and quickly.
const std::string dll_overrides = "mscoree,mshtml=";

std::vector<std::pair<std::string, std::string>> wine_env()
{
    return {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", dll_overrides},
            {"PULSE_SERVER", pulse_server}};
}

// The prefix and the sound daemon, made once for every test here.
class WineDesktop : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(fs::is_regular_file(windows_zip)) << windows_zip << " is missing: tools/windows.sh makes it";
        fs::create_directories(work_dir / "reader");
        Program boot = program_start(wine, work_dir, wine_env(), {}, {"wineboot", "-i"});
        ASSERT_EQ(program_wait(boot, 240), 0) << program_stderr(boot);
        fs::remove_all(pulse_dir);
        fs::create_directories(pulse_dir);
        const std::string home = pulse_dir.string();
        daemon_ = program_start("/usr/bin/pulseaudio", pulse_dir,
                                {{"HOME", home}, {"XDG_RUNTIME_DIR", home}, {"PULSE_RUNTIME_PATH", home}},
                                {"DBUS_SESSION_BUS_ADDRESS"},
                                {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
                                 "-L", "module-native-protocol-unix socket=" + (pulse_dir / "native").string() +
                                           " auth-anonymous=1",
                                 "-L", "module-null-sink sink_name=show rate=44100 channels=2"});
        auto start = std::chrono::steady_clock::now();
        while (command_output("PULSE_SERVER=" + pulse_server + " pactl info 2>/dev/null").find("show") ==
               std::string::npos) {
            ASSERT_LT(seconds_since(start), 30) << program_stderr(daemon_);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    void TearDown() override
    {
        program_kill(daemon_);
        Program stop = program_start(fs::path(wine).parent_path() / "wineserver", work_dir, wine_env(), {}, {"-k"});
        program_wait(stop, 30);
    }

private:
    Program daemon_;
};

// A folder as a person unzips tusse-win64.zip into it. To take assets away
// it goes without the archive (which holds them all) and gets data/ from
// the content build, less those assets.
fs::path folder_make(const std::string& name, const std::vector<std::string>& missing)
{
    fs::path folder = work_dir / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    command_output("unzip -q -o '" + windows_zip.string() + "' tusse.exe vazov.tmp -d '" + folder.string() + "'");
    if (!missing.empty()) {
        fs::remove(folder / "vazov.tmp");
        fs::copy(stage_dir / "data", folder / "data", fs::copy_options::recursive);
        for (const auto& asset : missing)
            fs::remove(folder / "data" / asset);
    }
    return folder;
}

// The soundtrack as the Vorbis library decodes it, one 32-bit word per
// stereo frame.
const std::vector<uint32_t>& soundtrack_frames()
{
    static const std::vector<uint32_t> frames = [] {
        std::vector<uint32_t> out;
        OggVorbis_File file;
        if (ov_fopen((stage_dir / "data" / "doviror.ogg").c_str(), &file) != 0)
            return out;
        std::vector<char> bytes;
        char buffer[16384];
        int section = 0;
        long got;
        while ((got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) != 0)
            if (got > 0)
                bytes.insert(bytes.end(), buffer, buffer + got);
        ov_clear(&file);
        out.resize(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }();
    return frames;
}

// Samples that went through Wine's mixer may come back off by a step.
bool frames_near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 16}) {
        const int x = int16_t(a >> shift & 0xFFFF), y = int16_t(b >> shift & 0xFFFF);
        if (std::abs(x - y) > 1)
            return false;
    }
    return true;
}

struct WineShow : ShowRun {
    fs::path folder;
    Program recorder;
    // The recording holds the sound in order, but where the sound server ran
    // dry (a loaded machine, a late mixing thread) it holds silence that the
    // program never played, and the server drops what comes too late for
    // its place (a few milliseconds at each such gap). So the clock is where
    // the latest sounding frame heard lies in the soundtrack, found again
    // after each gap a little further on; silence counts only once the whole
    // track has been heard. A frame that is not the track's next, nor begins
    // a run found a little further on (sound repeated, reordered, resampled),
    // is counted.
    uint64_t position = 0;    // frames of soundtrack played, as heard
    uint64_t heard = 0;       // sounding frames heard
    uint64_t mismatched = 0;  // ...that are not the track's in their place
    uint64_t dropped = 0;     // frames of the track skipped at gaps
    uint64_t slivers = 0;     // sounding frames between gaps too few to place
    uint64_t resume = 0;      // the track's frame after the latest sounding one heard
    std::vector<uint32_t> pending;  // recorded frames not yet placed
    WineShow(const std::string& name, std::vector<std::pair<std::string, std::string>> env = {},
             const std::vector<std::string>& missing = {})
        : folder(folder_make(name, missing))
    {
        sound_file = folder.string() + ".pcm";
        fs::remove(sound_file);
        // What the device plays reaches the monitor; 20 ms pieces keep the
        // recording close behind what has been played.
        recorder = program_start("/usr/bin/parec", work_dir, {{"PULSE_SERVER", pulse_server}}, {},
                                 {"--raw", "--rate=44100", "--channels=2", "--format=s16le", "--latency-msec=20",
                                  "--device=show.monitor", sound_file.string()});
        std::vector<std::pair<std::string, std::string>> all = wine_env();
        all.insert(all.end(), env.begin(), env.end());
        program = program_start(wine, folder, all, {}, {"tusse.exe"});
        // The box's text as Windows holds it, read by a program on the same
        // Wine desktop: the words themselves, so the screen is not read.
        box_read_off_screen = false;
        box_text = [this](const DesktopWindow&, const std::string& caption) {
            Program reader = program_start(wine, work_dir / "reader", wine_env(), {},
                                           {box_text_program.string(), caption});
            program_wait(reader, 60);
            std::ifstream in(reader.out_path);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        // A Wine process is not stopped from outside for a look: its threads
        // are in step with the Wine server's.
        holdable = false;
        // Wine's DirectSound mixes ahead of the cursor, and the daemon and
        // the recorder each hold some sound.
        device_lead = 0.5;
    }
    double clock() override
    {
        std::error_code error;
        const uint64_t size = fs::file_size(sound_file, error) / 4 * 4;
        if (!error && size > scanned) {
            std::ifstream in(sound_file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(scanned));
            std::vector<uint32_t> frames((size - scanned) / 4);
            in.read(reinterpret_cast<char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 4));
            frames.resize(static_cast<size_t>(in.gcount()) / 4);
            scanned += frames.size() * 4;
            pending.insert(pending.end(), frames.begin(), frames.end());
            place();
        }
        return double(position) / 44100.0;
    }
    // Places the pending frames but the last few, which a gap's end may need.
    void place()
    {
        constexpr size_t window = 32;  // frames that must agree to place a run
        constexpr uint64_t reach = 2 * 44100;  // how far on a run is looked for
        const std::vector<uint32_t>& track = soundtrack_frames();
        size_t i = 0;
        for (; i + window <= pending.size(); i++) {
            const uint32_t frame = pending[i];
            if (position >= track.size()) {
                position += heard > 0;  // silence after the track: the play rate
                continue;
            }
            if (frame == 0) {
                if (heard > 0 && track[position] == 0)
                    position++;  // the track's own silence, heard in its place
                continue;
            }
            heard++;
            if (heard > 1 && frames_near(frame, track[position])) {
                resume = ++position;
                continue;
            }
            // A sliver of sound between two gaps is too short to be placed
            // for certain: it is passed over.
            size_t run = 1;
            while (run < window && pending[i + run] != 0)
                run++;
            if (run < window) {
                slivers += run;
                heard += run - 1;
                i += run - 1;
                continue;
            }
            const auto same_run = [&](uint64_t at) {
                for (size_t k = 0; k < window; k++)
                    if (at + k >= track.size() || !frames_near(pending[i + k], track[at + k]))
                        return false;
                return true;
            };
            // From the latest sounding frame on: silence heard since may have
            // been a gap rather than the track's own.
            uint64_t at = resume;
            const uint64_t last = heard > 1 ? std::min<uint64_t>(track.size(), resume + reach) : track.size();
            while (at < last && !same_run(at))
                at++;
            if (at == last) {
                mismatched++;
                continue;
            }
            if (heard > 1)
                dropped += at - resume;
            resume = position = at + 1;
        }
        pending.erase(pending.begin(), pending.begin() + long(i));
    }
    ~WineShow()
    {
        program_kill(program);
        program_kill(recorder);
    }
};

TEST(WineProgram, FolderHoldsOnlyWhatTheZipHas)
{
    std::string listing = command_output("unzip -Z1 '" + windows_zip.string() + "'");
    EXPECT_EQ(listing, "tusse.exe\nvazov.tmp\nREADME.txt\n");
    // The note has Windows line ends: every line feed follows a carriage return.
    const std::string note = command_output("unzip -p '" + windows_zip.string() + "' README.txt");
    ASSERT_FALSE(note.empty());
    size_t lines = 0;
    for (size_t i = 0; i < note.size(); ++i)
        if (note[i] == '\n') {
            ++lines;
            EXPECT_TRUE(i > 0 && note[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    EXPECT_GT(lines, 1u);
}

// The whole show: the same moments and pictures as on Linux, and every
// sounding frame that reached the sound server was the soundtrack's, in
// order, at the play rate (no frame resampled, none lost or repeated).
TEST(WineProgram, PlaysTheTimelineAndEndsByItself)
{
    WineShow show("whole");
    ASSERT_FALSE(soundtrack_frames().empty());
    show_timeline_expect(show);
    EXPECT_EQ(show.mismatched, 0u) << "of " << show.heard << " sounding frames heard";
    RecordProperty("dropped_frames", std::to_string(show.dropped));
    std::printf("%llu sounding frames heard, %llu of the track dropped at gaps, %llu in slivers\n",
                static_cast<unsigned long long>(show.heard), static_cast<unsigned long long>(show.dropped),
                static_cast<unsigned long long>(show.slivers));
}

class WineEnding : public testing::TestWithParam<Ending> {};

TEST_P(WineEnding, EndsWithTheFarewell)
{
    const Ending& ending = GetParam();
    Program manager;
    if (ending.window_manager) {
        manager = window_manager_start(work_dir / "openbox", 60);
        ASSERT_GT(manager.pid, 0) << "openbox did not start";
    }
    WineShow show(ending.name);
    ASSERT_TRUE(desktop_window_wait(show_title, 120)) << program_stderr(show.program);
    ASSERT_TRUE(show.clock_wait(1.0, 120));
    // The window manager takes a moment to start and take the window in.
    if (ending.window_manager) {
        ASSERT_TRUE(desktop_managed_wait(120)) << "the window manager never took the show window";
    }
    SCOPED_TRACE("the active window when the keys were pressed: " +
                 command_output("xdotool getactivewindow getwindowname 2>&1"));
    key_press(ending.keys);
    farewell_expect(show);
    // It ended early: a few seconds of sound, not the whole show, and that
    // sound was the soundtrack's.
    EXPECT_LT(show.clock(), 30.0);
    EXPECT_EQ(show.mismatched, 0u) << "of " << show.heard << " sounding frames heard";
    program_kill(manager);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineEnding,
                         testing::ValuesIn(show_endings),
                         [](const auto& info) { return std::string(info.param.name); });

class WineStartupFailure : public testing::TestWithParam<Failure> {};

TEST_P(WineStartupFailure, SaysWhyAndExitsWithOne)
{
    const Failure& failure = GetParam();
    WineShow show(failure.name, failure.env, failure.missing);
    startup_failure_expect(show, failure.message);
}

INSTANTIATE_TEST_SUITE_P(
    Wine, WineStartupFailure,
    testing::Values(
        // The GL driver leaves the extension out, so its entry point is not handed out.
        Failure{"entry_point_missing", {{"MESA_EXTENSION_OVERRIDE", "-GL_EXT_blend_minmax"}}, {}, {},
                "kunne ikke bruke fet opengl-extension"},
        // No sound server: DirectSound finds no device (there is no sound card either).
        Failure{"no_sound_device", {{"PULSE_SERVER", "unix:/nonexistent/native"}}, {}, {}, "kunne ikke åpne fet lyd"},
        // No DirectSound at all: the program loads it itself, so it still
        // starts and can say so (an import would leave that to the loader).
        Failure{"no_directsound", {{"WINEDLLOVERRIDES", dll_overrides + ";dsound="}}, {}, {},
                "kunne ikke åpne fet lyd"},
        Failure{"soundtrack_missing", {}, {}, {"doviror.ogg"}, "kunne ikke åpne fet lyd 2.0"},
        Failure{"picture_missing", {}, {}, {"greets.jpg"}, "kunne ikke åpne fett bilde"},
        Failure{"sphere_missing", {}, {}, {"sphere01.kro"}, "kunne ikke åpne fett objekt"}),
    [](const auto& info) { return std::string(info.param.name); });

const testing::Environment* const wine_desktop = testing::AddGlobalTestEnvironment(new WineDesktop);

}  // namespace
