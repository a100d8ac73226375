#include "display/splash.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/canvas.h"
#include "render/picture.h"

namespace {

constexpr int LINE_ROWS = 2;

// White on dark pictures, black on light ones, judged by the top-left pixel.
uint32_t line_tint(uint32_t background)
{
    uint32_t r = background >> 16 & 0xFF;
    uint32_t g = background >> 8 & 0xFF;
    uint32_t b = background & 0xFF;
    return 3 * r + 6 * g + b < 1290 ? 255 : 0;
}

uint32_t tinted(uint32_t p, uint32_t t)
{
    uint32_t r = ((p >> 16 & 0xFF) * 145 + t * 110) / 255;
    uint32_t g = ((p >> 8 & 0xFF) * 145 + t * 110) / 255;
    uint32_t b = ((p & 0xFF) * 145 + t * 110) / 255;
    return r << 16 | g << 8 | b;
}

}  // namespace

void reveal_step(const Picture& picture, int level)
{
    uint32_t background = picture.pixels[0];
    int shown = std::clamp(level, 0, CANVAS_HEIGHT);
    memcpy(canvas.data(), picture.pixels, static_cast<size_t>(shown) * CANVAS_WIDTH * sizeof(uint32_t));
    std::fill(canvas.begin() + shown * CANVAS_WIDTH, canvas.end(), background);
    if (level >= CANVAS_HEIGHT)
        return;
    uint32_t tint = line_tint(background);
    for (int y = std::max(level, 0); y < level + LINE_ROWS && y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            canvas_at(x, y) = tinted(picture.pixels[y * CANVAS_WIDTH + x], tint);
}
