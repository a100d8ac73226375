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

namespace {

// Where canvas row y lands on the panel: canvas column x of the row goes to
// (x0 + x * dx, y0 + x * dy), one panel row or column per canvas row, centred on a larger panel.
// Positions are never negative, so only the panel's far edges crop.
struct RowPlacement {
    int x0;
    int y0;
    int dx;
    int dy;
};

RowPlacement place_row(const DisplayState& display, int y)
{
    const bool sideways = display.rotation == 90 || display.rotation == 270;
    const int cw = sideways ? CANVAS_HEIGHT : CANVAS_WIDTH;
    const int ch = sideways ? CANVAS_WIDTH : CANVAS_HEIGHT;
    const int xoff = display.width > cw ? (display.width - cw) / 2 : 0;
    const int yoff = display.height > ch ? (display.height - ch) / 2 : 0;
    RowPlacement row;
    switch (display.rotation) {
    case 90: row = {CANVAS_HEIGHT - 1 - y, 0, 0, 1}; break;
    case 180: row = {CANVAS_WIDTH - 1, CANVAS_HEIGHT - 1 - y, -1, 0}; break;
    case 270: row = {y, CANVAS_WIDTH - 1, 0, -1}; break;
    default: row = {0, y, 1, 0}; break;
    }
    row.x0 += xoff;
    row.y0 += yoff;
    return row;
}

// Narrows the columns [lo, hi) to those whose position start + x * step lies below limit.
void crop_axis(int start, int step, int limit, int& lo, int& hi)
{
    if (step == 0) {
        if (start >= limit)
            hi = 0;
    } else if (step > 0) {
        hi = std::min(hi, limit - start);
    } else {
        lo = std::max(lo, start - limit + 1);
    }
}

// Copies columns [lo, hi) of canvas row y where row places them in the buffer at base.
void copy_row(uint8_t* base, ptrdiff_t pitch, const RowPlacement& row, int y, int lo, int hi)
{
    const uint32_t* src = &canvas_at(0, y);
    uint8_t* dst = base + (row.y0 + lo * row.dy) * pitch + static_cast<ptrdiff_t>(row.x0 + lo * row.dx) * 4;
    const ptrdiff_t stride = row.dy * pitch + row.dx * 4;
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
}

// The panel pixels written so far, as the rectangle that holds them.
struct Bounds {
    int min_x = INT_MAX;
    int min_y = INT_MAX;
    int max_x = -1;
    int max_y = -1;

    // Takes in the two ends, columns lo and hi - 1, of a copied row.
    void add(const RowPlacement& row, int lo, int hi)
    {
        for (int x : {lo, hi - 1}) {
            min_x = std::min(min_x, row.x0 + x * row.dx);
            max_x = std::max(max_x, row.x0 + x * row.dx);
            min_y = std::min(min_y, row.y0 + x * row.dy);
            max_y = std::max(max_y, row.y0 + x * row.dy);
        }
    }

    drm_clip_rect rect() const
    {
        if (max_x < 0)
            return drm_clip_rect{0, 0, 0, 0};
        return drm_clip_rect{static_cast<unsigned short>(min_x), static_cast<unsigned short>(min_y),
                             static_cast<unsigned short>(max_x + 1), static_cast<unsigned short>(max_y + 1)};
    }
};

}  // namespace

drm_clip_rect copy_rows_to_buffer(const DisplayState& display, int index, int first, int end)
{
    // Never read outside the canvas, whatever band the caller asks for.
    first = std::max(first, 0);
    end = std::min(end, CANVAS_HEIGHT);

    auto* base = static_cast<uint8_t*>(display.map[index]);
    const ptrdiff_t pitch = display.pitch;
    Bounds bounds;
    for (int y = first; y < end; y++) {
        const RowPlacement row = place_row(display, y);
        int lo = 0;
        int hi = CANVAS_WIDTH;
        crop_axis(row.x0, row.dx, display.width, lo, hi);
        crop_axis(row.y0, row.dy, display.height, lo, hi);
        if (lo >= hi)
            continue;
        copy_row(base, pitch, row, y, lo, hi);
        bounds.add(row, lo, hi);
    }
    return bounds.rect();
}
