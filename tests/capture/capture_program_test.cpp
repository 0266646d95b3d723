// The capture program run for real from the stage folder, its output read
// back: frames, their show times, the sound, repeatability and what the
// scenes show at their cue times.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture_codec.h"
#include "tools/capture/loudness.h"
#include "tests/support/picture.h"
#include "tests/support/process.h"
#include "tests/support/short_ranges.h"

namespace fs = std::filesystem;

namespace {

const fs::path stage = TUSSE_STAGE_DIR;
const fs::path work = TUSSE_WORK_DIR;
// What every run of the program gets first (the sanitizer's settings).
#ifdef TUSSE_CAPTURE_ENVIRONMENT
const std::string capture_environment = TUSSE_CAPTURE_ENVIRONMENT;
#else
const std::string capture_environment;
#endif

struct Result {
    int exit_code;
    std::string out;
    std::string err;
};

// The program started in `folder`, by default the stage folder, as the play
// script runs it, with the GL driver kept loaded until it exits so that the
// leak check can still name what the driver keeps (see keep_libraries.cpp).
// The shell words that run the program with `args` and `environment`.
std::string program_command(const std::string& args, const std::string& environment) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Under TSan the environment preloads the driver itself, which keeps it mapped as the shim would.
    const std::string preload = "LD_PRELOAD='" TUSSE_KEEP_SHIM "' ASAN_OPTIONS='" + std::string(asan ? asan : "") +
                                ":verify_asan_link_order=0' ";
    return preload + capture_environment + " " + environment + " '" TUSSE_CAPTURE_PROGRAM "' " + args;
}

Result capture(const std::string& args, const std::string& environment = "", const fs::path& folder = stage) {
    fs::create_directories(work);
    const fs::path err_file = work / "stderr.txt";
    CommandRun run = command_run("cd '" + folder.string() + "' && " + program_command(args, environment) + " 2>'" +
                                 err_file.string() + "'");
    std::ifstream err(err_file, std::ios::binary);
    return {run.exit_code, std::move(run.out), std::string(std::istreambuf_iterator<char>(err), {})};
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder name under the work folder.
fs::path fresh(const std::string& name) {
    const fs::path path = work / name;
    fs::remove_all(path);
    return path;
}

// The soundtrack as the Vorbis library decodes it: 16-bit stereo bytes.
const std::string& soundtrack_pcm() {
    static std::string pcm = [] {
        std::string bytes;
        OggVorbis_File file;
        if (ov_fopen((stage / "data" / "doviror.ogg").c_str(), &file) != 0)
            return bytes;
        char buffer[16384];
        int section = 0;
        long got;
        while ((got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) != 0)
            if (got > 0)
                bytes.append(buffer, size_t(got));
        ov_clear(&file);
        return bytes;
    }();
    return pcm;
}

// `count` bytes of the soundtrack from `offset`, silence past its end.
std::string soundtrack_slice(size_t offset, size_t count) {
    const std::string& pcm = soundtrack_pcm();
    std::string slice(count, '\0');
    if (offset < pcm.size())
        slice.replace(0, std::min(count, pcm.size() - offset), pcm, offset, std::min(count, pcm.size() - offset));
    return slice;
}

// A stage picture scaled to the frame size (nearest pixel) as RGB.
Picture jpeg_read(const std::string& name, int width, int height) {
    const std::string data = file_bytes(stage / "data" / name);
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    Picture picture;
    if (!picture_codec_decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &pixels, &w, &h))
        return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)  // the codec gives blue, green, red
                picture.rgb[(size_t(y) * width + x) * 3 + c] =
                    pixels[(size_t(y * h / height) * w + x * w / width) * 4 + 2 - c];
    std::free(pixels);
    return picture;
}

int min_value(const Picture& p) {
    int low = 255;
    for (uint8_t v : p.rgb)
        low = std::min<int>(low, v);
    return low;
}

int max_value(const Picture& p) {
    int high = 0;
    for (uint8_t v : p.rgb)
        high = std::max<int>(high, v);
    return high;
}

int frame_count(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == ".png";
    return count;
}

// Which frames of a video's picture stream are keyframes: "1000010000...".
std::string keyframes(const fs::path& video) {
    std::istringstream lines(command_output("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of "
                                          "csv=p=0 '" + video.string() + "'"));
    std::string pattern, line;
    while (std::getline(lines, line))
        if (!line.empty())
            pattern += line[0];
    return pattern;
}

// A keyframe on every `interval`-th of `frames` frames from the first, and
// nowhere else.
std::string keyframes_every(int frames, int interval) {
    std::string pattern;
    for (int k = 0; k < frames; ++k)
        pattern += k % interval == 0 ? '1' : '0';
    return pattern;
}

// The line a capture ends with about its sound.
std::string sound_line(const std::string& err) {
    const size_t at = err.rfind("\nsound: ");
    return at == std::string::npos ? std::string() : err.substr(at + 1, err.find('\n', at + 1) - at - 1);
}

// A still at `seconds`, read back.
Picture still(double seconds, const std::string& name, int fps = 60) {
    const fs::path folder = fresh(name);
    std::ostringstream args;
    args.precision(17);
    args << "--fps " << fps << " --from " << seconds << " --to " << seconds << " --out '" << folder.string() << "'";
    const Result run = capture(args.str());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(frame_count(folder), 1);
    return png_read(frame_path(folder, 0));
}

// A range into a folder: the frames, each frame's show time and the sound.
struct RangeCase {
    int fps;
    double from, to;
    int frames;
};

TEST(CaptureProgram, RangeHasItsFramesTimesAndSound) {
    ASSERT_FALSE(soundtrack_pcm().empty());
    const RangeCase cases[] = {
        {60, 10.0, 10.5, 30},  // 735 sound frames a picture
        {24, 30.0, 31.0, 24},  // 1837.5: the half is carried
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps from " + std::to_string(c.from));
        const fs::path folder = fresh("range" + std::to_string(c.fps));
        const Result run = capture("--fps " + std::to_string(c.fps) + " --from " + std::to_string(c.from) + " --to " +
                                   std::to_string(c.to) + " --times --out '" + folder.string() + "'");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(frame_count(folder), c.frames);
        EXPECT_NE(run.err.find("real time"), std::string::npos) << "progress on standard error";

        // Frame k of the range is show frame first + k: its time is the
        // cursor's position, floor((first + k) * 44100 / fps) samples.
        const int64_t first = std::llround(c.from * c.fps);
        std::istringstream times(run.out);
        int k = 0;
        long index;
        double t;
        while (times >> index >> t) {
            ASSERT_EQ(index, k);
            const int64_t samples = (first + k) * 44100 / c.fps;
            EXPECT_FLOAT_EQ(float(t), float(double(samples) / 44100.0)) << "frame " << k;
            EXPECT_NEAR(t, c.from + double(k) / c.fps, 0.5 / 44100 + 1e-5) << "frame " << k;
            ++k;
        }
        EXPECT_EQ(k, c.frames);

        // The range's sound, sample for sample, is the soundtrack's.
        const std::string wav = file_bytes(folder / "sound.wav");
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
        const size_t begin = size_t(first * 44100 / c.fps) * 4;
        const size_t end = size_t((first + c.frames) * 44100 / c.fps) * 4;
        const std::string sound = wav.substr(44);
        ASSERT_EQ(sound.size(), end - begin);
        EXPECT_TRUE(sound == soundtrack_slice(begin, end - begin)) << "the recorded sound differs from the soundtrack";
    }
}

// Two captures into folders: `frames` frames and the sound in the first, and
// every file the same bytes in the second.
void expect_same_files(const fs::path& first, const fs::path& second, int frames) {
    ASSERT_EQ(frame_count(first), frames);
    ASSERT_TRUE(fs::exists(first / "sound.wav"));
    for (const auto& entry : fs::directory_iterator(first))
        EXPECT_TRUE(file_bytes(entry.path()) == file_bytes(second / entry.path().filename()))
            << entry.path().filename();
}

// Random pauses of up to 3 ms wherever one thread hands data to another
// (the frame queue, ffmpeg's pipes, the sound ring and the streaming
// thread's pauses) change when things happen, never what is written; nor
// does the GL driver drawing with threads of its own rather than on the
// capture's thread.
const char* const jitter = "TUSSE_HANDOFF_JITTER=3000 LP_NUM_THREADS=2";

TEST(CaptureProgram, TwoCapturesAreTheSameBytesHoweverTheThreadsAreTimed) {
    // The feedback scene: a frame depends on every one before it.
    const char* range = "--fps 12 --from 38 --to 40";
    fs::path folders[2] = {fresh("again0"), fresh("again1")};
    fs::path videos[2] = {work / "again0.mp4", work / "again1.mp4"};
    for (int i = 0; i < 2; ++i) {
        const std::string environment = i == 1 ? jitter : "";
        Result run = capture(std::string(range) + " --out '" + folders[i].string() + "'", environment);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        run = capture(std::string(range) + " --out '" + videos[i].string() + "'", environment);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    expect_same_files(folders[0], folders[1], 24);
    EXPECT_GT(fs::file_size(videos[0]), 0u);
    EXPECT_TRUE(file_bytes(videos[0]) == file_bytes(videos[1]));
}

// Without threads of its own (as in a web page) the soundtrack is decoded in
// the frame loop, when the clock is read after each pause's worth of frames,
// not on a thread woken by them: the same frames and the same sound.
TEST(CaptureProgram, WithoutThreadsTheSameBytes) {
    const char* range = "--fps 12 --from 38 --to 40";
    fs::path folders[2] = {fresh("threads"), fresh("threadless")};
    for (int i = 0; i < 2; ++i) {
        Result run = capture(std::string(range) + " --out '" + folders[i].string() + "'",
                             i == 1 ? "TUSSE_NO_THREADS=1" : "");
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    expect_same_files(folders[0], folders[1], 24);
}

// With threads of its own, the GL driver frees each finished frame's fence
// while one of its drawing threads may still be unlocking it; a rare write
// into freed heap, but TSan sees the missing hand-over on every run. The
// capture has the driver draw on its own thread: under TSan with nothing
// suppressed, a range through the feedback scene shows no race at all.
TEST(CaptureProgram, NoRaceEvenInsideTheGlDriver) {
#ifndef TUSSE_UNDER_TSAN
    GTEST_SKIP() << "a check for the TSan build";
#endif
    const fs::path folder = fresh("tsan_clean");
    const Result run = capture("--fps 12 --from 26 --to 26.5 --out '" + folder.string() + "'", "TSAN_OPTIONS=");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("ThreadSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(frame_count(folder), 6);
}

// An ffmpeg that dies part-way (here of an abort): its message lands on the
// same standard error as ours, so the capture says it was ffmpeg and how it
// died, and how far the run got, past the last line shown on the way.
TEST(CaptureProgram, FfmpegDyingIsToldWithTheLastProgress) {
    const fs::path tools = fresh("dying_ffmpeg");
    fs::create_directories(tools);
    const fs::path fake = tools / "ffmpeg";
    {
        // Takes two frames' pictures, then aborts.
        std::ofstream script(fake);
        script << "#!/bin/sh\nhead -c 2457600 >/dev/null\nkill -ABRT $$\n";
    }
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path video = work / "dying.mp4";
    const Result run = capture("--fps 10 --from 0 --to 6 --out '" + video.string() + "'",
                               "PATH='" + tools.string() + ":/usr/bin:/bin'");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("ffmpeg was ended by signal 6"), std::string::npos) << run.err;
    // Progress shows every ten seconds, so without the closing line only
    // frame 1's would be there.
    const size_t last = run.err.rfind("frame ");
    ASSERT_NE(last, std::string::npos) << run.err;
    EXPECT_GT(std::atoi(run.err.c_str() + last + 6), 1) << run.err;
    EXPECT_LT(std::atoi(run.err.c_str() + last + 6), 60) << run.err;
}

// A stand-in for ffmpeg that makes its output file, notes its process number
// in `pid_file` and then runs `then`.
fs::path fake_ffmpeg(const std::string& name, const std::string& then, const fs::path& pid_file) {
    const fs::path tools = fresh(name);
    fs::create_directories(tools);
    {
        std::ofstream script(tools / "ffmpeg");
        script << "#!/bin/sh\nfor a; do out=$a; done\n: >\"${out#file:}\"\necho $$ >'" << pid_file.string() << "'\n"
               << then;
    }
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    return tools;
}

// An ffmpeg that takes no more data, or does not end once its input has, is
// given up on after the stall bound (here set to a second): the capture says
// so and fails, and leaves neither the unfinished video nor ffmpeg running.
TEST(CaptureProgram, StuckFfmpegIsKilledAfterTheBound) {
    const struct {
        const char* name;
        const char* then;
        const char* said;
    } cases[] = {
        // A frame is more than the pipe holds.
        {"never reads", "exec sleep 600\n", "ffmpeg took no data for 1 s; it was killed"},
        {"never ends", "cat <&3 >/dev/null &\ncat >/dev/null\nwait\nexec sleep 600\n",
         "ffmpeg neither ended nor wrote for 1 s after its input ended; it was killed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(work);
        const fs::path pid_file = work / "fake_ffmpeg.pid";
        fs::remove(pid_file);
        const fs::path tools = fake_ffmpeg("stuck_ffmpeg", c.then, pid_file);
        const fs::path video = work / "stuck.mp4";
        fs::remove(video);
        const Result run = capture("--fps 10 --from 80 --to 82 --out '" + video.string() + "'",
                                   "TUSSE_CAPTURE_STALL_SECONDS=1 PATH='" + tools.string() + ":/usr/bin:/bin'");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("\ntusse-capture: " + std::string(c.said) + "; the unfinished " + video.string() +
                               " was removed\n"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(video));
        const int pid = std::atoi(file_bytes(pid_file).c_str());
        ASSERT_GT(pid, 0) << "the stand-in did not start";
        EXPECT_NE(kill(pid, 0), 0) << "ffmpeg is still running";
    }
}

// The program started in the background with `args`, sent `signal` once the
// shell commands `before` are done, then `after` run and the program waited
// for. In them, `awaits CONDITION` waits until the condition holds or the
// program has ended (two minutes at most: a part held still keeps the
// program from ending), $pid is the program and $err its standard error's
// file.
Result capture_signalled(const std::string& args, int signal, const std::string& before, const std::string& after) {
    fs::create_directories(work);
    const fs::path err = work / "signalled.txt";
    fs::remove(err);
    const std::string awaits = "awaits() { n=0; until { eval \"$1\"; } 2>/dev/null || ! kill -0 $pid 2>/dev/null || "
                               "[ $n -ge 6000 ]; do n=$((n + 1)); sleep 0.02; done; }; ";
    const std::string script = "cd '" + stage.string() + "' && { err='" + err.string() + "'; " +
                               program_command(args, "") + " 2>\"$err\" & pid=$!; " + awaits + before + "; kill -" +
                               std::to_string(signal) + " $pid; " + after + "; wait $pid; echo $?; }";
    const std::string status = command_output(script);
    return {status.empty() ? -1 : std::atoi(status.c_str()), {}, file_bytes(err)};
}

int64_t video_frames(const fs::path& video) {
    return std::atoll(command_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=nb_read_frames -of csv=p=0 '" + video.string() + "'").c_str());
}

double sound_seconds(const fs::path& video) {
    return std::atof(command_output("ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 '" +
                                  video.string() + "'").c_str());
}

// Above about 43 fps a frame's sound is less than the packet ffmpeg waits
// for before it reads a second picture: the pictures wait for it, so high
// rates finish (within the stall bound, here 5 s) with every frame, also
// when the whole range has less sound than that packet. Below 3 fps a
// frame's sound is more than its pipe holds while ffmpeg reads the picture.
TEST(CaptureProgram, EveryFrameRateFinishesWithEveryFrame) {
    const struct {
        const char* args;
        int64_t frames;
    } cases[] = {
        {"--fps 2 --from 0 --to 1", 2},
        {"--fps 240 --from 0 --to 0.1", 24},
        {"--fps 240 --from 0 --to 0.1 --lossless", 24},
        {"--fps 1000 --from 0 --to 0.02", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path video = work / "high_rate.mkv";
        fs::remove(video);
        const Result run =
            capture(std::string(c.args) + " --out '" + video.string() + "'", "TUSSE_CAPTURE_STALL_SECONDS=5");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(video_frames(video), c.frames);
        // From show time 0: the sound of those frames is exactly that many samples.
        const std::string sound = command_output("ffmpeg -v error -i '" + video.string() + "' -map 0:a:0 -f s16le -");
        EXPECT_EQ(int64_t(sound.size()), c.frames * 44100 / std::atoi(c.args + 6) * 4);
    }
}

// SIGINT or SIGTERM stops a capture, of one process or two, between frames:
// it says once what it leaves, and that is what is on disk: a video that
// plays with exactly the frames it names, from the range's start on without
// a gap (a second part's frames after a first part that was cut short go),
// or nothing at all. The exit status is 128 + the signal.
TEST(CaptureProgram, StopSaysOnceWhatIsLeftAndItIsSo) {
    const fs::path video = work / "stopped.mp4";
    const std::string sound0 = "\"" + video.string() + "\".parts-*/part0.pcm",
                      sound1 = "\"" + video.string() + "\".parts-*/part1.pcm";
    // The second part, held until it is let go.
    const std::string hold_second = "for c in $(cat /proc/$pid/task/$pid/children); do grep -qa part1 /proc/$c/cmdline "
                                    "&& second=$c; done; kill -STOP $second";
    const struct {
        const char* name;
        int signal;
        const char* range;
        std::string before, after;
        int fps;
        double from;
        int64_t kept_over, kept_under;  // 0, 0: nothing kept
        bool second_removed;
    } cases[] = {
        {"one process, writing", SIGTERM, "--fps 60 --from 77 --to 90",
         "awaits '[ $(stat -c %s \"" + video.string() + "\") -gt 100000 ]'", ":", 60, 77.0, 0, 780, false},
        // The scene's frames before the range take seconds to draw.
        {"one process, before a frame", SIGINT, "--fps 60 --from 89 --to 90",
         "awaits 'grep -q \"frame \" \"$err\"'", ":", 60, 89.0, 0, 0, false},
        // The second part, from 26 s, held from its first frame until the
        // first part has written its 8 frames' sound, 352800 bytes.
        {"two processes, the first part whole", SIGINT, "--fps 4 --from 24 --to 50",
         "awaits '[ -s " + sound1 + " ]'; " + hold_second + "; awaits '[ $(stat -c %s " + sound0 + ") -ge 352800 ]'",
         "kill -CONT $second", 4, 24.0, 8, 104, false},
        // The second part from 51.5 s, after 115 frames of the first.
        {"two processes, the first part cut", SIGTERM, "--fps 10 --from 40 --to 53",
         "awaits '[ -s " + sound0 + " ] && [ -s " + sound1 + " ]'", ":", 10, 40.0, 0, 115, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(work);
        fs::remove(video);
        const Result run = capture_signalled(c.range + std::string(" --out '") + video.string() + "'", c.signal,
                                             c.before, c.after);
        EXPECT_EQ(run.exit_code, 128 + c.signal) << run.err;
        const std::string said =
            std::string("tusse-capture: interrupted by ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM");
        const size_t at = run.err.find(said);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("tusse-capture: ", at + 1), std::string::npos) << "said more than once: " << run.err;
        EXPECT_EQ(run.err.find("stopped early"), std::string::npos) << run.err;
        const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_EQ(line.find("were removed") != std::string::npos, c.second_removed) << line;
        for (const auto& entry : fs::directory_iterator(work))
            EXPECT_EQ(entry.path().filename().string().find("stopped.mp4.parts-"), std::string::npos)
                << entry.path();
        if (c.kept_under == 0) {
            EXPECT_EQ(line, said + " before a frame was written; nothing is kept");
            EXPECT_FALSE(fs::exists(video));
            continue;
        }
        long long frames = 0;
        double from = 0, to = 0;
        char noun[8] = "", kept_in[16] = "";
        ASSERT_EQ(std::sscanf(line.c_str(), "tusse-capture: interrupted by %*s the %lld %7s from %lf s to %lf s %15s",
                              &frames, noun, &from, &to, kept_in),
                  5)
            << line;
        // How far the first part got when the second began depends on the
        // machine's load: one frame is said as one.
        EXPECT_STREQ(noun, frames == 1 ? "frame" : "frames") << line;
        EXPECT_NE(line.find((frames == 1 ? " is kept in " : " are kept in ") + video.string()), std::string::npos)
            << line;
        EXPECT_GT(frames, c.kept_over) << line;
        EXPECT_LT(frames, c.kept_under) << line;
        EXPECT_DOUBLE_EQ(from, c.from);
        EXPECT_NEAR(to, c.from + double(frames) / c.fps, 0.006);
        ASSERT_TRUE(fs::exists(video));
        EXPECT_EQ(video_frames(video), frames);
        // AAC carries its sound in blocks of 1024 samples.
        EXPECT_NEAR(sound_seconds(video), double(frames) / c.fps, 0.03);
    }
}

// Matroska with FLAC: the sound comes back out exactly as it went in, and
// every picture close to the frame written as a PNG. A range across a scene's
// start with a second on each side is drawn by two processes and joined:
// nothing may be lost, doubled or shifted at the join.
TEST(CaptureProgram, VideoCarriesEveryFrameAndTheExactSound) {
    const struct {
        int fps;
        double from, to;
        int frames;
        bool parts;
    } cases[] = {
        {60, 51.0, 51.5, 30, false},
        {10, 50.0, 53.0, 30, true},  // the second part from 51.5 s, on the keyframe grid
    };
    for (const auto& c : cases) {
        const std::string range = "--fps " + std::to_string(c.fps) + " --from " + std::to_string(c.from) + " --to " +
                                  std::to_string(c.to);
        SCOPED_TRACE(range);
        const fs::path video = work / "range.mkv";
        fs::create_directories(work);
        fs::remove(video);
        const Result run = capture(range + " --out '" + video.string() + "'");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("two processes") != std::string::npos, c.parts) << run.err;
        const std::string probe = command_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                               "stream=nb_read_frames,width,height -of csv=p=0 '" + video.string() + "'");
        EXPECT_EQ(probe, "640,480," + std::to_string(c.frames) + "\n");
        // Every half second of the range, across the join too.
        EXPECT_EQ(keyframes(video), keyframes_every(c.frames, c.fps / 2));
        const size_t sound_begin = size_t(std::llround(c.from * c.fps) * 44100 / c.fps) * 4;
        const std::string sound = command_output("ffmpeg -v error -i '" + video.string() + "' -map 0:a -f s16le -");
        EXPECT_TRUE(sound == soundtrack_slice(sound_begin, size_t(c.frames) * 44100 / c.fps * 4))
            << "the video's sound differs from the soundtrack (" << sound.size() << " bytes)";

        const fs::path folder = fresh("range_frames");
        const Result frames_run = capture(range + " --out '" + folder.string() + "'");
        ASSERT_EQ(frames_run.exit_code, 0) << frames_run.err;
        // Two parts measure their sound together, as one process does.
        EXPECT_NE(sound_line(run.err), "") << run.err;
        EXPECT_EQ(sound_line(run.err), sound_line(frames_run.err));
        const std::string pictures =
            command_output("ffmpeg -v error -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 -");
        const size_t frame_bytes = 640 * 480 * 3;
        ASSERT_EQ(pictures.size(), frame_bytes * size_t(c.frames));
        Picture written = png_read(frame_path(folder, 0));
        for (int k = 0; k < c.frames; ++k) {
            Picture decoded{640, 480, {}};
            decoded.rgb.assign(pictures.begin() + ptrdiff_t(frame_bytes * k),
                               pictures.begin() + ptrdiff_t(frame_bytes * (k + 1)));
            const Picture next = k + 1 < c.frames ? png_read(frame_path(folder, k + 1)) : Picture{};
            // What H.264 at crf 17 with halved chroma loses of the frame: 1.99 on
            // the rays at 50.9 s with the driver's GL, 2.00 on the layer, whose
            // frame there is within 55 dB of it (rounding by one level here and
            // there). A wrong colour conversion or frame costs far more.
            const double off = mean_difference(decoded, written);
            EXPECT_LT(off, 2.25) << "frame " << k;
            if (!next.rgb.empty()) {
                EXPECT_LT(off, mean_difference(decoded, next)) << "frame " << k << " looks like the next one";
            }
            written = next;
        }
    }
}

// The frames of a video as ffmpeg turns them back into RGB with `matrix`
// (limited range), the colour planes interpolated as players do.
std::vector<Picture> decoded_frames(const fs::path& video, const std::string& matrix, int width, int height) {
    const std::string bytes = command_output("ffmpeg -v error -i '" + video.string() + "' -vf scale=in_color_matrix=" +
                                           matrix + ":in_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,"
                                           "format=rgb24 -f rawvideo -");
    const size_t frame_bytes = size_t(width) * height * 3;
    std::vector<Picture> frames;
    for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
        frames.push_back({width, height, std::vector<uint8_t>(bytes.begin() + ptrdiff_t(at),
                                                              bytes.begin() + ptrdiff_t(at + frame_bytes))});
    return frames;
}

// Squared errors over the pixels that have colour in the frame written (its
// channels 32 or more apart): grey comes back the same whatever the matrix,
// so only coloured pixels tell one matrix from another.
struct ColourError {
    double squared = 0;
    int64_t values = 0;

    void add(const Picture& written, const Picture& decoded) {
        ASSERT_EQ(written.rgb.size(), decoded.rgb.size());
        for (size_t i = 0; i < written.rgb.size(); i += 3) {
            const uint8_t* w = &written.rgb[i];
            if (std::max({w[0], w[1], w[2]}) - std::min({w[0], w[1], w[2]}) < 32)
                continue;
            for (int c = 0; c < 3; ++c)
                squared += std::pow(double(w[c]) - decoded.rgb[i + size_t(c)], 2);
            values += 3;
        }
    }
    double psnr() const { return psnr_of_error(squared, double(values)); }
};

// Players read the matrix a stream names; a video site's own encoder does
// too. Above standard definition the frames are converted with BT.709 and
// tagged so, up to it with BT.601 (tagged as SMPTE 170M, its NTSC form);
// decoded with the matrix named, the coloured pixels come back close to the
// frames written, with the other matrix visibly off. A keyframe every half
// second and nowhere else, a scene's start included.
TEST(CaptureProgram, VideoColourFollowsItsSizeWithAKeyframeEveryHalfSecond) {
    const struct {
        int width, height;
        const char* extension;
        int fps;
        double from, to;
        int frames;
        const char* tag;            // what the stream names its matrix, primaries and transfer
        const char* matrix;         // to decode with; empty: the pictures are not compared
        const char* wrong_matrix;
        double psnr;  // dB over the coloured pixels: the right matrix above, the wrong one under
    } cases[] = {
        // Measured: 44.5 dB with BT.709, 33.4 with BT.601.
        {1920, 1080, "mp4", 8, 52.0, 53.5, 12, "bt709", "bt709", "bt601", 39.0},
        // Across the second object scene's start at 51 s. Measured: 38.8 dB
        // with BT.601, 32.6 with BT.709; lower than at 1080p as the halved
        // colour planes lose more of a picture with detail at every pixel.
        {640, 480, "mp4", 6, 50.0, 52.0, 12, "smpte170m", "bt601", "bt709", 35.7},
        {640, 480, "webm", 6, 50.0, 52.0, 12, "smpte170m", "", "", 0},
    };
    for (const auto& c : cases) {
        const std::string args = "--fps " + std::to_string(c.fps) + " --from " + std::to_string(c.from) + " --to " +
                                 std::to_string(c.to) + " --size " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height);
        SCOPED_TRACE(args + " " + c.extension);
        const fs::path video = work / (std::string("colour.") + c.extension);
        fs::create_directories(work);
        fs::remove(video);
        const Result run = capture(args + " --out '" + video.string() + "'");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string tag = c.tag;
        EXPECT_EQ(command_output("ffprobe -v error -select_streams v:0 -show_entries "
                               "stream=color_space,color_primaries,color_transfer,color_range -of default=nw=1 '" +
                               video.string() + "'"),
                  "color_range=tv\ncolor_space=" + tag + "\ncolor_transfer=" + tag + "\ncolor_primaries=" + tag + "\n");
        EXPECT_EQ(keyframes(video), keyframes_every(c.frames, (c.fps + 1) / 2));
        if (!*c.matrix)
            continue;

        const fs::path folder = fresh("colour_frames");
        ASSERT_EQ(capture(args + " --out '" + folder.string() + "'").exit_code, 0);
        const std::vector<Picture> right = decoded_frames(video, c.matrix, c.width, c.height);
        const std::vector<Picture> wrong = decoded_frames(video, c.wrong_matrix, c.width, c.height);
        ASSERT_EQ(right.size(), size_t(c.frames));
        ASSERT_EQ(wrong.size(), size_t(c.frames));
        ColourError right_error, wrong_error;
        for (int k = 0; k < c.frames; ++k) {
            const Picture written = png_read(frame_path(folder, k));
            right_error.add(written, right[size_t(k)]);
            wrong_error.add(written, wrong[size_t(k)]);
        }
        ASSERT_GT(right_error.values, int64_t(c.frames) * 3000) << "too little colour to tell the matrices apart";
        // What H.264 at crf 17 and the halved colour planes lose is a few
        // levels at colour edges; the wrong matrix shifts every coloured
        // pixel, by up to 20 levels on saturated ones. The thresholds sit
        // midway between the two as measured.
        EXPECT_GT(right_error.psnr(), c.psnr);
        EXPECT_LT(wrong_error.psnr(), c.psnr);
    }
}

// The master keeps every frame's RGB exactly and the sound exactly, drawn
// by one process or two, at any size (RGB halves nothing, so odd ones too).
TEST(CaptureProgram, LosslessMasterIsTheFramesExactly) {
    const struct {
        const char* args;
        int width, height, frames;
        bool parts;
    } cases[] = {
        {"--fps 5 --from 49.8 --to 52.2", 640, 480, 12, true},  // the second part from 51.2 s
        {"--fps 10 --from 80 --to 80.3 --size 801x601", 801, 601, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path video = work / "master.mkv";
        fs::create_directories(work);
        fs::remove(video);
        const Result run = capture(std::string(c.args) + " --lossless --out '" + video.string() + "'");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("two processes") != std::string::npos, c.parts) << run.err;
        EXPECT_EQ(command_output("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt -of "
                               "csv=p=0 '" + video.string() + "'"),
                  "ffv1,bgr0\n");
        const fs::path folder = fresh("master_frames");
        ASSERT_EQ(capture(std::string(c.args) + " --out '" + folder.string() + "'").exit_code, 0);
        const std::string pictures =
            command_output("ffmpeg -v error -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 -");
        const size_t frame_bytes = size_t(c.width) * c.height * 3;
        ASSERT_EQ(pictures.size(), frame_bytes * size_t(c.frames));
        for (int k = 0; k < c.frames; ++k) {
            const Picture written = png_read(frame_path(folder, k));
            ASSERT_EQ(written.rgb.size(), frame_bytes);
            EXPECT_EQ(std::memcmp(written.rgb.data(), pictures.data() + frame_bytes * size_t(k), frame_bytes), 0)
                << "frame " << k << " is not the frame written";
        }
        const std::string sound = command_output("ffmpeg -v error -i '" + video.string() + "' -map 0:a -f s16le -");
        EXPECT_TRUE(sound == file_bytes(folder / "sound.wav").substr(44)) << "the master's sound is not the capture's";
    }
}

// A range across all three scene starts in one process and in four: the same
// pictures (digests of the master's frames) and the same sound, byte for
// byte. (Two processes against one: LosslessMasterIsTheFramesExactly.)
TEST(CaptureProgram, MoreProcessesGiveTheSameFramesAndSound) {
    const char* range = "--fps 2 --from 25 --to 78.5 --size 320x240 --lossless";
    const int frames = 107;
    std::string pictures[2], sounds[2];
    for (int i = 0; i < 2; ++i) {
        const int processes = i == 0 ? 1 : 4;
        SCOPED_TRACE(processes);
        const fs::path video = work / "processes.mkv";
        fs::create_directories(work);
        fs::remove(video);
        const Result run = capture(std::string(range) + " --out '" + video.string() + "'",
                                   "TUSSE_CAPTURE_PROCESSES=" + std::to_string(processes));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        if (processes > 1) {
            EXPECT_EQ(run.err.rfind("tusse-capture: drawing in 4 processes, the others from 26.50 s, 51.50 s and "
                                    "77.50 s\n",
                                    0),
                      0u)
                << run.err;
            // One progress line for them all, to the range's end.
            EXPECT_NE(run.err.find("\n" + std::to_string(frames) + " of " + std::to_string(frames) +
                                   " frames written by 4 processes, "),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("\nframe "), std::string::npos) << "a part showed its own progress: " << run.err;
        }
        std::istringstream digests(command_output("ffmpeg -v error -i '" + video.string() + "' -map 0:v -f framemd5 -"));
        int counted = 0;
        for (std::string line; std::getline(digests, line);)
            if (!line.empty() && line[0] != '#') {
                pictures[i] += line.substr(line.rfind(',') + 1) + "\n";
                ++counted;
            }
        EXPECT_EQ(counted, frames);
        sounds[i] = command_output("ffmpeg -v error -i '" + video.string() + "' -map 0:a -f s16le -");
        EXPECT_EQ(sounds[i].size(), size_t(frames * 44100 / 2 * 4));
    }
    EXPECT_TRUE(pictures[1] == pictures[0]) << "four processes drew other frames";
    EXPECT_TRUE(sounds[1] == sounds[0]) << "four processes wrote other sound";
}

// ffmpeg's own loudness meter's last figures for a file: integrated loudness
// and true peak (linear), to three decimals.
bool ffmpeg_loudness(const fs::path& file, double* integrated, double* true_peak) {
    std::istringstream lines(command_output("ffmpeg -nostdin -v error -i '" + file.string() +
                                          "' -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=- "
                                          "-f null - 2>/dev/null"));
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("lavfi.r128.I=", 0) == 0)
            *integrated = std::atof(line.c_str() + 13);
        else if (line.rfind("lavfi.r128.true_peak=", 0) == 0) {
            *true_peak = std::atof(line.c_str() + 21);
            found = true;
        }
    }
    return found;
}

// After a capture, the loudness of exactly the sound written, on standard
// error; checked against ffmpeg's meter, written by others from the same
// recommendation.
TEST(CaptureProgram, SoundLoudnessIsToldAndAgreesWithAnotherMeter) {
    // The sound does not depend on the frame rate or the size: the whole
    // soundtrack at 4 small frames a second.
    const std::string range = short_ranges ? "--fps 10 --from 50 --to 53" : "--fps 4";
    const fs::path folder = fresh("loudness");
    const Result run = capture(range + " --size 160x120 --out '" + folder.string() + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string sound = file_bytes(folder / "sound.wav").substr(44);
    LoudnessMeter meter = loudness_start(44100);
    loudness_add(meter, reinterpret_cast<const uint8_t*>(sound.data()), sound.size());
    const LoudnessFigures figures = loudness_figures(meter);
    ASSERT_EQ(figures.gate, LoudnessGate::measured);
    EXPECT_EQ(sound_line(run.err), "sound: " + loudness_text(figures)) << run.err;

    const Result still_run = capture("--fps 10 --from 80 --to 80 --size 160x120 --out '" + fresh("loudness_still").string() + "'");
    ASSERT_EQ(still_run.exit_code, 0) << still_run.err;
    EXPECT_NE(sound_line(still_run.err).find("too short to gate for loudness"), std::string::npos) << still_run.err;

    if (command_output("command -v ffmpeg").empty())
        GTEST_SKIP() << "no ffmpeg to compare the loudness with";
    double integrated = 0, true_peak = 0;
    ASSERT_TRUE(ffmpeg_loudness(folder / "sound.wav", &integrated, &true_peak));
    // The same gated K-weighted power: 0.005 LU apart over the whole show.
    EXPECT_NEAR(figures.integrated, integrated, 0.1);
    // The recommendation's interpolation filter, made for 48 kHz, passes
    // 44.1 kHz sound only to about 15 kHz flat (-1.5 dB at 20 kHz); ffmpeg
    // resamples to 192 kHz with a sharper filter. Where the peak has much
    // high treble they part: -2.37 against -2.14 dBTP at 51.2 s of the
    // soundtrack (an ideal interpolation gives -2.04). So the bounds are the
    // ones a true-peak meter is held to against the real peak: 0.2 dB over,
    // 0.4 under.
    const double theirs = 20 * std::log10(true_peak);
    EXPECT_LT(figures.true_peak, theirs + 0.2);
    EXPECT_GT(figures.true_peak, theirs - 0.4);
}

// A crash (here an abort sent from outside once drawing is under way) still
// says how far the run got, and the process dies of the signal as before.
TEST(CaptureProgram, FatalSignalLeavesTheLastProgress) {
    const fs::path folder = fresh("killed");
    const fs::path err = work / "killed.txt";
    fs::remove(err);
    const std::string command = "cd '" + stage.string() + "' && { " + capture_environment +
                                " '" TUSSE_CAPTURE_PROGRAM "' --fps 10 --out '" + folder.string() + "' 2>'" +
                                err.string() + "' & pid=$!; until grep -q 'frame ' '" + err.string() +
                                "' 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.1; done; "
                                "kill -ABRT $pid; wait $pid; echo $?; }";
    EXPECT_EQ(command_output(command), "134\n");
    const std::string text = file_bytes(err);
    EXPECT_NE(text.find("tusse-capture: fatal signal; the last progress: frame "), std::string::npos) << text;
}

TEST(CaptureProgram, MissingFfmpegIsSaidBeforeAnythingIsDrawn) {
    const fs::path empty = fresh("no_tools");
    fs::create_directories(empty);
    const fs::path video = work / "never.mp4";
    fs::remove(video);
    const Result run = capture("--out '" + video.string() + "'", "PATH='" + empty.string() + "'");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("ffmpeg was not found"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(video));
}

// An output that cannot be written is refused before the show starts: no
// frame drawn and no ffmpeg started, in one process or with two.
TEST(CaptureProgram, UnwritableOutputIsRefusedBeforeAnyFrame) {
    const fs::path file = work / "plain_file";
    const fs::path folder = fresh("folder.mp4");
    fs::create_directories(folder);
    { std::ofstream(file) << "x"; }
    const std::string one = "--from 80 --to 80.1", two = "--from 40 --to 60";
    const struct {
        std::string range;
        fs::path out;
        std::string said;
    } cases[] = {
        {one, work / "nowhere" / "x.mp4", "cannot write %: No such file or directory"},
        {two, work / "nowhere" / "x.mp4", "cannot write %: No such file or directory"},
        {one, file / "x.mkv", "cannot write %: Not a directory"},
        {two, folder, "cannot write %: Is a directory"},
        {one, work / "nowhere" / "shots", "cannot make the folder %: No such file or directory"},
        {one, file, "cannot make the folder %: Not a directory"},
    };
    const fs::path pid_file = work / "refused_ffmpeg.pid";
    const fs::path tools = fake_ffmpeg("refused_ffmpeg", "exit 1\n", pid_file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range + " " + c.out.string());
        fs::remove(pid_file);
        std::string said = c.said;
        said.replace(said.find('%'), 1, c.out.string());
        const Result run =
            capture(c.range + " --out '" + c.out.string() + "'", "PATH='" + tools.string() + ":/usr/bin:/bin'");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "tusse-capture: " + said + "\n");
        EXPECT_FALSE(fs::exists(pid_file)) << "ffmpeg was started";
    }
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(CaptureProgram, BadOptionsAreRefused) {
    const Result run = capture("--fps 0");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("--fps"), std::string::npos) << run.err;
    const Result help = capture("--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--from"), std::string::npos);
}

Picture inverted(Picture p) {
    for (uint8_t& v : p.rgb)
        v = uint8_t(255 - v);
    return p;
}

// What the scenes put on screen at their cue times, to the frame.
TEST(CaptureProgram, StillsShowWhatTheScenesPromise) {
    // Most of these stills draw a minute of the show before them.
    if (short_ranges)
        GTEST_SKIP() << "a build whose whole-program tests play short ranges (see short_ranges.h)";
    const Picture loading = jpeg_read("loading.jpg", 640, 480);
    const Picture cool = jpeg_read("veldig_kule.jpg", 640, 480);
    const Picture closing = jpeg_read("mothefuckas.jpg", 640, 480);
    ASSERT_FALSE(loading.rgb.empty() || cool.rgb.empty() || closing.rgb.empty());

    // Before playback has moved, the loading picture covers everything.
    EXPECT_LT(mean_difference(still(0, "at0"), loading), 12.0);

    // The first object scene opens on full white.
    EXPECT_GE(min_value(still(25.55, "at25")), 250);
    // At 38.35 s exactly neither the second flash nor the subtracted picture;
    // one frame later both: white with the picture taken away from it.
    const Picture before = still(38.35, "at38");
    EXPECT_LT(min_value(before), 200);
    EXPECT_GT(mean_difference(before, inverted(cool)), 30.0);
    EXPECT_LT(mean_difference(still(38.35 + 1.0 / 60, "at38b"), inverted(cool)), 12.0);

    // 76.8 s as the clock gives it falls a hair short of the threshold, at
    // any frame rate: that frame still belongs to the second object scene;
    // the next one is the closing scene's flash (0.9 at 10 frames a second).
    EXPECT_LT(min_value(still(76.8, "at76", 10)), 200);
    EXPECT_GE(min_value(still(76.9, "at76b", 10)), 225);

    // The closing picture, plain, then fading: at 84 s half-way to black.
    const Picture plain = still(80, "at80");
    EXPECT_LT(mean_difference(plain, closing), 12.0);
    const Picture half = still(84, "at84");
    ASSERT_EQ(half.rgb.size(), plain.rgb.size());
    double off = 0;
    for (size_t i = 0; i < half.rgb.size(); ++i)
        off += std::abs(double(half.rgb[i]) - 0.5 * plain.rgb[i]);
    EXPECT_LT(off / double(half.rgb.size()), 2.0);

    // Black from 85 s to the end.
    EXPECT_EQ(max_value(still(85.5, "at85")), 0);
    EXPECT_EQ(max_value(still(90, "at90")), 0);
}

// Video sites want 16:9: the 4:3 frame scaled to the full height between
// black bars. Enlarged, whole multiples repeat pixels exactly; otherwise a
// size that holds 1280x960 has the show drawn that large. (At 10 frames a
// second the closing scene's frames before 80 s are few.)
TEST(CaptureProgram, SizedCapturesScaleTheFrameBetweenBlackBars) {
    const Picture frame = still(80, "size640", 10);
    ASSERT_EQ(frame.width, 640);

    const fs::path doubled = fresh("size1280");
    ASSERT_EQ(capture("--fps 10 --from 80 --to 80 --size 1280x960 --enlarge --out '" + doubled.string() + "'")
                  .exit_code,
              0);
    const Picture twice = png_read(frame_path(doubled, 0));
    ASSERT_EQ(twice.width, 1280);
    ASSERT_EQ(twice.height, 960);
    bool repeated = true;
    for (int y = 0; y < 960 && repeated; ++y)
        for (int x = 0; x < 1280 && repeated; ++x)
            for (int c = 0; c < 3; ++c)
                repeated = repeated && twice.at(x, y, c) == frame.at(x / 2, y / 2, c);
    EXPECT_TRUE(repeated) << "1280x960 enlarged is not each pixel repeated";

    // Drawn at 1280x960: the same picture, with detail inside each 2x2 block
    // (86% of them differ within at 80 s; 1.4 levels off the enlarged one).
    const fs::path finer = fresh("size1280finer");
    ASSERT_EQ(capture("--fps 10 --from 80 --to 80 --size 1280x960 --out '" + finer.string() + "'").exit_code, 0);
    const Picture fine = png_read(frame_path(finer, 0));
    ASSERT_EQ(fine.width, 1280);
    int blocks = 0, detailed = 0;
    for (int y = 0; y < 960; y += 2)
        for (int x = 0; x < 1280; x += 2) {
            ++blocks;
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || fine.at(x + 1, y, c) != fine.at(x, y, c) ||
                          fine.at(x, y + 1, c) != fine.at(x, y, c) || fine.at(x + 1, y + 1, c) != fine.at(x, y, c);
            detailed += differs;
        }
    EXPECT_GT(detailed, blocks / 2) << "1280x960 was not drawn at that size";
    EXPECT_LT(mean_difference(fine, twice), 3.0);

    const fs::path wide = fresh("size1920");
    const Result run = capture("--fps 10 --from 80 --to 80 --size 1920x1080 --out '" + wide.string() + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Picture hd = png_read(frame_path(wide, 0));
    ASSERT_EQ(hd.width, 1920);
    ASSERT_EQ(hd.height, 1080);
    int side_max = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x : {0, 100, 239, 1680, 1800, 1919})
            for (int c = 0; c < 3; ++c)
                side_max = std::max(side_max, hd.at(x, y, c));
    EXPECT_EQ(side_max, 0) << "the bars are not black";
    // The middle against the frame scaled bilinearly: a different filter, so
    // close rather than equal; shifted by a pixel it is far.
    const auto sampled = [&](double x, double y, int c) {
        x = std::clamp(x, 0.0, 639.0);
        y = std::clamp(y, 0.0, 479.0);
        const int x0 = std::min(int(x), 638), y0 = std::min(int(y), 478);
        const double fx = x - x0, fy = y - y0;
        return (frame.at(x0, y0, c) * (1 - fx) + frame.at(x0 + 1, y0, c) * fx) * (1 - fy) +
               (frame.at(x0, y0 + 1, c) * (1 - fx) + frame.at(x0 + 1, y0 + 1, c) * fx) * fy;
    };
    double off = 0, shifted = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1440; ++x)
            for (int c = 0; c < 3; ++c) {
                const double sx = (x + 0.5) * 640 / 1440 - 0.5, sy = (y + 0.5) * 480 / 1080 - 0.5;
                off += std::abs(hd.at(240 + x, y, c) - sampled(sx, sy, c));
                shifted += std::abs(hd.at(240 + x, y, c) - sampled(sx + 4, sy, c));
            }
    const double pixels = 1440.0 * 1080 * 3;
    EXPECT_LT(off / pixels, 2.0);
    EXPECT_GT(shifted / pixels, 4.0 * off / pixels) << "the comparison tells nothing";
}

// MP4 at a size: its index at the front, so that it plays while it loads.
TEST(CaptureProgram, SizedVideoHasItsSizeAndItsIndexFirst) {
    const fs::path video = work / "hd.mp4";
    fs::create_directories(work);
    fs::remove(video);
    const Result run = capture("--fps 10 --from 80 --to 80.2 --size 1920x1080 --out '" + video.string() + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string probe = command_output("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                           "-of csv=p=0 '" + video.string() + "'");
    EXPECT_EQ(probe, "1920,1080\n");
    const std::string bytes = file_bytes(video);
    const size_t moov = bytes.find("moov"), mdat = bytes.find("mdat");
    ASSERT_NE(moov, std::string::npos);
    ASSERT_NE(mdat, std::string::npos);
    EXPECT_LT(moov, mdat);
}

// Started anywhere: the stage is given or found, the output is named from
// the folder the command started in.
TEST(CaptureProgram, StageGivenOrFoundAndOutputWhereStarted) {
    const fs::path elsewhere = fresh("elsewhere");
    fs::create_directories(elsewhere);
    const Result given = capture("--stage '" + stage.string() + "' --fps 10 --from 80 --to 80 --out shots", "", elsewhere);
    ASSERT_EQ(given.exit_code, 0) << given.err;
    EXPECT_TRUE(fs::exists(elsewhere / "shots" / "frame_000000.png"));
    EXPECT_FALSE(fs::exists(stage / "shots"));

    // The build's program has no installed show beside it.
    const Result lost = capture("--from 80 --to 80 --out lost", "", elsewhere);
    EXPECT_EQ(lost.exit_code, 1);
    // Where it looked: here, and where the package puts the show.
    const std::string head = "tusse-capture: no show found: neither " + elsewhere.string() + " nor /";
    const std::string tail = " hold vazov.tmp or data/; run it in the show's folder, or give --stage\n";
    EXPECT_EQ(lost.err.substr(0, head.size()), head) << lost.err;
    EXPECT_TRUE(lost.err.ends_with(tail)) << lost.err;
    // A folder given is named as it lies.
    const Result wrong = capture("--stage . --out lost", "", elsewhere);
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.err, "tusse-capture: --stage " + elsewhere.string() + " holds neither vazov.tmp nor data/\n");
    EXPECT_FALSE(fs::exists(elsewhere / "lost"));

    const Result version = capture("--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "tusse-capture " TUSSE_VERSION "\n");
}

// Frames before the range are drawn only where the range depends on them;
// the result is the same as drawing every frame from the show's start.
TEST(CaptureProgram, ShortPrerollDrawsWhatFullPrerollDraws) {
    const struct {
        int fps;
        double from, to;
    } ranges[] = {
        {12, 26.0, 26.5},  // the feedback scene, after the opening
        {12, 51.0, 52.0},  // the second object scene takes colour from the first
        {4, 77.0, 78.0},   // the closing scene, after all three
    };
    // A short-range build walks the preroll's code in the first range; the
    // full prerolls of the later ones are long.
    for (const auto& r : std::span(ranges).first(short_ranges ? 1 : std::size(ranges))) {
        SCOPED_TRACE(r.from);
        const std::string args = "--fps " + std::to_string(r.fps) + " --from " + std::to_string(r.from) +
                                 " --to " + std::to_string(r.to);
        const fs::path quick = fresh("quick"), full = fresh("full");
        ASSERT_EQ(capture(args + " --out '" + quick.string() + "'").exit_code, 0);
        ASSERT_EQ(capture(args + " --full-preroll --out '" + full.string() + "'").exit_code, 0);
        ASSERT_GT(frame_count(quick), 0);
        ASSERT_EQ(frame_count(quick), frame_count(full));
        for (const auto& entry : fs::directory_iterator(quick))
            EXPECT_TRUE(file_bytes(entry.path()) == file_bytes(full / entry.path().filename()))
                << entry.path().filename();
    }
}

}  // namespace
