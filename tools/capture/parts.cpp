#include "tools/capture/parts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/sound.h"
#include "show/timeline.h"
#include "tools/capture/process.h"
#include "tools/capture/writers.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* part_variable = "TUSSE_CAPTURE_PART";
constexpr double show_seconds = show_end;

// Frame j's show time, as the virtual sound device's cursor gives it.
float frame_time(int64_t j, int fps) {
    return float(double(j * plat_sound_rate / fps) / double(plat_sound_rate));
}

std::string seconds_text(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", seconds);
    return text;
}

// `sound_file`, when not empty, marks the process as a part and names where
// its sound goes; anything else (the join) runs in a process group of its own.
pid_t spawn(const std::vector<std::string>& args, const std::string& error_file, const std::string& sound_file,
            std::string* error) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, part_variable, std::strlen(part_variable)) != 0)
            environment.push_back(*e);
    if (!sound_file.empty())
        environment.push_back(std::string(part_variable) + "=" + sound_file);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!error_file.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = 0;
    const int spawned = process_spawn(&pid, args, &actions, envp.data(), sound_file.empty());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *error = "cannot start " + args[0] + ": " + std::strerror(spawned);
        return -1;
    }
    return pid;
}

std::vector<std::string> part_arguments(const CaptureOptions& options, const std::string& program,
                                        const std::string& stage, double from, double to, const fs::path& out) {
    std::vector<std::string> args = {program, "--stage", stage, "--fps", std::to_string(options.fps), "--size",
                                     std::to_string(options.width) + "x" + std::to_string(options.height),
                                     "--from", seconds_text(from), "--out", out.string()};
    if (to >= 0.0)
        args.insert(args.end(), {"--to", seconds_text(to)});
    if (options.full_preroll)
        args.push_back("--full-preroll");
    if (options.stats)
        args.push_back("--stats");
    if (options.enlarge)
        args.push_back("--enlarge");
    if (options.lossless)
        args.push_back("--lossless");
    if (options.web)
        args.push_back("--web");
    return args;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parts' sound, one after the other, through one meter: the same figures
// as one process would give, blocks across the join included.
bool measure_sound(const fs::path* files, int count, LoudnessFigures* loudness, std::string* error) {
    LoudnessMeter meter = loudness_start(int(plat_sound_rate));
    std::vector<char> buffer(1 << 20);
    for (int i = 0; i < count; ++i) {
        std::ifstream in(files[i], std::ios::binary);
        if (!in) {
            *error = "cannot read " + files[i].string();
            return false;
        }
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
            loudness_add(meter, reinterpret_cast<const uint8_t*>(buffer.data()), size_t(in.gcount()));
    }
    *loudness = loudness_figures(meter);
    return true;
}

// The frames a part wrote, told by the length of its sound: frame j's runs
// from sample floor(j * rate / fps) to the next frame's.
int64_t frames_in_sound(int64_t first, uintmax_t bytes, int fps) {
    const int64_t samples = int64_t(bytes / plat_sound_frame_bytes), start = first * plat_sound_rate / fps;
    int64_t frames = 0;
    while ((first + frames) * plat_sound_rate / fps - start < samples)
        ++frames;
    return frames;
}

// How a part ended and what of it can be used.
struct PartEnd {
    pid_t pid = -1;
    bool waited = false;
    int status = 0;
    bool whole = false;   // its whole range written
    int64_t frames = 0;   // in a finished file, when it has one
    std::string failure;  // when it failed on its own
};

// Progress across the parts, from the sound each has written: one line for
// them all, shown every so often and at the end.
struct PartsProgress {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), shown;
    bool terminal = isatty(STDERR_FILENO) != 0;
    int64_t total = 0;  // frames in the range
    int fps = 60;
    int count = 0;
    const int64_t* firsts = nullptr;
    const fs::path* sounds = nullptr;
};

void progress_show(PartsProgress& progress, bool last) {
    using Clock = std::chrono::steady_clock;
    const double interval = progress.terminal ? 0.25 : 10.0;
    if (!last && std::chrono::duration<double>(Clock::now() - progress.shown).count() < interval)
        return;
    progress.shown = Clock::now();
    int64_t written = 0;
    for (int i = 0; i < progress.count; ++i) {
        std::error_code missing;
        const uintmax_t bytes = fs::file_size(progress.sounds[i], missing);
        if (!missing)
            written += frames_in_sound(progress.firsts[i], bytes, progress.fps);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - progress.start).count();
    const double speed = elapsed > 0.0 ? double(written) / progress.fps / elapsed : 0.0;
    std::fprintf(stderr, "%s%lld of %lld frames written by %d processes, %.2fx real time%s",
                 progress.terminal ? "\r" : "", static_cast<long long>(written),
                 static_cast<long long>(progress.total), progress.count, speed,
                 progress.terminal && !last ? "   " : "\n");
}

// Waits for every part, showing their progress. One that did not write its
// whole range stops the others: nothing after the gap it leaves can be joined.
void parts_wait(PartEnd* ends, int count, PartsProgress& progress) {
    int running = 0;
    for (int i = 0; i < count; ++i) {
        process_stop_forward(i, ends[i].pid > 0 ? ends[i].pid : 0);
        running += ends[i].pid > 0;
    }
    if (running < count)
        for (int i = 0; i < count; ++i)
            if (ends[i].pid > 0)
                kill(ends[i].pid, SIGTERM);
    while (running > 0) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0)
            break;
        if (pid == 0) {
            progress_show(progress, false);
            usleep(50000);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (pid != ends[i].pid || ends[i].waited)
                continue;
            process_stop_forward(i, 0);
            ends[i].waited = true;
            ends[i].status = status;
            --running;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                continue;
            for (int j = 0; j < count; ++j)
                if (ends[j].pid > 0 && !ends[j].waited)
                    kill(ends[j].pid, SIGTERM);
        }
    }
    progress_show(progress, true);
}

// A part stopped by a signal finished its file; one that died of it before
// it could catch it did not, but did not fail either.
void part_classify(PartEnd& end, const std::string& who, int64_t first, int fps, const fs::path& file,
                   const fs::path& sound) {
    const int status = end.status;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const bool stopped = code == process_stop_exit_code(SIGINT) || code == process_stop_exit_code(SIGTERM);
    const bool died_stopping = WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM);
    end.whole = end.waited && code == 0;
    std::error_code missing;
    if (end.waited && (end.whole || stopped) && fs::exists(file, missing)) {
        const uintmax_t bytes = fs::file_size(sound, missing);
        end.frames = missing ? 0 : frames_in_sound(first, bytes, fps);
    }
    if (!end.waited)
        end.failure = who + " could not be waited for";
    else if (!end.whole && !stopped && !died_stopping)
        end.failure = process_status_text(who, status);
}

}  // namespace

bool parts_is_part() {
    return std::getenv(part_variable) != nullptr;
}

std::string parts_sound_file() {
    const char* file = std::getenv(part_variable);
    return file ? file : "";
}

int parts_wanted() {
    if (const char* given = std::getenv("TUSSE_CAPTURE_PROCESSES"))
        return std::clamp(std::atoi(given), 1, parts_most);
    // A part draws on one processor and its ffmpeg takes about half another.
    cpu_set_t set;
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return std::clamp(processors * 2 / 3, 2, parts_most);
}

std::vector<int64_t> parts_splits(const CaptureOptions& options, const CaptureRange& range, int count) {
    const std::string extension = capture_video_extension(options.out);
    if (count < 2 || parts_is_part() || options.print_times || (extension != "mp4" && extension != "mkv"))
        return {};
    const int fps = options.fps;
    const int64_t end = range.end >= 0 ? range.end : int64_t(show_seconds * fps) + 1;
    // Where a part may start: early in a scene, a second or more inside the range.
    std::vector<int64_t> starts;
    for (float start : scene_starts) {
        // The scene's first frame, and one more: a part that began a frame
        // early would draw the whole scene before it.
        int64_t j = std::max<int64_t>(0, int64_t(std::floor(double(start) * fps)) - 2);
        while (scene_select(frame_time(j, fps)) < scene_select(start))
            ++j;
        ++j;
        // The range's keyframes fall every `interval` frames from its first.
        const int64_t interval = options.lossless ? 1 : capture_keyframe_interval(fps);
        if (j > range.first)
            j = range.first + (j - range.first + interval - 1) / interval * interval;
        if (j >= range.first + fps && j + fps <= end)
            starts.push_back(j);
    }
    // Of the ways to pick that many, the one whose longest part is shortest
    // (with one, the start nearest the middle).
    const int picks = std::min<int>(count - 1, int(starts.size()));
    std::vector<int64_t> best;
    int64_t best_longest = 0;
    for (unsigned mask = 0; mask < 1u << starts.size(); ++mask) {
        if (std::popcount(mask) != picks || picks == 0)
            continue;
        std::vector<int64_t> chosen;
        int64_t previous = range.first, longest = 0;
        for (size_t i = 0; i < starts.size(); ++i)
            if (mask & 1u << i) {
                chosen.push_back(starts[i]);
                longest = std::max(longest, starts[i] - previous);
                previous = starts[i];
            }
        longest = std::max(longest, end - previous);
        if (best.empty() || longest < best_longest) {
            best = chosen;
            best_longest = longest;
        }
    }
    return best;
}

PartsEnd parts_capture(const CaptureOptions& options, const std::vector<int64_t>& splits, const std::string& program,
                       const std::string& stage) {
    PartsEnd result{1, {}, false, {}};
    std::string folder_name = options.out + ".parts-XXXXXX";
    if (!mkdtemp(folder_name.data())) {
        result.message = "cannot make a folder beside " + options.out + ": " + std::strerror(errno);
        return result;
    }
    const fs::path folder = folder_name;
    const int count = int(splits.size()) + 1;
    static const char* const ordinals[parts_most] = {"first", "second", "third", "fourth"};
    std::string starts_text;
    for (int i = 1; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", double(frame_time(splits[size_t(i - 1)], options.fps)));
        starts_text += (i == 1 ? "" : i + 1 == count ? " and " : ", ") + std::string(text);
    }
    if (count == 2)
        std::fprintf(stderr, "tusse-capture: drawing in two processes, the second from %s\n", starts_text.c_str());
    else
        std::fprintf(stderr, "tusse-capture: drawing in %d processes, the others from %s\n", count,
                     starts_text.c_str());
    // QuickTime parts carry the sound exactly; a lossless master's go in
    // Matroska, the container it is made in.
    const std::string extension = options.lossless ? ".mkv" : ".mov";
    fs::path parts[parts_most], sounds[parts_most], errors[parts_most];
    int64_t firsts[parts_most];
    double seconds[parts_most + 1];
    std::string names[parts_most];
    for (int i = 0; i < count; ++i) {
        const std::string stem = "part" + std::to_string(i);
        parts[i] = folder / (stem + extension);
        sounds[i] = folder / (stem + ".pcm");
        errors[i] = folder / (stem + ".txt");
        firsts[i] = i == 0 ? capture_range(options).first : splits[size_t(i - 1)];
        seconds[i] = i == 0 ? options.from : double(firsts[i]) / options.fps;
        names[i] = std::string("the capture of the ") + ordinals[i] + " part";
    }
    seconds[count] = options.to;
    // The parts' messages are kept and shown if they fail.
    std::string spawn_error;
    PartEnd ends[parts_most];
    for (int i = 0; i < count && spawn_error.empty(); ++i)
        ends[i].pid = spawn(part_arguments(options, program, stage, seconds[i], seconds[i + 1], parts[i]),
                            errors[i].string(), sounds[i].string(), &spawn_error);
    PartsProgress progress;
    const CaptureRange range = capture_range(options);
    // To the range's end, or to the first frame past the show's end.
    progress.total = (range.end >= 0 ? range.end : int64_t(show_seconds * options.fps) + 2) - range.first;
    progress.fps = options.fps;
    progress.count = count;
    progress.firsts = firsts;
    progress.sounds = sounds;
    parts_wait(ends, count, progress);
    std::string failures = spawn_error;
    for (int i = 0; i < count; ++i) {
        if (ends[i].pid <= 0)
            continue;
        part_classify(ends[i], names[i], firsts[i], options.fps, parts[i], sounds[i]);
        if (!ends[i].failure.empty())
            failures += (failures.empty() ? "" : "; ") + ends[i].failure;
        // A recording for the web page passes on its encoders' report (each
        // part's PSNR) as well.
        if (!ends[i].failure.empty() || options.stats || options.web)
            std::fputs(file_text(errors[i]).c_str(), stderr);
    }

    // What follows on from the range's start without a gap: the whole parts
    // from the first on, and the first that is not whole.
    int kept_parts = 0;
    int64_t kept = 0;
    for (int i = 0; i < count && ends[i].frames > 0; ++i) {
        kept_parts = i + 1;
        kept += ends[i].frames;
        if (!ends[i].whole)
            break;
    }
    int64_t dropped = 0;
    int first_dropped = -1;
    for (int i = kept_parts; i < count; ++i)
        if (ends[i].frames > 0) {
            dropped += ends[i].frames;
            first_dropped = first_dropped < 0 ? i : first_dropped;
        }
    bool joined = false;
    if (kept_parts > 0) {
        // The parts' pictures as they are; the sound, stored exactly in the
        // parts, encoded once across the joins.
        std::ofstream list(folder / "parts.txt");
        for (int i = 0; i < kept_parts; ++i)
            list << "file '" << parts[i].filename().string() << "'\n";
        list.close();
        std::vector<std::string> args = {video_ffmpeg_path(), "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                         "-f", "concat", "-i", (folder / "parts.txt").string(),
                                         "-map", "0:v:0", "-map", "0:a:0", "-c:v", "copy"};
        for (std::string& arg : video_sound_arguments(capture_video_extension(options.out), options.web))
            args.push_back(std::move(arg));
        args.insert(args.end(), {"-fflags", "+bitexact", "-map_metadata", "-1", "file:" + options.out});
        std::string join_error;
        const pid_t join = spawn(args, "", "", &join_error);
        int status = 0;
        const double bound = process_stall_seconds();
        if (join >= 0) {
            const ProcessEnd end = process_wait(join, &status, bound, options.out);
            join_error = end == ProcessEnd::exited ? process_status_text("ffmpeg joining the parts", status)
                         : end == ProcessEnd::stuck
                             ? "ffmpeg joining the parts made no progress for " + process_seconds_text(bound) +
                                   "; it was killed"
                             : "ffmpeg joining the parts could not be waited for";
        }
        joined = join_error.empty() && measure_sound(sounds, kept_parts, &result.loudness, &join_error);
        result.measured = joined;
        if (!join_error.empty())
            failures += (failures.empty() ? "" : "; ") + join_error;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const int stop = process_stop_signal();
    bool all_whole = true;
    int first_cut = -1;
    for (int i = 0; i < count; ++i) {
        all_whole = all_whole && ends[i].whole;
        if (!ends[i].whole && first_cut < 0)
            first_cut = i;
    }
    if (failures.empty() && all_whole) {
        result.exit_code = 0;
        return result;
    }
    std::string& message = result.message;
    if (!failures.empty())
        message = failures;
    else if (stop)
        message = process_stop_text(stop), result.exit_code = process_stop_exit_code(stop);
    else
        message = names[first_cut] + " was stopped";
    if (joined) {
        message += "; " + capture_kept_text(kept, firsts[0], options.fps, options.out);
    } else {
        message += "; nothing is kept";
        fs::remove(options.out, ignored);
    }
    if (dropped > 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "; the %lld frames drawn from %.2f s on, which do not follow on from %s, were removed",
                      static_cast<long long>(dropped), seconds[first_dropped], joined ? "them" : "the range's start");
        message += text;
    }
    return result;
}
