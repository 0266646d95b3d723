#include "tools/content/content.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>
#include <thread>

#include "platform/picture_codec.h"
#include "tools/content/meshes.h"
#include "tools/content/pictures.h"
#include "tools/content/song.h"
#include "tools/content/vorbis.h"

namespace {

constexpr int kJpegQuality = 90;
constexpr float kVorbisQuality = 0.5f;
// The fastest level packs these files as small as the slower ones: only the
// meshes compress, and they are short.
constexpr int kArchiveLevel = 1;

// The order in which the show looks its assets up (the second look-up of
// chrome_env.jpg aside), but the soundtrack last. The reader goes on in a solid
// archive from the entry it finished last, so in this order each look-up decodes
// only its own entry. The soundtrack, asked for first while the display opens on
// the other core, is the one that decodes everything in front of it; at the front
// it would be decoded again by every look-up that has to start afresh, such as the
// second one of chrome_env.jpg.
constexpr const char* kLookupOrder[] = {
    "loading.jpg",      "cylinder01.kro",   "cylinder_side.krm", "cylinder_panel.jpg", "chrome_env.jpg",
    "cylinder_cap.krm", "cylinder_cap.jpg", "sphere01.kro",      "sphere.krm",         "sphere_env.jpg",
    "fjomp.jpg",        "yo_plus.jpg",      "tusse.jpg",         "veldig_kule.jpg",    "greets.jpg",
    "mothefuckas.jpg",  "doviror.ogg"};

size_t lookup_rank(const std::string& name) {
    auto known = std::find_if(std::begin(kLookupOrder), std::end(kLookupOrder),
                              [&](const char* n) { return name == n; });
    return size_t(known - std::begin(kLookupOrder));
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

bool draw_all(std::span<const PictureRecipe> recipes, const Fonts& fonts, std::vector<RarWriteEntry>& entries,
              std::vector<Thumbnail>* thumbnails) {
    for (const PictureRecipe& recipe : recipes) {
        RarWriteEntry entry{recipe.name, content_jpeg(recipe.draw(fonts))};
        if (entry.data.empty()) {
            std::fprintf(stderr, "tusse-content: cannot encode %s\n", recipe.name);
            return false;
        }
        if (thumbnails) thumbnails->push_back({recipe.name, decoded(entry.data)});
        entries.push_back(std::move(entry));
    }
    return true;
}

bool meshes_add(std::vector<RarWriteEntry>& entries) {
    struct Named {
        const char* name;
        KroMesh mesh;
    };
    // At scale 0.7 the sphere fills a good part of the view from 90 units away;
    // the cylinder is a pillar the camera circles past.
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

}  // namespace

std::vector<uint8_t> content_jpeg(const Image& image) {
    std::vector<uint8_t> rgb = image_to_rgb8(image), bgrx(image.pixels.size() * 4), out;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        bgrx[4 * i] = rgb[3 * i + 2];
        bgrx[4 * i + 1] = rgb[3 * i + 1];
        bgrx[4 * i + 2] = rgb[3 * i];
        bgrx[4 * i + 3] = 255;
    }
    if (!picture_codec_encode(bgrx.data(), image.width, image.height, kJpegQuality, &out)) out.clear();
    return out;
}

RarWriteOptions content_archive_options(const char* password) {
    RarWriteOptions options;
    options.level = kArchiveLevel;
    options.solid = true;
    options.password = password;
    options.choice = RarWriteChoice::smallest;
    return options;
}

bool content_make(Content& content, const Fonts& fonts, bool thumbnails) {
    std::vector<uint8_t> ogg;
    std::thread music([&content, &ogg] {
        content.mix = song_render();
        ogg = vorbis_encode(content.mix, kVorbisQuality);
    });
    bool ok = true;
    if (!meshes_add(content.entries)) {
        std::fprintf(stderr, "tusse-content: cannot encode the meshes\n");
        ok = false;
    }
    ok = ok && draw_all(kTextures, fonts, content.entries, thumbnails ? &content.textures : nullptr) &&
         draw_all(kPictures, fonts, content.entries, thumbnails ? &content.pictures : nullptr);
    music.join();
    if (ok && ogg.empty()) {
        std::fprintf(stderr, "tusse-content: cannot encode the soundtrack\n");
        ok = false;
    }
    if (ok) content.entries.push_back({"doviror.ogg", std::move(ogg)});
    std::stable_sort(content.entries.begin(), content.entries.end(),
                     [](const RarWriteEntry& a, const RarWriteEntry& b) { return lookup_rank(a.name) < lookup_rank(b.name); });
    return ok;
}
