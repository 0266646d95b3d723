// A video through ffmpeg: raw frames on its standard input, the recorded
// sound on a second pipe (its descriptor 3), written frame by frame so that
// neither input runs far ahead of the other. ffmpeg opens its inputs one
// after the other and reads a little of each while it does: both are told
// their format in full and to probe no further, so that it never waits for
// sound still behind a frame it has not read.
//
// ffmpeg opens the sound only after reading the first picture, and then
// waits for a whole sound packet (1024 samples) before it reads any more of
// the pictures. Above about 43 fps that is the sound of several frames,
// which come only after their pictures: so the pictures wait here, copied,
// until that much sound has gone, or the input ends.
//
// An ffmpeg that stops taking data, or does not end once its input has, is
// not waited for longer than the stall bound (process.h): it is killed and
// the failure told.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/capture/process.h"
#include "tools/capture/writers.h"

extern char** environ;

constexpr int pipe_bytes = 1 << 20;
// ffmpeg's raw sound packet: 1024 samples of 16-bit stereo.
constexpr size_t opening_sound_bytes = 1024 * 4;
// x264 holds as many frames as it has threads (1.5 a processor, up to 128)
// before its first comes out, and ffmpeg meanwhile only reads pictures: the
// sound of those frames must wait in ffmpeg's queue, or its pipe fills and
// the picture after never goes. 4096 packets are 95 s, 128 frames at 2 fps
// and more; the queue holds only what is sent.
constexpr int sound_queue_packets = 4096;

struct VideoWriter {
    pid_t pid;
    int video_fd;  // our ends of the two pipes, not blocking
    int sound_fd;
    std::string out;
    double stall_seconds;
    bool stalled = false;  // took nothing for stall_seconds: killed at the close
    size_t sound_sent = 0;
    std::vector<std::vector<uint8_t>> held;  // pictures waiting for the opening sound
};

// Container and sound encoder by extension (given in lower case): AAC in
// MP4, FLAC in Matroska, the samples as they are in QuickTime; Opus in WebM.
// For a web page, AAC at 128 kb/s: the whole show's sound in 1.4 MB.
std::vector<std::string> video_sound_arguments(const std::string& extension, bool web) {
    if (extension == "webm")
        return {"-f", "webm", "-c:a", "libopus", "-b:a", "160k"};
    if (extension == "mkv")
        return {"-f", "matroska", "-c:a", "flac"};
    if (extension == "mov")
        return {"-f", "mov", "-c:a", "pcm_s16le"};
    return {"-f", "mp4", "-c:a", "aac", "-b:a", web ? "128k" : "192k", "-movflags", "+faststart"};
}

VideoColour video_colour(int width, int height) {
    return width > 1024 || height > 576 ? VideoColour::bt709 : VideoColour::bt601;
}

namespace {

// The pictures leave as RGB; players turn the YCbCr back with the matrix the
// stream names, and without a name most guess from the size. So the matrix is
// chosen as they would guess, the conversion made here with it, and the
// stream tagged: the colours then come out the same in every player. Limited
// range, as video is. The conversion is the scaler's (the picture keeps its
// size); the encoder copies the tags into the stream's own header.
std::vector<std::string> colour_arguments(const CaptureOptions& options) {
    const bool hd = video_colour(options.width, options.height) == VideoColour::bt709;
    const std::string matrix = hd ? "bt709" : "bt601";
    const std::string tag = hd ? "bt709" : "smpte170m";
    return {"-vf", "scale=out_color_matrix=" + matrix + ":out_range=tv,format=yuv420p",
            "-colorspace", tag, "-color_primaries", tag, "-color_trc", tag, "-color_range", "tv"};
}

}  // namespace

// H.264 at a quality that hides nothing of the picture (about 49 dB against
// the frames); on the fastest preset, since the encoder shares the processors
// with the drawing, with the quality one step up to make up for what that
// preset leaves out: a third larger than the next preset at crf 18, for 40%
// less of x264's time. Or VP9 in WebM, tuned for speed. A keyframe every half
// second and only there (no extra ones at cuts, which would move the grid),
// each opening a closed group: a player seeks to any half second, and the
// parts of a two-process capture join on one.
//
// For a web page (--web) the file is to load quickly: x264's veryfast preset
// at crf 26 gives the whole show at 0.7 Mb/s, about 40 dB, for a fifth of
// the drawing's processor time; High profile, which every browser plays.
// The encoder works out its PSNR (+psnr) and says it at the end. Two
// threads keep up with the drawing and spend a sixth less than x264's own
// choice of one and a half a processor.
//
// The master keeps the frames exactly: FFV1 takes RGB only as bgr0, which
// the scaler makes from the frames by moving bytes; every frame a keyframe.
// Level 3 with slices lets it use both processors.
std::vector<std::string> video_codec_arguments(const CaptureOptions& options) {
    const std::string extension = capture_video_extension(options.out);
    std::vector<std::string> args;
    if (options.lossless) {
        args = {"-c:v", "ffv1", "-level", "3", "-slices", "16", "-slicecrc", "1", "-g", "1", "-pix_fmt", "bgr0",
                "-colorspace", "rgb", "-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-color_range", "pc"};
    } else {
        const std::string keyframes = std::to_string(capture_keyframe_interval(options.fps));
        if (extension == "webm")
            args = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                    "-b:v", "0", "-crf", "30", "-g", keyframes, "-keyint_min", keyframes};
        else if (options.web)
            args = {"-c:v", "libx264", "-threads", "2", "-profile:v", "high", "-preset", "veryfast", "-crf", "26",
                    "-flags", "+psnr",
                    "-g", keyframes, "-keyint_min", keyframes, "-sc_threshold", "0", "-x264-params", "open-gop=0"};
        else
            args = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "17", "-g", keyframes, "-keyint_min", keyframes,
                    "-sc_threshold", "0", "-x264-params", "open-gop=0"};
        for (std::string& arg : colour_arguments(options))
            args.push_back(std::move(arg));
    }
    for (std::string& arg : video_sound_arguments(extension, options.web))
        args.push_back(std::move(arg));
    return args;
}

namespace {

// A pipe whose ends sit above the standard descriptors and close on exec, so
// the child gets exactly the two ends it is handed.
bool make_pipe(int* read_end, int* write_end) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    int moved[2];
    for (int i = 0; i < 2; ++i) {
        moved[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
        close(fds[i]);
    }
    if (moved[0] < 0 || moved[1] < 0) {
        for (int fd : moved)
            if (fd >= 0)
                close(fd);
        return false;
    }
    *read_end = moved[0];
    *write_end = moved[1];
    return true;
}

// Bytes on their way into one of the pipes.
struct Stream {
    int fd;
    const uint8_t* bytes;
    size_t count;
};

// Everything written, to whichever pipe has room while the other is full: a
// frame's sound can be more than its pipe holds (44100 / fps * 4 bytes) and
// ffmpeg may be reading the picture first. False when ffmpeg closed a pipe
// (errno says why) or took nothing for the writer's bound (writer->stalled).
bool write_all(VideoWriter* writer, Stream* streams, int count) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point progress = Clock::now();
    for (;;) {
        pollfd waiting[2];
        int waits = 0;
        for (int i = 0; i < count; ++i) {
            Stream& stream = streams[i];
            if (stream.count == 0)
                continue;
            const ssize_t done = write(stream.fd, stream.bytes, stream.count);
            if (done > 0) {
                stream.bytes += done;
                stream.count -= size_t(done);
                progress = Clock::now();
            } else if (done < 0 && errno != EINTR && errno != EAGAIN) {
                return false;
            }
            if (stream.count > 0)
                waiting[waits++] = {stream.fd, POLLOUT, 0};
        }
        if (waits == 0)
            return true;
        const double left =
            writer->stall_seconds - std::chrono::duration<double>(Clock::now() - progress).count();
        if (left <= 0.0) {
            writer->stalled = true;
            return false;
        }
        poll(waiting, nfds_t(waits), int(std::ceil(std::min(left, 1.0) * 1000.0)));
    }
}

}  // namespace

std::string video_ffmpeg_path() {
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/ffmpeg";
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> video_input_arguments(const CaptureOptions& options) {
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    return {"-f", "rawvideo", "-pix_fmt", "rgb0", "-video_size", size, "-framerate", std::to_string(options.fps),
            "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64", "-i", "pipe:0",
            "-f", "s16le", "-ar", "44100", "-ac", "2",
            "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", std::to_string(sound_queue_packets),
            "-i", "pipe:3"};
}

VideoWriter* video_writer_open(const std::string& ffmpeg, const CaptureOptions& options, std::string* error) {
    const std::string& out = options.out;
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-loglevel", options.web ? "info" : "error", "-nostats", "-y"};
    for (std::string& arg : video_input_arguments(options))
        args.push_back(std::move(arg));
    args.insert(args.end(), {"-map", "0:v:0", "-map", "1:a:0"});
    for (std::string& arg : video_codec_arguments(options))
        args.push_back(std::move(arg));
    // The same input gives the same bytes: no version or time stamps written.
    // "file:" keeps a name that looks like an option or a URL a plain file.
    args.insert(args.end(), {"-fflags", "+bitexact", "-map_metadata", "-1", "file:" + out});

    int video_read, video_write, sound_read, sound_write;
    if (!make_pipe(&video_read, &video_write)) {
        *error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        return nullptr;
    }
    if (!make_pipe(&sound_read, &sound_write)) {
        *error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        close(video_read);
        close(video_write);
        return nullptr;
    }
    // A frame crosses in one or two hand-overs rather than twenty of the
    // default 64 KiB, each a wake-up on both sides. Best effort: the system
    // may cap the size lower.
    fcntl(video_write, F_SETPIPE_SZ, pipe_bytes);
    // Our ends never block, so that a full pipe is waited on with a bound.
    for (int fd : {video_write, sound_write})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, video_read, 0);
    posix_spawn_file_actions_adddup2(&actions, sound_read, 3);
    pid_t pid = 0;
    const int spawned = process_spawn(&pid, args, &actions, environ, true);
    posix_spawn_file_actions_destroy(&actions);
    close(video_read);
    close(sound_read);
    if (spawned != 0) {
        *error = "cannot start " + ffmpeg + ": " + std::strerror(spawned);
        close(video_write);
        close(sound_write);
        return nullptr;
    }
    return new VideoWriter{pid, video_write, sound_write, out, process_stall_seconds(), false, 0, {}};
}

namespace {

// The pictures held, then `picture` when given, in order; `sound` goes
// alongside the first of them.
bool write_pictures(VideoWriter* writer, Stream sound, const std::vector<uint8_t>* picture) {
    for (const std::vector<uint8_t>& held : writer->held) {
        Stream both[2] = {sound, {writer->video_fd, held.data(), held.size()}};
        if (!write_all(writer, both, 2))
            return false;
        sound = both[0];
    }
    writer->held.clear();
    Stream both[2] = {sound, {writer->video_fd, picture ? picture->data() : nullptr, picture ? picture->size() : 0}};
    return write_all(writer, both, 2);
}

bool write_failed(const VideoWriter* writer, std::string* error) {
    *error = writer->stalled ? "ffmpeg took no data for " + process_seconds_text(writer->stall_seconds)
                             : std::string("ffmpeg stopped taking data (") + std::strerror(errno) +
                                   "); see its message above";
    return false;
}

}  // namespace

bool video_writer_write(VideoWriter* writer, const CaptureFrame& frame, std::string* error) {
    // The frame's sound as its picture goes: ffmpeg interleaves by time, and
    // the sound of frame k starts where its picture does.
    Stream sound{writer->sound_fd, frame.sound.data(), frame.sound.size()};
    writer->sound_sent += frame.sound.size();
    const bool hold = writer->sound_sent < opening_sound_bytes;
    if (hold)
        writer->held.push_back(frame.pixels);
    if (!(hold ? write_all(writer, &sound, 1) : write_pictures(writer, sound, &frame.pixels)))
        return write_failed(writer, error);
    return true;
}

bool video_writer_close(VideoWriter* writer, std::string* error) {
    // The sound's end lets ffmpeg past its opening to the pictures held.
    close(writer->sound_fd);
    std::string held_error;
    if (!write_pictures(writer, {writer->sound_fd, nullptr, 0}, nullptr))
        write_failed(writer, &held_error);
    close(writer->video_fd);
    const pid_t pid = writer->pid;
    const bool stalled = writer->stalled;
    const std::string out = writer->out;
    const double bound = writer->stall_seconds;
    delete writer;
    if (stalled) {
        process_kill(pid);
        *error = "it was killed";
        return false;
    }
    // Finishing may take a while (the index moved to the front): the file
    // changing is progress.
    int status = 0;
    switch (process_wait(pid, &status, bound, out)) {
    case ProcessEnd::lost:
        *error = std::string("ffmpeg could not be waited for: ") + std::strerror(errno);
        return false;
    case ProcessEnd::stuck:
        *error = "ffmpeg neither ended nor wrote for " + process_seconds_text(bound) +
                 " after its input ended; it was killed";
        return false;
    case ProcessEnd::exited:
        break;
    }
    // Its own crash shows on the same standard error as ours: say whose it was.
    *error = process_status_text("ffmpeg", status);
    if (error->empty())
        *error = held_error;
    return error->empty();
}
