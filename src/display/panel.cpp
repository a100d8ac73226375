#include "display/panel.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "render/canvas.h"

int choose_rotation(const char* rotate, int width, int height)
{
    if (strcmp(rotate, "auto") == 0)
        return width >= 240 && width <= 319 && height >= 320 ? 90 : 0;
    long value = strtol(rotate, nullptr, 10);
    if (value == 0 || value == 90 || value == 180 || value == 270)
        return static_cast<int>(value);
    return 0;
}

drm_clip_rect copy_rows_to_buffer(const DisplayState& display, int index, int first, int end)
{
    // Never read outside the canvas, whatever band the caller asks for.
    if (first < 0)
        first = 0;
    if (end > CANVAS_HEIGHT)
        end = CANVAS_HEIGHT;

    const int rotation = display.rotation;
    const bool sideways = rotation == 90 || rotation == 270;
    const int cw = sideways ? CANVAS_HEIGHT : CANVAS_WIDTH;
    const int ch = sideways ? CANVAS_WIDTH : CANVAS_HEIGHT;
    const int xoff = display.width > cw ? (display.width - cw) / 2 : 0;
    const int yoff = display.height > ch ? (display.height - ch) / 2 : 0;
    auto* base = static_cast<uint8_t*>(display.map[index]);
    const ptrdiff_t pitch = display.pitch;

    // Canvas column x of row y lands at (px0 + x * dx, py0 + x * dy): one panel row or column
    // per canvas row. Positions are never negative, so only the panel's far edges crop.
    int dx = 1;
    int dy = 0;
    if (rotation == 90) {
        dx = 0;
        dy = 1;
    } else if (rotation == 180) {
        dx = -1;
    } else if (rotation == 270) {
        dx = 0;
        dy = -1;
    }

    int min_x = INT_MAX;
    int min_y = INT_MAX;
    int max_x = -1;
    int max_y = -1;
    for (int y = first; y < end; y++) {
        int px0;
        int py0;
        switch (rotation) {
        case 90:
            px0 = CANVAS_HEIGHT - 1 - y;
            py0 = 0;
            break;
        case 180:
            px0 = CANVAS_WIDTH - 1;
            py0 = CANVAS_HEIGHT - 1 - y;
            break;
        case 270:
            px0 = y;
            py0 = CANVAS_WIDTH - 1;
            break;
        default:
            px0 = 0;
            py0 = y;
            break;
        }
        px0 += xoff;
        py0 += yoff;

        // The columns x in [lo, hi) that stay inside the panel on both axes.
        int lo = 0;
        int hi = CANVAS_WIDTH;
        auto crop = [&](int start, int step, int limit) {
            if (step == 0) {
                if (start >= limit)
                    hi = 0;
            } else if (step > 0) {
                hi = std::min(hi, limit - start);
            } else {
                lo = std::max(lo, start - limit + 1);
            }
        };
        crop(px0, dx, display.width);
        crop(py0, dy, display.height);
        if (lo >= hi)
            continue;

        const uint32_t* src = &canvas_at(0, y);
        uint8_t* dst = base + (py0 + lo * dy) * pitch + static_cast<ptrdiff_t>(px0 + lo * dx) * 4;
        const ptrdiff_t stride = dy * pitch + dx * 4;
        if (stride == 4) {
            // Upright rows are contiguous on the panel: a loop the compiler can vectorise.
            for (int x = lo; x < hi; x++) {
                uint32_t pixel = src[x] & 0x00FFFFFFu;
                memcpy(dst + static_cast<ptrdiff_t>(x - lo) * 4, &pixel, 4);
            }
        } else {
            for (int x = lo; x < hi; x++, dst += stride) {
                uint32_t pixel = src[x] & 0x00FFFFFFu;
                memcpy(dst, &pixel, 4);
            }
        }

        for (int x : {lo, hi - 1}) {
            min_x = std::min(min_x, px0 + x * dx);
            max_x = std::max(max_x, px0 + x * dx);
            min_y = std::min(min_y, py0 + x * dy);
            max_y = std::max(max_y, py0 + x * dy);
        }
    }
    if (max_x < 0)
        return drm_clip_rect{0, 0, 0, 0};
    return drm_clip_rect{static_cast<unsigned short>(min_x), static_cast<unsigned short>(min_y),
                         static_cast<unsigned short>(max_x + 1), static_cast<unsigned short>(max_y + 1)};
}
