// The one 320x240 frame every screen is drawn into, 0x00RRGGBB pixels, row-major.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int CANVAS_WIDTH = 320;
inline constexpr int CANVAS_HEIGHT = 240;
inline constexpr int CANVAS_PIXELS = CANVAS_WIDTH * CANVAS_HEIGHT;

using Canvas = std::array<uint32_t, CANVAS_PIXELS>;
static_assert(sizeof(Canvas) == 307200);

extern Canvas canvas;

inline uint32_t& canvas_at(int x, int y)
{
    return canvas[static_cast<size_t>(y * CANVAS_WIDTH + x)];
}
