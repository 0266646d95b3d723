#include "tools/capture/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/jitter.h"
#include "platform/sound.h"
#include "tools/capture/stats.h"
#include "tools/capture/writers.h"

namespace {

// Enough to ride out an encoder's uneven pace without holding much memory
// (a 640x480 frame is 1.2 MB).
constexpr int queue_frames = 4;

}  // namespace

struct CaptureOutput {
    VideoWriter* video = nullptr;
    FolderWriter* folder = nullptr;
    // The writer thread's alone until it is joined.
    LoudnessMeter meter = loudness_start(int(plat_sound_rate));
    std::FILE* sound_copy = nullptr;
    std::string sound_copy_name;

    CaptureFrame frames[queue_frames];
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<CaptureFrame*> idle;     // free to fill
    std::deque<CaptureFrame*> pending;  // filled, waiting for the writer
    bool closing = false;
    bool failed = false;
    std::string error;  // the first failure
    std::thread writer;
};

namespace {

bool write_frame(CaptureOutput* output, const CaptureFrame& frame, std::string* error) {
    const bool written = output->video ? video_writer_write(output->video, frame, error)
                                       : folder_writer_write(output->folder, frame, error);
    if (!written)
        return false;
    loudness_add(output->meter, frame.sound.data(), frame.sound.size());
    if (output->sound_copy &&
        std::fwrite(frame.sound.data(), 1, frame.sound.size(), output->sound_copy) != frame.sound.size()) {
        *error = "cannot write " + output->sound_copy_name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void writer_run(CaptureOutput* output) {
    std::unique_lock hold(output->mutex);
    for (;;) {
        output->changed.wait(hold, [output] { return output->closing || !output->pending.empty(); });
        if (output->pending.empty())
            return;
        CaptureFrame* frame = output->pending.front();
        output->pending.pop_front();
        const bool skip = output->failed;
        hold.unlock();
        plat_handoff_jitter();
        std::string error;
        const StageMark mark = stats_mark();
        const bool ok = skip || write_frame(output, *frame, &error);
        stats_add(Stage::pipe, mark);
        plat_handoff_jitter();
        hold.lock();
        if (!ok && !output->failed) {
            output->failed = true;
            output->error = error;
        }
        output->idle.push_back(frame);
        output->changed.notify_all();
    }
}

std::string failure(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// ffmpeg would find out only once the first frame is drawn, and a folder
// after the show has started: the output is tried first, and what the trial
// made taken away again.
bool video_writable(const std::string& out, std::string* error) {
    struct stat info;
    const bool existed = stat(out.c_str(), &info) == 0;
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = failure("write", out);
        return false;
    }
    close(fd);
    if (!existed)
        unlink(out.c_str());
    return true;
}

bool folder_writable(const std::string& folder, std::string* error) {
    struct stat info;
    const bool made = mkdir(folder.c_str(), 0777) == 0;
    if (!made && !(errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        if (errno == EEXIST)
            errno = ENOTDIR;
        *error = failure("make the folder", folder);
        return false;
    }
    const bool writable = access(folder.c_str(), W_OK | X_OK) == 0;
    if (!writable)
        *error = failure("write in the folder", folder);
    if (made)
        rmdir(folder.c_str());
    return writable;
}

}  // namespace

bool capture_output_check(const CaptureOptions& options, std::string* error) {
    if (capture_kind(options.out) == CaptureKind::folder)
        return folder_writable(options.out, error);
    if (video_ffmpeg_path().empty()) {
        *error = "cannot make the video " + options.out +
                 ": ffmpeg was not found on the PATH. Install it (Debian: apt-get install ffmpeg), "
                 "or give --out a folder name to get PNG frames and a WAV file.";
        return false;
    }
    return video_writable(options.out, error);
}

CaptureOutput* capture_output_open(const CaptureOptions& options, const std::string& sound_copy, std::string* error) {
    auto* output = new CaptureOutput;
    if (!sound_copy.empty()) {
        output->sound_copy_name = sound_copy;
        output->sound_copy = std::fopen(sound_copy.c_str(), "wb");
        if (!output->sound_copy) {
            *error = "cannot write " + sound_copy + ": " + std::strerror(errno);
            delete output;
            return nullptr;
        }
    }
    if (capture_kind(options.out) == CaptureKind::video) {
        const std::string ffmpeg = video_ffmpeg_path();
        if (ffmpeg.empty()) {
            capture_output_check(options, error);
        } else {
            output->video = video_writer_open(ffmpeg, options, error);
        }
    } else {
        output->folder = folder_writer_open(options, error);
    }
    if (!output->video && !output->folder) {
        if (output->sound_copy)
            std::fclose(output->sound_copy);
        delete output;
        return nullptr;
    }
    for (CaptureFrame& frame : output->frames) {
        frame.pixels.resize(size_t(options.width) * options.height * capture_pixel_bytes);
        output->idle.push_back(&frame);
    }
    output->writer = std::thread(writer_run, output);
    return output;
}

CaptureFrame* capture_output_frame(CaptureOutput* output) {
    plat_handoff_jitter();
    std::unique_lock hold(output->mutex);
    output->changed.wait(hold, [output] { return !output->idle.empty(); });
    CaptureFrame* frame = output->idle.front();
    output->idle.pop_front();
    frame->sound.clear();
    return frame;
}

void capture_output_submit(CaptureOutput* output, CaptureFrame* frame) {
    plat_handoff_jitter();
    std::lock_guard hold(output->mutex);
    output->pending.push_back(frame);
    output->changed.notify_all();
}

bool capture_output_failed(CaptureOutput* output) {
    std::lock_guard hold(output->mutex);
    return output->failed;
}

bool capture_output_close(CaptureOutput* output, LoudnessFigures* loudness, std::string* error) {
    {
        std::lock_guard hold(output->mutex);
        output->closing = true;
        output->changed.notify_all();
    }
    output->writer.join();
    std::string close_error;
    bool closed = output->video ? video_writer_close(output->video, &close_error)
                                : folder_writer_close(output->folder, &close_error);
    if (output->sound_copy && std::fclose(output->sound_copy) != 0 && closed) {
        close_error = "cannot write " + output->sound_copy_name + ": " + std::strerror(errno);
        closed = false;
    }
    *loudness = loudness_figures(output->meter);
    bool ok = !output->failed && closed;
    // A write that failed because ffmpeg died is told with how it died.
    if (output->failed)
        *error = closed ? output->error : output->error + "; " + close_error;
    else if (!closed)
        *error = close_error;
    delete output;
    return ok;
}
