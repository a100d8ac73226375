// Pictures from the user's storage, decoded and fitted to the 320x240 screen.
#pragma once

#include <cstdint>

// Heap-allocated with malloc; the caller owns it and releases it with free().
struct Picture {
    uint32_t pixels[76800];
};
static_assert(sizeof(Picture) == 307200);

inline constexpr uint32_t LETTERBOX_COLOUR = 0x0A0A0C;

// PNG, JPEG and BMP through stb_image, or a raw 307200-byte frame; nullptr when unusable.
[[nodiscard]] Picture* load_picture(const char* path);
