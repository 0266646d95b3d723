// The desktop icon: the title's T, glowing, on the loading picture's night.
#pragma once
#include <vector>

#include "tools/content/image.h"

struct Fonts;

// The sizes desktops ask for most; each is the largest one shrunk.
extern const std::vector<int> kIconSizes;
Image draw_icon(const Fonts& fonts, int size);
