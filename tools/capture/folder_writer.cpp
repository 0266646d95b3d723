// A folder of numbered PNG frames and one WAV file of the range's sound.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sound.h"
#include "tools/capture/writers.h"

struct FolderWriter {
    std::string folder;
    int width, height;
    uint64_t frames_written = 0;
    std::FILE* wav = nullptr;
    uint64_t sound_bytes = 0;
};

namespace {

constexpr uint32_t wav_header_bytes = 44;
// A WAV file counts its bytes in 32 bits.
constexpr uint64_t wav_max_sound = 0xFFFFFFFFull - wav_header_bytes;

void put_u16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

// The sound device's format, 16-bit stereo PCM, with `sound_bytes` of data.
void wav_header(uint8_t* header, uint32_t sound_bytes) {
    std::memcpy(header, "RIFF", 4);
    put_u32(header + 4, wav_header_bytes - 8 + sound_bytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_u32(header + 16, 16);
    put_u16(header + 20, 1);                                         // PCM
    put_u16(header + 22, 2);                                         // channels
    put_u32(header + 24, plat_sound_rate);                           // frames a second
    put_u32(header + 28, plat_sound_rate * plat_sound_frame_bytes);  // bytes a second
    put_u16(header + 32, plat_sound_frame_bytes);                    // bytes a frame
    put_u16(header + 34, 16);                                        // bits a sample
    std::memcpy(header + 36, "data", 4);
    put_u32(header + 40, sound_bytes);
}

std::string failure(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

bool png_write(const std::string& path, const uint8_t* pixels, int width, int height, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = failure("write", path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // set after setjmp, read after a longjmp
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // Frames are many and large; a fast level keeps the writer in step
        // with the drawing at a modest cost in size.
        png_set_compression_level(png, 2);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // the unused fourth byte is dropped
        for (int y = 0; y < height; ++y)
            png_write_row(png, pixels + size_t(y) * width * capture_pixel_bytes);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed)
        *error = failure("write", path);
    return ok && closed;
}

}  // namespace

FolderWriter* folder_writer_open(const CaptureOptions& options, std::string* error) {
    const std::string& folder = options.out;
    struct stat info;
    if (mkdir(folder.c_str(), 0777) != 0 && !(errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        if (errno == EEXIST)
            errno = ENOTDIR;
        *error = failure("make the folder", folder);
        return nullptr;
    }
    const std::string wav_path = folder + "/sound.wav";
    std::FILE* wav = std::fopen(wav_path.c_str(), "wb");
    uint8_t header[wav_header_bytes];
    wav_header(header, 0);
    if (!wav || std::fwrite(header, 1, sizeof header, wav) != sizeof header) {
        *error = failure("write", wav_path);
        if (wav)
            std::fclose(wav);
        return nullptr;
    }
    return new FolderWriter{folder, options.width, options.height, 0, wav, 0};
}

bool folder_writer_write(FolderWriter* writer, const CaptureFrame& frame, std::string* error) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(writer->frames_written));
    if (!png_write(writer->folder + name, frame.pixels.data(), writer->width, writer->height, error))
        return false;
    ++writer->frames_written;
    if (writer->sound_bytes + frame.sound.size() > wav_max_sound) {
        *error = "the sound is too long for a WAV file";
        return false;
    }
    if (std::fwrite(frame.sound.data(), 1, frame.sound.size(), writer->wav) != frame.sound.size()) {
        *error = failure("write", writer->folder + "/sound.wav");
        return false;
    }
    writer->sound_bytes += frame.sound.size();
    return true;
}

bool folder_writer_close(FolderWriter* writer, std::string* error) {
    uint8_t header[wav_header_bytes];
    wav_header(header, uint32_t(writer->sound_bytes));
    const bool ok = std::fseek(writer->wav, 0, SEEK_SET) == 0 &&
                    std::fwrite(header, 1, sizeof header, writer->wav) == sizeof header;
    const bool closed = std::fclose(writer->wav) == 0;
    if (!ok || !closed)
        *error = failure("write", writer->folder + "/sound.wav");
    delete writer;
    return ok && closed;
}
