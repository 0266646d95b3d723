// The capture program run for real from the stage folder, its output read
// back: frames, their show times, the sound, repeatability and what the
// scenes show at their cue times.
#include <gtest/gtest.h>
#include <png.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture_codec.h"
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
Result capture(const std::string& args, const std::string& environment = "", const fs::path& folder = stage) {
    fs::create_directories(work);
    const fs::path err_file = work / "stderr.txt";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Under TSan the environment preloads the driver itself, which keeps it mapped as the shim would.
    const std::string preload = "LD_PRELOAD='" TUSSE_KEEP_SHIM "' ASAN_OPTIONS='" + std::string(asan ? asan : "") +
                                ":verify_asan_link_order=0' ";
    const std::string command = "cd '" + folder.string() + "' && " + preload + capture_environment + " " + environment +
                                " '" TUSSE_CAPTURE_PROGRAM "' " + args + " 2>'" + err_file.string() + "'";
    Result result{-1, {}, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(err), {});
    return result;
}

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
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

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int at(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

Picture png_read(const fs::path& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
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

// Mean absolute difference of two pictures of one size, 0 to 255.
double difference(const Picture& a, const Picture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

fs::path frame_path(const fs::path& folder, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", k);
    return folder / name;
}

int frame_count(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == ".png";
    return count;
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
        {10, 50.0, 53.0, 30, true},  // the second part from 51.1 s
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
        const std::string probe = shell_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                               "stream=nb_read_frames,width,height -of csv=p=0 '" + video.string() + "'");
        EXPECT_EQ(probe, "640,480," + std::to_string(c.frames) + "\n");
        const size_t sound_begin = size_t(std::llround(c.from * c.fps) * 44100 / c.fps) * 4;
        const std::string sound = shell_output("ffmpeg -v error -i '" + video.string() + "' -map 0:a -f s16le -");
        EXPECT_TRUE(sound == soundtrack_slice(sound_begin, size_t(c.frames) * 44100 / c.fps * 4))
            << "the video's sound differs from the soundtrack (" << sound.size() << " bytes)";

        const fs::path folder = fresh("range_frames");
        ASSERT_EQ(capture(range + " --out '" + folder.string() + "'").exit_code, 0);
        const std::string pictures =
            shell_output("ffmpeg -v error -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 -");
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
            const double off = difference(decoded, written);
            EXPECT_LT(off, 2.25) << "frame " << k;
            if (!next.rgb.empty()) {
                EXPECT_LT(off, difference(decoded, next)) << "frame " << k << " looks like the next one";
            }
            written = next;
        }
    }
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
    EXPECT_EQ(shell_output(command), "134\n");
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
    EXPECT_LT(difference(still(0, "at0"), loading), 12.0);

    // The first object scene opens on full white.
    EXPECT_GE(min_value(still(25.55, "at25")), 250);
    // At 38.35 s exactly neither the second flash nor the subtracted picture;
    // one frame later both: white with the picture taken away from it.
    const Picture before = still(38.35, "at38");
    EXPECT_LT(min_value(before), 200);
    EXPECT_GT(difference(before, inverted(cool)), 30.0);
    EXPECT_LT(difference(still(38.35 + 1.0 / 60, "at38b"), inverted(cool)), 12.0);

    // 76.8 s as the clock gives it falls a hair short of the threshold, at
    // any frame rate: that frame still belongs to the second object scene;
    // the next one is the closing scene's flash (0.9 at 10 frames a second).
    EXPECT_LT(min_value(still(76.8, "at76", 10)), 200);
    EXPECT_GE(min_value(still(76.9, "at76b", 10)), 225);

    // The closing picture, plain, then fading: at 84 s half-way to black.
    const Picture plain = still(80, "at80");
    EXPECT_LT(difference(plain, closing), 12.0);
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
// black bars. Whole multiples repeat pixels exactly. (At 10 frames a second
// the closing scene's frames before 80 s are few.)
TEST(CaptureProgram, SizedCapturesScaleTheFrameBetweenBlackBars) {
    const Picture frame = still(80, "size640", 10);
    ASSERT_EQ(frame.width, 640);

    const fs::path doubled = fresh("size1280");
    ASSERT_EQ(capture("--fps 10 --from 80 --to 80 --size 1280x960 --out '" + doubled.string() + "'").exit_code, 0);
    const Picture twice = png_read(frame_path(doubled, 0));
    ASSERT_EQ(twice.width, 1280);
    ASSERT_EQ(twice.height, 960);
    bool repeated = true;
    for (int y = 0; y < 960 && repeated; ++y)
        for (int x = 0; x < 1280 && repeated; ++x)
            for (int c = 0; c < 3; ++c)
                repeated = repeated && twice.at(x, y, c) == frame.at(x / 2, y / 2, c);
    EXPECT_TRUE(repeated) << "1280x960 is not each pixel repeated";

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
    const std::string probe = shell_output("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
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
    EXPECT_NE(lost.err.find("no show here"), std::string::npos) << lost.err;
    const Result wrong = capture("--stage '" + elsewhere.string() + "' --out lost", "", elsewhere);
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_NE(wrong.err.find("holds neither"), std::string::npos) << wrong.err;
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
