// Builds the show's content from nothing but code and the DejaVu fonts: the
// pictures, the two meshes with their materials and textures, and the soundtrack,
// written loose under <stage>/data/ and packed into <stage>/vazov.tmp. Two runs
// write the same bytes.
//
//   tusse-content --stage DIR [--contact-sheet FILE.png] [--soundtrack-picture FILE.png]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/picture_codec.h"
#include "tools/content/meshes.h"
#include "tools/content/pictures.h"
#include "tools/content/preview.h"
#include "tools/content/song.h"
#include "tools/content/vorbis.h"
#include "tools/rarwrite/rarwrite.h"

namespace {

constexpr int kJpegQuality = 90;
constexpr float kVorbisQuality = 0.5f;

struct Options {
    std::string stage, contact_sheet, soundtrack_picture;
};

struct Soundtrack {
    Bus mix;
    std::vector<uint8_t> ogg;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string* target = nullptr;
        if (!std::strcmp(argv[i], "--stage")) target = &options.stage;
        if (!std::strcmp(argv[i], "--contact-sheet")) target = &options.contact_sheet;
        if (!std::strcmp(argv[i], "--soundtrack-picture")) target = &options.soundtrack_picture;
        if (!target || i + 1 >= argc) return false;
        *target = argv[++i];
    }
    return !options.stage.empty();
}

bool jpeg_of(const Image& image, std::vector<uint8_t>& out) {
    std::vector<uint8_t> bgrx(image.pixels.size() * 4);
    std::vector<uint8_t> rgb = image_to_rgb8(image);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        bgrx[4 * i] = rgb[3 * i + 2];
        bgrx[4 * i + 1] = rgb[3 * i + 1];
        bgrx[4 * i + 2] = rgb[3 * i];
        bgrx[4 * i + 3] = 255;
    }
    return picture_codec_encode(bgrx.data(), image.width, image.height, kJpegQuality, &out);
}

// What the show sees of a picture: decoded back from its JPEG.
Image decoded(const std::vector<uint8_t>& jpeg) {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    Image image;
    if (!picture_codec_decode(jpeg.data(), jpeg.size(), &pixels, &width, &height)) return image;
    image = image_make(width, height, {0, 0, 0});
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = {pixels[4 * i + 2] / 255.0f, pixels[4 * i + 1] / 255.0f, pixels[4 * i] / 255.0f};
    std::free(pixels);
    return image;
}

bool draw_all(const PictureRecipe* recipes, size_t count, const Fonts& fonts, std::vector<RarWriteEntry>& entries,
              std::vector<Thumbnail>* thumbnails) {
    for (size_t i = 0; i < count; ++i) {
        RarWriteEntry entry{recipes[i].name, {}};
        if (!jpeg_of(recipes[i].draw(fonts), entry.data)) {
            std::fprintf(stderr, "tusse-content: cannot encode %s\n", recipes[i].name);
            return false;
        }
        if (thumbnails) thumbnails->push_back({recipes[i].name, decoded(entry.data)});
        entries.push_back(std::move(entry));
    }
    return true;
}

bool meshes_add(std::vector<RarWriteEntry>& entries) {
    struct Named {
        const char* name;
        KroMesh mesh;
    };
    // The sphere fills a good part of the view from 90 units at scale 0.7; the
    // cylinder is a pillar the camera circles past.
    const Named meshes[] = {{"cylinder01.kro", cylinder_make(18.0f, 100.0f, 48, 8)},
                            {"sphere01.kro", sphere_make(50.0f, 4)}};
    for (const Named& m : meshes) {
        RarWriteEntry entry{m.name, {}};
        if (!kro_encode(m.mesh, &entry.data)) return false;
        entries.push_back(std::move(entry));
    }
    for (const NamedMaterial& m : kMaterials) {
        RarWriteEntry entry{m.name, {}};
        if (!krm_encode(m.material, &entry.data)) return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

bool file_write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: tusse-content --stage DIR [--contact-sheet FILE.png] [--soundtrack-picture FILE.png]\n");
        return 2;
    }
    auto started = std::chrono::steady_clock::now();

    // The soundtrack takes longest; it renders beside the pictures.
    Soundtrack soundtrack;
    std::thread music([&soundtrack] {
        soundtrack.mix = song_render();
        soundtrack.ogg = vorbis_encode(soundtrack.mix, kVorbisQuality);
    });

    Fonts fonts;
    bool fonts_ok = fonts_open(fonts);
    std::vector<RarWriteEntry> entries;
    std::vector<Thumbnail> picture_thumbs, texture_thumbs;
    bool want_sheet = !options.contact_sheet.empty();
    // Smallest first: extracting from a solid archive decodes everything before the entry.
    bool ok = fonts_ok && meshes_add(entries) &&
              draw_all(kTextures, std::size(kTextures), fonts, entries, want_sheet ? &texture_thumbs : nullptr) &&
              draw_all(kPictures, std::size(kPictures), fonts, entries, want_sheet ? &picture_thumbs : nullptr);
    music.join();
    if (!fonts_ok) std::fprintf(stderr, "tusse-content: cannot open the DejaVu fonts in %s\n", TUSSE_FONT_DIR);
    if (ok && soundtrack.ogg.empty()) {
        std::fprintf(stderr, "tusse-content: cannot encode the soundtrack\n");
        ok = false;
    }
    if (!ok) {
        fonts_close(fonts);
        return 1;
    }
    entries.push_back({"doviror.ogg", std::move(soundtrack.ogg)});

    std::filesystem::path stage(options.stage), data = stage / "data";
    std::error_code error;
    std::filesystem::create_directories(data, error);
    for (const RarWriteEntry& entry : entries)
        if (!file_write(data / entry.name, entry.data)) {
            std::fprintf(stderr, "tusse-content: cannot write %s\n", (data / entry.name).c_str());
            ok = false;
        }

    RarWriteOptions archive;
    archive.level = 1;
    archive.solid = true;
    archive.password = TUSSE_ARCHIVE_PASSWORD;
    archive.choice = RarWriteChoice::smallest;
    std::vector<RarWriteReport> report;
    RarWriteStatus status = rarwrite_to_file(entries, archive, (stage / "vazov.tmp").c_str(), &report);
    if (status != RarWriteStatus::ok) {
        std::fprintf(stderr, "tusse-content: vazov.tmp: %s\n", rarwrite_status_text(status));
        ok = false;
    }

    if (ok && want_sheet && !png_save(options.contact_sheet.c_str(), contact_sheet(picture_thumbs, texture_thumbs, fonts))) {
        std::fprintf(stderr, "tusse-content: cannot write %s\n", options.contact_sheet.c_str());
        ok = false;
    }
    if (ok && !options.soundtrack_picture.empty() &&
        !png_save(options.soundtrack_picture.c_str(), soundtrack_picture(soundtrack.mix, song_cues(), fonts))) {
        std::fprintf(stderr, "tusse-content: cannot write %s\n", options.soundtrack_picture.c_str());
        ok = false;
    }
    fonts_close(fonts);
    if (!ok) return 1;

    size_t loose = 0, packed = 0;
    for (const RarWriteEntry& entry : entries) loose += entry.data.size();
    for (const RarWriteReport& r : report) packed += r.pack_size;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("tusse-content: %zu assets, %zu bytes loose, %zu packed into vazov.tmp, %.2f s\n", entries.size(),
                loose, packed, seconds);
    return 0;
}
