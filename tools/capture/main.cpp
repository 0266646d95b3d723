// tusse-capture: the show rendered offline, headless, frame by frame, with
// every sample the sound device plays.
//
// The clock. The virtual sound device moves its play cursor only when a frame
// has been presented, by 44100 / fps sound frames with the remainder carried.
// The streaming thread's first fill and Play happen before the first frame is
// drawn: plat_sound_virtual_settle() waits until the ring plays from cursor 0
// and the first refill is done. At cursor 0 the written count and the free
// region add up to exactly one ring, so frame 0 reads show_time 0.0, and frame
// j reads floor(j * 44100 / fps) / 44100, the same float the show computes
// from any device whose cursor stands there. Frame j's sound is what the
// device takes while moving past frame j, so picture and sound start together.
#include <GL/gl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "music/music.h"
#include "platform/sound.h"
#include "show/show.h"
#include "show/timeline.h"
#include "tools/capture/options.h"
#include "tools/capture/output.h"
#include "tools/capture/parts.h"
#include "tools/capture/process.h"
#include "tools/capture/scale.h"
#include "tools/capture/stage.h"
#include "tools/capture/stats.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the device's bytes go: the frame being written, or nowhere while the
// frames before the range are drawn. The device calls the recorder on the
// thread that presents frames, this one.
std::vector<uint8_t>* sound_target;

void record(const uint8_t* bytes, uint32_t count, void*) {
    if (sound_target)
        sound_target->insert(sound_target->end(), bytes, bytes + count);
}

// The picture as presented, top row first, scaled to the output size. GL
// reads it bottom row first.
void frame_read(std::vector<uint8_t>& pixels, std::vector<uint8_t>& scratch, CaptureScale& scale) {
    const int width = scale.source_width, height = scale.source_height;
    const ptrdiff_t row = ptrdiff_t(width) * capture_pixel_bytes;
    scratch.resize(size_t(row) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    StageMark mark = stats_mark();
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
    mark = stats_add(Stage::read, mark);
    scale_frame(scale, scratch.data() + row * (height - 1), -row, pixels.data());
    stats_add(Stage::convert, mark);
}

struct Progress {
    Clock::time_point start = Clock::now();
    Clock::time_point shown;
    bool terminal = isatty(STDERR_FILENO) != 0;
    int64_t total;  // frames to the show's end, for the display
};

// The latest progress line, kept where a fatal signal can still print it:
// two buffers, the one not being written published whole.
char progress_lines[2][160];
std::atomic<int> progress_latest{-1};

double seconds_since(Clock::time_point then) {
    return std::chrono::duration<double>(Clock::now() - then).count();
}

const char* progress_line() {
    const int latest = progress_latest.load();
    return latest >= 0 ? progress_lines[latest] : "";
}

// A crash still says how far the run got, then goes on as it would have:
// to the handler that was there before (a sanitizer's report) or to the
// default, with its core dump where they are enabled. Only async-signal-safe
// calls here.
constexpr int fatal_numbers[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction fatal_before[std::size(fatal_numbers)];

void fatal_signal(int number, siginfo_t* info, void*) {
    static const char head[] = "\ntusse-capture: fatal signal; the last progress: ";
    const char* line = progress_line();
    (void)!write(STDERR_FILENO, head, sizeof head - 1);
    (void)!write(STDERR_FILENO, line, std::strlen(line));
    (void)!write(STDERR_FILENO, "\n", 1);
    for (size_t i = 0; i < std::size(fatal_numbers); ++i)
        if (fatal_numbers[i] == number)
            sigaction(number, &fatal_before[i], nullptr);
    // A fault comes again when this returns, with its own address; a signal
    // that was sent (abort's included) must be sent again.
    if (info->si_code <= 0 || number == SIGABRT)
        raise(number);
}

void fatal_signals_catch() {
    struct sigaction action {};
    action.sa_sigaction = fatal_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(fatal_numbers); ++i)
        sigaction(fatal_numbers[i], &action, &fatal_before[i]);
}

// Every frame updates the line; it is shown every so often, and always at
// the end (last), whatever ended the run.
void progress_show(Progress& progress, int64_t frame, int64_t written, float t, bool last) {
    const double elapsed = seconds_since(progress.start);
    const double speed = elapsed > 0.0 ? double(t) / elapsed : 0.0;
    const int next = progress_latest.load() == 0 ? 1 : 0;
    std::snprintf(progress_lines[next], sizeof progress_lines[next],
                  "frame %lld of %lld, %lld written, show time %.2f s, %.2fx real time",
                  static_cast<long long>(frame + 1), static_cast<long long>(progress.total),
                  static_cast<long long>(written), double(t), speed);
    progress_latest.store(next);
    const double interval = progress.terminal ? 0.25 : 10.0;
    // A part's progress is told by the capture that started it.
    if (parts_is_part() || (!last && seconds_since(progress.shown) < interval))
        return;
    progress.shown = Clock::now();
    std::fprintf(stderr, "%s%s%s", progress.terminal ? "\r" : "", progress_line(),
                 progress.terminal && !last ? "   " : "\n");
}

// Draws a frame that is not written, and presents it as playback would.
void frame_draw_unwritten(float t) {
    show_frame_draw(t);
    show_present();
}

struct Run {
    CaptureOptions options;
    CaptureRange range;
    CaptureOutput* output;
    std::vector<float> held;  // times of undrawn frames before the range
    std::vector<uint8_t> readback;
    CaptureScale scale;
    int64_t written = 0;
};

// Before the range, frames are drawn only where the range depends on them.
// The scenes carry GL state from frame to frame (and the first object scene
// its feedback picture), but every scene sets its own state afresh each
// frame from t: what one scene hands to the next is what its last frame
// left. So of each earlier scene only the last frame is drawn, and of the
// range's own scene every frame from its start. A scene's last frame is known
// only when the next frame's time is read, so the times wait in `held`.
void preroll_step(Run& run, float t, bool in_range) {
    if (run.options.full_preroll) {
        if (!in_range)
            frame_draw_unwritten(t);
        return;
    }
    if (!run.held.empty() && scene_select(run.held.back()) != scene_select(t)) {
        frame_draw_unwritten(run.held.back());
        run.held.clear();
    }
    if (!in_range) {
        run.held.push_back(t);
        return;
    }
    // Seconds of drawing at a large size: a stop is not kept waiting.
    for (float held : run.held)
        if (process_stop_signal() == 0)
            frame_draw_unwritten(held);
    run.held.clear();
}

bool frame_write(Run& run, float t) {
    StageMark mark = stats_mark();
    show_frame_draw(t);
    mark = stats_add(Stage::draw, mark);
    // The driver fills the pixels on this thread when the frame is flushed.
    glFlush();
    mark = stats_add(Stage::raster, mark);
    CaptureFrame* frame = capture_output_frame(run.output);
    mark = stats_add(Stage::queue, mark);
    frame_read(frame->pixels, run.readback, run.scale);
    show_present();
    sound_target = &frame->sound;
    plat_sound_virtual_frame();
    sound_target = nullptr;
    capture_output_submit(run.output, frame);
    stats_add(Stage::sound, mark);
    if (run.options.print_times)
        std::printf("%lld %.9g\n", static_cast<long long>(run.written), double(t));
    ++run.written;
    return !capture_output_failed(run.output);
}

enum class RunEnd {
    whole,    // to the range's end, or the first write that failed
    stopped,  // by SIGINT or SIGTERM
    closed,   // the window closed
};

// A stop that comes once every frame is written changes nothing.
RunEnd capture_run(Run& run) {
    Progress progress;
    progress.total = int64_t(double(show_end) * run.options.fps) + 2;
    if (run.range.end >= 0 && run.range.end < progress.total)
        progress.total = run.range.end;
    for (int64_t frame = 0;; ++frame) {
        const float t = music_time();
        const bool in_range = frame >= run.range.first;
        preroll_step(run, t, in_range);
        if (in_range && process_stop_signal() != 0) {
            progress_show(progress, frame, run.written, t, true);
            return RunEnd::stopped;
        }
        if (in_range && !frame_write(run, t)) {
            progress_show(progress, frame, run.written, t, true);
            return RunEnd::whole;  // the output tells what failed
        }
        if (!in_range)
            plat_sound_virtual_frame();
        const bool going_on = show_events(t);
        const bool done = show_over(t) || (run.range.end >= 0 && frame + 1 >= run.range.end);
        const bool stopped = !done && process_stop_signal() != 0;
        const bool ending = done || stopped || !going_on;
        progress_show(progress, frame, run.written, t, ending);
        if (ending)
            return done ? RunEnd::whole : stopped ? RunEnd::stopped : RunEnd::closed;
    }
}

// The music stops as at the show's end. The offscreen display has no desktop
// mode to give back, so it stays until the process ends: the GL driver's
// blocks stay reachable rather than turning into leaks of a torn-down context.
void capture_teardown() {
    music_stop();
    plat_sound_virtual_end();
}

// The end of the run, said once and only as it is: a part's end is told by
// the capture that started it. A video that ffmpeg did not finish, or with
// no frame, does not play, so it is removed.
int capture_report(const Run& run, RunEnd end, bool finished, const LoudnessFigures& loudness,
                   const std::string& error) {
    const std::string& out = run.options.out;
    const bool video = capture_kind(out) == CaptureKind::video;
    std::error_code ignored;
    const bool removed = video && (!finished || run.written == 0) && std::filesystem::remove(out, ignored);
    const int stop = end == RunEnd::stopped ? process_stop_signal() : 0;
    const bool part = parts_is_part();
    if (finished && run.written > 0 && !part)
        std::fprintf(stderr, "sound: %s\n", loudness_text(loudness).c_str());
    std::string what;
    int code = 1;
    // Stopped before a frame was written, ffmpeg may well fail for want of one.
    if (stop && run.written == 0)
        what = process_stop_text(stop) + " before a frame was written", code = process_stop_exit_code(stop);
    else if (!finished)
        what = error;
    else if (stop)
        what = process_stop_text(stop), code = process_stop_exit_code(stop);
    else if (end == RunEnd::closed)
        what = "stopped early";
    else if (run.written == 0)
        what = "the show ended before the range began";
    else
        return 0;
    if (part) {
        if (!finished && code == 1)
            std::fprintf(stderr, "tusse-capture: %s\n", what.c_str());
        return code;
    }
    // A folder that failed keeps what reached it: only the failure is told.
    if (finished && run.written > 0)
        what += "; " + capture_kept_text(run.written, run.range.first, run.options.fps, out);
    else if (removed && run.written > 0)
        what += "; the unfinished " + out + " was removed";
    else if (finished || video)
        what += "; nothing is kept";
    std::fprintf(stderr, "tusse-capture: %s\n", what.c_str());
    return code;
}

// Stopped before there was anything to write.
int capture_stopped_early(int stop) {
    if (!parts_is_part())
        std::fprintf(stderr, "tusse-capture: %s before a frame was written; nothing is kept\n",
                     process_stop_text(stop).c_str());
    return process_stop_exit_code(stop);
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    std::string error;
    if (!capture_options_parse(argc, argv, &run.options, &error)) {
        std::fprintf(stderr, "tusse-capture: %s\n", error.c_str());
        return 2;
    }
    if (run.options.help) {
        std::fputs(capture_usage, stdout);
        return 0;
    }
    if (run.options.version) {
        std::puts("tusse-capture " TUSSE_VERSION);
        return 0;
    }
    // The show reads its working folder; the output is named from where the
    // command started.
    std::error_code path_error;
    run.options.out = std::filesystem::absolute(run.options.out, path_error).string();
    if (path_error)
        error = "cannot tell where the output goes: " + path_error.message();
    const std::string stage = path_error ? std::string() : stage_choose(run.options.stage, &error);
    if (!stage.empty() && chdir(stage.c_str()) != 0)
        error = "cannot work in " + stage + ": " + std::strerror(errno);
    if (!error.empty()) {
        std::fprintf(stderr, "tusse-capture: %s\n", error.c_str());
        return 1;
    }
    if (!capture_output_check(run.options, &error)) {
        std::fprintf(stderr, "tusse-capture: %s\n", error.c_str());
        return 1;
    }
    run.range = capture_range(run.options);
    process_stops_catch();
    // A part ends with the capture that started it.
    if (parts_is_part())
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (const std::vector<int64_t> splits = parts_splits(run.options, run.range, parts_wanted()); !splits.empty()) {
        std::error_code program_error, here_error;
        const std::string program = std::filesystem::read_symlink("/proc/self/exe", program_error).string();
        const std::string here = std::filesystem::current_path(here_error).string();
        if (program_error || here_error)
            error = "cannot start the parts: " + (program_error ? program_error : here_error).message();
        if (!error.empty()) {
            std::fprintf(stderr, "tusse-capture: %s\n", error.c_str());
            return 1;
        }
        const PartsEnd parts = parts_capture(run.options, splits, program, here);
        if (parts.measured)
            std::fprintf(stderr, "sound: %s\n", loudness_text(parts.loudness).c_str());
        if (!parts.message.empty())
            std::fprintf(stderr, "tusse-capture: %s\n", parts.message.c_str());
        return parts.exit_code;
    }
    if (run.options.stats)
        stats_enable();
    const int render_scale = capture_render_scale(run.options);
    run.scale = scale_make(frame_width * render_scale, frame_height * render_scale, run.options.width,
                           run.options.height);
    // A broken pipe to ffmpeg is an error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    fatal_signals_catch();
    // Headless: SDL's offscreen driver (EGL, no display), whatever DISPLAY says.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The software GL driver (llvmpipe) draws on this thread, not on threads
    // of its own. With them, this thread frees a finished frame's fence that
    // a drawing thread may still be unlocking: a write into freed heap that
    // corrupts it about once in dozens of whole shows, more often on a busy
    // machine. Drawing here gives the same pixels and is no slower when the
    // processors are shared with the encoder. A value given by the caller wins.
    setenv("LP_NUM_THREADS", "0", 0);
    if (!plat_sound_virtual_begin(run.options.fps, record, nullptr)) {
        std::fprintf(stderr, "tusse-capture: the virtual sound device is not available\n");
        return 1;
    }
    // Failures end the process here with the show's own message.
    show_startup(render_scale);
    plat_sound_virtual_settle();
    if (const int stop = process_stop_signal()) {
        capture_teardown();
        return capture_stopped_early(stop);
    }

    run.output = capture_output_open(run.options, parts_sound_file(), &error);
    if (!run.output) {
        capture_teardown();
        std::fprintf(stderr, "tusse-capture: %s\n", error.c_str());
        return 1;
    }
    const RunEnd end = capture_run(run);
    std::fflush(stdout);
    LoudnessFigures loudness;
    const bool finished = capture_output_close(run.output, &loudness, &error);
    capture_teardown();
    if (run.options.stats)
        stats_print(stderr, run.written);
    return capture_report(run, end, finished, loudness, error);
}
