// Builds the show's content from nothing but code and the DejaVu fonts: the
// pictures, the two meshes with their materials and textures, and the soundtrack,
// written loose under <stage>/data/ and packed into <stage>/vazov.tmp. Two runs
// write the same bytes. The desktop icon is drawn here too, at several sizes.
//
//   tusse-content --stage DIR [--contact-sheet FILE.png] [--soundtrack-picture FILE.png]
//   tusse-content --icons DIR
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/content/content.h"
#include "tools/content/icon.h"
#include "tools/content/pictures.h"
#include "tools/content/song.h"

namespace {

struct Options {
    std::string stage, contact_sheet, soundtrack_picture, icons;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string* target = nullptr;
        if (!std::strcmp(argv[i], "--stage")) target = &options.stage;
        if (!std::strcmp(argv[i], "--contact-sheet")) target = &options.contact_sheet;
        if (!std::strcmp(argv[i], "--soundtrack-picture")) target = &options.soundtrack_picture;
        if (!std::strcmp(argv[i], "--icons")) target = &options.icons;
        if (!target || i + 1 >= argc) return false;
        *target = argv[++i];
    }
    return options.stage.empty() != options.icons.empty();
}

bool file_write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool png_write(const std::string& path, const Image& image) {
    if (png_save(path.c_str(), image)) return true;
    std::fprintf(stderr, "tusse-content: cannot write %s\n", path.c_str());
    return false;
}

bool stage_write(const Options& options, const Content& content, std::vector<RarWriteReport>& report) {
    std::filesystem::path stage(options.stage), data = stage / "data";
    std::error_code error;
    std::filesystem::create_directories(data, error);
    for (const RarWriteEntry& entry : content.entries)
        if (!file_write(data / entry.name, entry.data)) {
            std::fprintf(stderr, "tusse-content: cannot write %s\n", (data / entry.name).c_str());
            return false;
        }
    RarWriteStatus status = rarwrite_to_file(content.entries, content_archive_options(TUSSE_ARCHIVE_PASSWORD),
                                             (stage / "vazov.tmp").c_str(), &report);
    if (status == RarWriteStatus::ok) return true;
    std::fprintf(stderr, "tusse-content: vazov.tmp: %s\n", rarwrite_status_text(status));
    return false;
}

// DIR/<size>x<size>/apps/tusse.png, as an icon theme lays them out.
bool icons_write(const std::string& folder, const Fonts& fonts) {
    for (int size : kIconSizes) {
        std::string side = std::to_string(size), apps = folder + "/" + side + "x" + side + "/apps";
        std::error_code error;
        std::filesystem::create_directories(apps, error);
        if (!png_write(apps + "/tusse.png", draw_icon(fonts, size))) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: tusse-content --stage DIR [--contact-sheet FILE.png] [--soundtrack-picture FILE.png]\n"
                     "       tusse-content --icons DIR\n");
        return 2;
    }
    auto started = std::chrono::steady_clock::now();
    Fonts fonts;
    if (!fonts_open(fonts)) {
        std::fprintf(stderr, "tusse-content: cannot open the DejaVu fonts in %s\n", TUSSE_FONT_DIR);
        return 1;
    }
    if (!options.icons.empty()) {
        bool ok = icons_write(options.icons, fonts);
        fonts_close(fonts);
        return ok ? 0 : 1;
    }
    Content content;
    std::vector<RarWriteReport> report;
    bool ok = content_make(content, fonts, !options.contact_sheet.empty()) && stage_write(options, content, report);
    if (ok && !options.contact_sheet.empty())
        ok = png_write(options.contact_sheet, contact_sheet(content.pictures, content.textures, fonts));
    if (ok && !options.soundtrack_picture.empty())
        ok = png_write(options.soundtrack_picture, soundtrack_picture(content.mix, song_cues(), fonts));
    fonts_close(fonts);
    if (!ok) return 1;

    size_t loose = 0, packed = 0;
    for (const RarWriteEntry& entry : content.entries) loose += entry.data.size();
    for (const RarWriteReport& r : report) packed += r.pack_size;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("tusse-content: %zu assets, %zu bytes loose, %zu packed into vazov.tmp, %.2f s\n",
                content.entries.size(), loose, packed, seconds);
    return 0;
}
