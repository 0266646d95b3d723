#include "tools/content/pictures.h"

#include <algorithm>
#include <cmath>

#include "display/frame.h"
#include "tools/content/text.h"

namespace {

// The pictures fill the show's frame.
constexpr int kWidth = frame_width;
constexpr int kHeight = frame_height;
constexpr int kTexture = 256;
constexpr float kPi = 3.14159265358979f;

float smoothstep(float edge0, float edge1, float x) {
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Centred on (cx, cy); returns the mask's top-left corner through x, y.
struct Placed {
    Mask mask;
    int x, y;
};

Placed place(Font* font, const char* text, int size, int tracking, int cx, int cy, int pad = 0) {
    Mask mask = text_mask(font, text, size, tracking);
    if (pad) mask = mask_pad(mask, pad);
    return {mask, cx - mask.width / 2, cy - mask.height / 2};
}

void glow(Image& image, const Placed& text, int radius, Rgb colour, float strength) {
    Mask soft = text.mask;
    mask_blur(soft, radius);
    image_add(image, soft, text.x, text.y, colour, strength);
}

void fill_rect(Image& image, int x0, int y0, int x1, int y1, Rgb colour, float opacity) {
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
            image_at(image, x, y) = rgb_mix(image_at(image, x, y), colour, opacity);
}

void grain(Image& image, uint32_t seed, float amount) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            float n = (value_noise(x * 0.9f, y * 0.9f, seed, 0) - 0.5f) * amount;
            Rgb& p = image_at(image, x, y);
            p = {p.r + n, p.g + n, p.b + n};
        }
}

float plasma(float x, float y) {
    float v = std::sin(x * 0.031f) + std::sin(y * 0.023f + 2.0f * std::sin(x * 0.011f)) +
              std::sin((x + y) * 0.017f) + std::sin(std::hypot(x - 420.0f, y - 180.0f) * 0.045f) +
              std::sin(std::hypot(x - 150.0f, y - 380.0f) * 0.03f);
    return v / 5.0f;
}

Rgb rainbow(float t) { return palette(t, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {0.0f, 0.33f, 0.67f}); }

// Shown over black at start-up, then faded out over the particle scene.
Image draw_loading(const Fonts& fonts) {
    Image image = image_draw(kWidth, kHeight, [](int, int y) {
        float v = static_cast<float>(y) / kHeight;
        Rgb c = rgb_mix({0.02f, 0.03f, 0.09f}, {0.09f, 0.02f, 0.1f}, v);
        float scan = (y % 3 == 0) ? 0.85f : 1.0f;
        return rgb_scale(c, scan);
    });
    grain(image, 11, 0.04f);

    int size = text_fit(fonts.bold, "TUSSEBANDEN", 470, 80, 6);
    Placed title = place(fonts.bold, "TUSSEBANDEN", size, 6, kWidth / 2, 190, 24);
    glow(image, title, 9, {1.0f, 0.45f, 0.15f}, 0.9f);
    image_paint_shaded(image, title.mask, title.x, title.y, {1.0f, 0.9f, 0.55f}, {1.0f, 0.45f, 0.2f});
    Placed presents = place(fonts.regular, "presenterer", 22, 8, kWidth / 2, 250);
    image_paint(image, presents.mask, presents.x, presents.y, {0.7f, 0.75f, 0.95f}, 1.0f);

    // A loading bar that is never going to move: the picture is gone in two seconds.
    const int bar_x = 170, bar_y = 360, bar_w = 300, bar_h = 14;
    fill_rect(image, bar_x - 2, bar_y - 2, bar_x + bar_w + 2, bar_y + bar_h + 2, {0.6f, 0.65f, 0.85f}, 1.0f);
    fill_rect(image, bar_x, bar_y, bar_x + bar_w, bar_y + bar_h, {0.02f, 0.02f, 0.06f}, 1.0f);
    for (int x = bar_x + 2; x < bar_x + bar_w * 7 / 10; x += 10)
        fill_rect(image, x, bar_y + 2, x + 7, bar_y + bar_h - 2, {1.0f, 0.6f, 0.25f}, 1.0f);
    Placed wait = place(fonts.mono, "laster inn ...", 16, 2, kWidth / 2, 400);
    image_paint(image, wait.mask, wait.x, wait.y, {0.6f, 0.65f, 0.8f}, 1.0f);
    return image;
}

// The particle sprite: 1024 of these are subtracted from white, so this bright,
// soft shape on black becomes a dark, fogged blob. Drawn round in texture space
// (the 4:3 picture is squeezed onto square quads) and black well before the edge.
Image draw_sprite(const Fonts&) {
    Image image = image_draw(kWidth, kHeight, [&](int x, int y) {
        float u = (x + 0.5f - kWidth / 2.0f) / (kWidth / 2.0f);
        float v = (y + 0.5f - kHeight / 2.0f) / (kHeight / 2.0f);
        float r2 = u * u + v * v;
        float core = std::exp(-r2 / (2 * 0.16f * 0.16f));
        float halo = 0.35f * std::exp(-r2 / (2 * 0.38f * 0.38f));
        float plus = 0.55f * (std::exp(-v * v / (2 * 0.03f * 0.03f)) * std::exp(-u * u / (2 * 0.4f * 0.4f)) +
                              std::exp(-u * u / (2 * 0.03f * 0.03f)) * std::exp(-v * v / (2 * 0.4f * 0.4f)));
        float edge = 1.0f - smoothstep(0.75f, 0.97f, std::sqrt(r2));
        Rgb c = rgb_mix({0.7f, 0.82f, 1.0f}, {1, 1, 1}, std::min(core * 1.5f, 1.0f));
        return rgb_scale(c, std::min(core + halo + plus, 1.0f) * edge);
    });
    return image;
}

// Subtracted from the white particle scene: bright letters come out dark, the
// blue glow comes out as a warm orange halo.
Image draw_title(const Fonts& fonts) {
    Image image = image_make(kWidth, kHeight, {0, 0, 0});
    int size = text_fit(fonts.bold, "TUSSE", 580, 260, 4);
    Placed title = place(fonts.bold, "TUSSE", size, 4, kWidth / 2, 215, 48);
    glow(image, title, 16, {0.05f, 0.45f, 0.95f}, 1.4f);
    image_paint_shaded(image, title.mask, title.x, title.y, {1.0f, 1.0f, 1.0f}, {0.85f, 1.0f, 1.0f});
    // Speed lines cut through the lower half of the letters.
    for (int y = title.y + title.mask.height / 2; y < title.y + title.mask.height; ++y) {
        if ((y / 3) % 3 != 0) continue;
        for (int x = 0; x < kWidth; ++x) {
            int mx = x - title.x, my = y - title.y;
            if (mx < 0 || mx >= title.mask.width || my < 0 || my >= title.mask.height) continue;
            float a = title.mask.alpha[my * title.mask.width + mx];
            image_at(image, x, y) = rgb_mix(image_at(image, x, y), {0.05f, 0.35f, 0.7f}, a);
        }
    }
    fill_rect(image, 110, 338, 530, 341, {0.55f, 0.55f, 0.6f}, 1.0f);
    Placed by = place(fonts.regular, "en demo av Tussebanden", 24, 3, kWidth / 2, 370);
    image_paint(image, by.mask, by.x, by.y, {0.9f, 0.9f, 0.85f}, 1.0f);
    return image;
}

// Added over the feedback blur at up to 0.6: colour everywhere, no black holes.
Image draw_plasma(const Fonts&) {
    Image image = image_draw(kWidth, kHeight, [&](int x, int y) {
        float t = plasma(static_cast<float>(x), static_cast<float>(y));
        Rgb c = rainbow(0.75f * t + 0.1f);
        float stripes = 0.9f + 0.1f * std::sin((x - y) * 0.35f);
        float lift = 0.35f + 0.65f * (0.5f + 0.5f * std::sin(3.0f * t * kPi));
        return rgb_scale(c, 0.9f * stripes * lift);
    });
    return image;
}

// Subtracted at full strength: orange rays become blue cuts through the scene, the
// white lettering becomes black with a green rim. Black elsewhere leaves the scene.
Image draw_cool(const Fonts& fonts) {
    Image image = image_draw(kWidth, kHeight, [](int x, int y) {
        float dx = x + 0.5f - kWidth / 2.0f, dy = y + 0.5f - kHeight / 2.0f;
        float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
        float ray = smoothstep(0.25f, 0.45f, std::cos(18.0f * a));
        float band = smoothstep(120.0f, 170.0f, r) * (1.0f - smoothstep(280.0f, 400.0f, r));
        Rgb c = palette(a / (2 * kPi) + 0.5f, {0.9f, 0.5f, 0.2f}, {0.1f, 0.25f, 0.2f}, {2, 2, 2}, {0, 0.1f, 0.2f});
        // A thin ring, broken where the lettering runs.
        float ring = std::exp(-std::pow((r - 110.0f) / 3.0f, 2.0f)) * smoothstep(88.0f, 100.0f, std::fabs(dy));
        return rgb_mix(rgb_scale(c, ray * band), {1, 1, 1}, ring);
    });
    int size = text_fit(fonts.bold, "VELDIG KULE", 560, 110, 2);
    Placed text = place(fonts.bold, "VELDIG KULE", size, 2, kWidth / 2, kHeight / 2, 12);
    // A dark plate behind the lettering keeps the rays from eating into it.
    Mask plate = mask_dilate(text.mask, 10);
    mask_blur(plate, 4);
    image_paint(image, plate, text.x, text.y, {0, 0, 0}, 1.0f);
    image_paint(image, mask_dilate(text.mask, 3), text.x, text.y, {1.0f, 0.2f, 0.6f}, 1.0f);
    image_paint(image, text.mask, text.x, text.y, {1, 1, 1}, 1.0f);
    Placed note = place(fonts.bold_oblique, "(og det er sant)", 22, 1, kWidth / 2, kHeight / 2 + 75);
    image_paint(image, note.mask, note.x, note.y, {0.95f, 0.95f, 0.9f}, 1.0f);
    return image;
}

// Subtracted over the white second object scene: the list reads dark on white.
Image draw_greets(const Fonts& fonts) {
    static const char* const groups[] = {
        "Brunostbyrået",  "Kvikklunsj Koding", "Nattbuss Syv",   "Pixelgrøt",
        "Rakfisk Render", "Snøfreser Systems", "Vaffelvektor",   "Polarpanne",
        "Fjellsinus",     "Lefseloop",         "Garasjegjengen", "Tørrfisk Turbo",
        "Molteblits",     "Sildesalat",        "Lompelaget",     "Ostehøvel Inc",
    };
    Image image = image_make(kWidth, kHeight, {0, 0, 0});
    Placed title = place(fonts.bold, "greetings", 56, 3, kWidth / 2, 58, 20);
    glow(image, title, 8, {0.2f, 0.4f, 0.9f}, 0.8f);
    image_paint_shaded(image, title.mask, title.x, title.y, {1.0f, 0.95f, 0.6f}, {1.0f, 0.6f, 0.3f});
    fill_rect(image, 120, 102, 520, 104, {0.8f, 0.8f, 0.8f}, 1.0f);
    constexpr int kRows = 8;
    for (int i = 0; i < 2 * kRows; ++i) {
        int column = i / kRows, row = i % kRows;
        Placed name = place(fonts.regular, groups[i], 25, 1, column ? 470 : 170, 140 + row * 35);
        image_paint(image, name.mask, name.x, name.y, {0.95f, 0.95f, 0.95f}, 1.0f);
    }
    Placed rest = place(fonts.bold_oblique, "... og alle vi glemte", 20, 1, kWidth / 2, 440);
    image_paint(image, rest.mask, rest.x, rest.y, {0.8f, 0.85f, 1.0f}, 1.0f);
    return image;
}

// The closing picture, drawn opaque: the credits.
Image draw_credits(const Fonts& fonts) {
    Image image = image_draw(kWidth, kHeight, [&](int x, int y) {
        float v = static_cast<float>(y) / kHeight;
        Rgb base = rgb_mix({0.1f, 0.03f, 0.16f}, {0.0f, 0.0f, 0.02f}, v);
        Rgb tint = rainbow(0.6f * plasma(x * 0.7f, y * 0.7f) + 0.55f);
        return rgb_mix(base, tint, 0.12f);
    });
    grain(image, 77, 0.03f);

    int size = text_fit(fonts.bold, "Tussebanden", 520, 96, 2);
    Placed team = place(fonts.bold, "Tussebanden", size, 2, kWidth / 2, 80, 24);
    glow(image, team, 10, {0.9f, 0.3f, 0.6f}, 0.9f);
    image_paint_shaded(image, team.mask, team.x, team.y, {1.0f, 0.92f, 0.6f}, {1.0f, 0.55f, 0.3f});

    static const char* const credits[][2] = {
        {"kode", "Krølle og Bartemann"},
        {"grafikk", "Fjompen"},
        {"musikk", "Ostepop"},
        {"arkiv", "Vaffeljern"},
    };
    // Roles right-aligned against names left-aligned, the pair centred as a block.
    Mask roles[4], names[4];
    int role_width = 0, name_width = 0;
    for (int i = 0; i < 4; ++i) {
        roles[i] = text_mask(fonts.regular, credits[i][0], 22, 2);
        names[i] = text_mask(fonts.bold, credits[i][1], 26, 1);
        role_width = std::max(role_width, roles[i].width);
        name_width = std::max(name_width, names[i].width);
    }
    constexpr int kGutter = 20;
    int split = (kWidth - role_width - kGutter - name_width) / 2 + role_width;
    for (int i = 0; i < 4; ++i) {
        int y = 175 + i * 42;
        image_paint(image, roles[i], split - roles[i].width, y - roles[i].height / 2, {0.65f, 0.6f, 0.8f}, 1.0f);
        image_paint(image, names[i], split + kGutter, y - names[i].height / 2, {0.95f, 0.95f, 1.0f}, 1.0f);
    }
    Placed end = place(fonts.bold_oblique, "the end", 72, 2, kWidth / 2, 400, 20);
    glow(image, end, 8, {1.0f, 0.5f, 0.2f}, 0.8f);
    image_paint(image, end.mask, end.x, end.y, {1, 1, 1}, 1.0f);
    return image;
}

// Brushed steel panels that wrap around the cylinder (tileable left to right).
Image draw_panel(const Fonts&) {
    Image image = image_draw(kTexture, kTexture, [&](int x, int y) {
        float brushed = fractal_noise(x / 32.0f, y * 0.6f, 5, 8);
        Rgb c = rgb_scale({0.6f, 0.62f, 0.66f}, 0.75f + 0.35f * brushed);
        int px = x % 64, py = y % 64;
        if (y >= 128 && y < 192) c = rgb_mix(c, {0.75f, 0.42f, 0.2f}, 0.6f);  // a copper band
        if (px < 2 || py < 2) c = rgb_scale(c, 0.35f);                          // seams
        float rivet = std::hypot(static_cast<float>(px % 32) - 16.0f, static_cast<float>(py) - 8.0f);
        if (py < 16 && rivet < 3.5f) c = rgb_scale({1, 1, 1}, 0.9f - 0.15f * rivet);
        return c;
    });
    return image;
}

// The cylinder's ends: turned metal rings round a bolt.
Image draw_cap(const Fonts&) {
    Image image = image_draw(kTexture, kTexture, [&](int x, int y) {
        float dx = x + 0.5f - 128, dy = y + 0.5f - 128, r = std::hypot(dx, dy);
        float turned = 0.8f + 0.2f * std::sin(r * 1.7f) * value_noise(r * 0.2f, 0, 9, 0);
        Rgb c = rgb_scale({0.72f, 0.55f, 0.4f}, turned);
        if (std::fmod(r, 24.0f) < 2.0f) c = rgb_scale(c, 0.45f);
        if (r < 20) c = rgb_scale({0.85f, 0.85f, 0.9f}, 0.7f + 0.3f * (1 - r / 20));
        return c;
    });
    return image;
}

// Sphere-mapped environments. A texel's place gives the reflected direction; the
// picture's top row lands at t = 0, which sphere mapping uses for straight down,
// so the ground is drawn at the top.
template <typename Environment>
Image draw_sphere_map(Environment environment) {
    Image image = image_draw(kTexture, kTexture, [&](int x, int y) {
        float u = (x + 0.5f) / kTexture * 2 - 1, v = (y + 0.5f) / kTexture * 2 - 1;
        float r2 = std::min(u * u + v * v, 1.0f);
        float nz = std::sqrt(1 - r2);
        float rx = 2 * nz * u, ry = 2 * nz * v, rz = 2 * nz * nz - 1;
        return environment(rx, ry, rz);
    });
    return image;
}

Rgb studio(float x, float y, float z) {
    if (y < 0) {
        float horizon = std::exp(y * 6.0f);
        return rgb_mix({0.08f, 0.07f, 0.06f}, {0.5f, 0.45f, 0.4f}, horizon);
    }
    Rgb sky = rgb_mix({0.75f, 0.72f, 0.68f}, {0.2f, 0.3f, 0.5f}, std::sqrt(y));
    // Two soft boxes make the highlights that travel over the metal.
    float box1 = smoothstep(0.82f, 0.9f, x * 0.6f + y * 0.8f);
    float box2 = smoothstep(0.85f, 0.92f, -x * 0.5f + z * 0.5f + y * 0.7f);
    return rgb_scale(rgb_mix(sky, {1, 1, 1}, std::max(box1, box2)), 0.6f);
}

Rgb candy(float x, float y, float z) {
    if (y < 0) {
        // A checkered floor seen in the reflection, fading into the horizon haze.
        float d = -1.0f / std::min(y, -0.02f);
        int check = (static_cast<int>(std::floor(x * d * 2)) + static_cast<int>(std::floor(z * d * 2))) & 1;
        Rgb floor = check ? Rgb{0.55f, 0.15f, 0.6f} : Rgb{0.15f, 0.05f, 0.3f};
        // Far squares shrink below a texel: blend them to their average instead of moiré.
        floor = rgb_mix(floor, {0.35f, 0.1f, 0.45f}, smoothstep(3.0f, 8.0f, d));
        return rgb_mix(floor, {1.0f, 0.7f, 0.9f}, std::exp(y * 8.0f));
    }
    Rgb sky = rainbow(0.55f + 0.5f * y);
    float sun = std::exp(-(std::pow(x - 0.35f, 2.0f) + std::pow(y - 0.75f, 2.0f) + std::pow(z - 0.5f, 2.0f)) * 12);
    return rgb_mix(rgb_mix(sky, {1, 1, 1}, 0.25f), {1, 1, 0.9f}, sun);
}

Image draw_chrome(const Fonts&) { return draw_sphere_map(studio); }
Image draw_candy(const Fonts&) { return draw_sphere_map(candy); }

}  // namespace

bool fonts_open(Fonts& fonts) {
    fonts.bold = font_open("DejaVuSans-Bold.ttf");
    fonts.regular = font_open("DejaVuSans.ttf");
    fonts.bold_oblique = font_open("DejaVuSans-BoldOblique.ttf");
    fonts.mono = font_open("DejaVuSansMono.ttf");
    if (fonts.bold && fonts.regular && fonts.bold_oblique && fonts.mono) return true;
    fonts_close(fonts);
    return false;
}

void fonts_close(Fonts& fonts) {
    for (Font** font : {&fonts.bold, &fonts.regular, &fonts.bold_oblique, &fonts.mono}) {
        font_close(*font);
        *font = nullptr;
    }
}

const PictureRecipe kPictures[7] = {
    {"loading.jpg", draw_loading}, {"fjomp.jpg", draw_plasma},      {"yo_plus.jpg", draw_sprite},
    {"tusse.jpg", draw_title},     {"veldig_kule.jpg", draw_cool},  {"greets.jpg", draw_greets},
    {"mothefuckas.jpg", draw_credits},
};

const PictureRecipe kTextures[4] = {
    {"cylinder_panel.jpg", draw_panel},
    {"cylinder_cap.jpg", draw_cap},
    {"chrome_env.jpg", draw_chrome},
    {"sphere_env.jpg", draw_candy},
};
