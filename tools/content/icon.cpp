#include "tools/content/icon.h"


#include "tools/content/pictures.h"
#include "tools/content/text.h"

const std::vector<int> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

namespace {

constexpr int kLarge = 256;

Image draw_large(const Fonts& fonts) {
    Image image = image_draw(kLarge, kLarge, [](int x, int y) {
        float v = (x + y) / (2.0f * kLarge);
        return rgb_mix({0.03f, 0.04f, 0.16f}, {0.2f, 0.03f, 0.22f}, v);
    });
    Mask letter = mask_pad(text_mask(fonts.bold, "T", 230, 0), 24);
    const int x = (kLarge - letter.width) / 2, y = (kLarge - letter.height) / 2 + 6;
    Mask soft = letter;
    mask_blur(soft, 14);
    image_add(image, soft, x, y, {1.0f, 0.45f, 0.15f}, 1.3f);
    image_paint_shaded(image, letter, x, y, {1.0f, 0.92f, 0.6f}, {1.0f, 0.4f, 0.15f});
    return image;
}

}  // namespace

Image draw_icon(const Fonts& fonts, int size) {
    Image large = draw_large(fonts);
    return size == kLarge ? large : image_shrink(large, size, size);
}
