#include "render/draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/canvas.h"
#include "render/picture.h"
#include "render/text.h"

int opacity_to_alpha(int percent)
{
    if (percent < 0)
        return 0;
    if (percent > 100)
        percent = 100;
    return percent * 255 / 100;
}

void fill_canvas(uint32_t colour)
{
    canvas.fill(colour);
}

void fill_rows(int first_row, int row_count, uint32_t colour)
{
    int top = std::max(first_row, 0);
    int bottom = static_cast<int>(std::min<long>(static_cast<long>(first_row) + row_count, CANVAS_HEIGHT));
    if (top >= bottom)
        return;
    std::fill(&canvas_at(0, top), &canvas_at(0, top) + (bottom - top) * CANVAS_WIDTH, colour);
}

namespace {

// blend_pixel's mix for a run of pixels under one colour and alpha, four pixels at a time in
// 16-bit lanes, one lane per byte (no sum here reaches 65536), with x / 255 computed as
// (x + 1 + (x >> 8)) >> 8, which is exact for every x up to 255 * 255. The top byte gets factor
// and addend 0, so it comes out 0 as blend_pixel leaves it. The bars and the shade cover a third
// of the screen on every redraw.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Lanes16 = uint16_t __attribute__((vector_size(32)));

void blend_run(uint32_t* p, int n, uint32_t colour, int alpha)
{
    static_assert(std::endian::native == std::endian::little, "byte 0 of a pixel is blue");
    const auto keep = static_cast<uint16_t>(255 - alpha);
    const auto blue = static_cast<uint16_t>((colour & 0xFF) * static_cast<uint32_t>(alpha));
    const auto green = static_cast<uint16_t>((colour >> 8 & 0xFF) * static_cast<uint32_t>(alpha));
    const auto red = static_cast<uint16_t>((colour >> 16 & 0xFF) * static_cast<uint32_t>(alpha));
    const Lanes16 factor = {keep, keep, keep, 0, keep, keep, keep, 0, keep, keep, keep, 0, keep, keep, keep, 0};
    const Lanes16 addend = {blue, green, red, 0, blue, green, red, 0, blue, green, red, 0, blue, green, red, 0};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Bytes16 in;
        memcpy(&in, p + i, sizeof in);
        Lanes16 x = __builtin_convertvector(in, Lanes16) * factor + addend;
        x = (x + 1 + (x >> 8)) >> 8;
        Bytes16 out = __builtin_convertvector(x, Bytes16);
        memcpy(p + i, &out, sizeof out);
    }
    for (; i < n; i++) {
        uint32_t old = p[i];
        uint32_t r = red + (old >> 16 & 0xFF) * keep;
        uint32_t g = green + (old >> 8 & 0xFF) * keep;
        uint32_t b = blue + (old & 0xFF) * keep;
        p[i] = (r + 1 + (r >> 8)) >> 8 << 16 | (g + 1 + (g >> 8)) >> 8 << 8 | (b + 1 + (b >> 8)) >> 8;
    }
}

}  // namespace

void fill_rect(int x, int y, int w, int h, uint32_t colour, int alpha)
{
    if (alpha <= 0)
        return;
    // Clipping the bounds once gives the same pixels as testing each one.
    int left = std::max(x, 0);
    int top = std::max(y, 0);
    int right = static_cast<int>(std::min<long>(static_cast<long>(x) + w, CANVAS_WIDTH));
    int bottom = static_cast<int>(std::min<long>(static_cast<long>(y) + h, CANVAS_HEIGHT));
    if (left >= right || top >= bottom)
        return;
    for (int row = top; row < bottom; row++) {
        uint32_t* line = &canvas_at(0, row);
        if (alpha >= 255) {
            std::fill(line + left, line + right, colour);
            continue;
        }
        blend_run(line + left, right - left, colour, alpha);
    }
}

void blit_picture(const Picture& picture)
{
    static_assert(sizeof picture.pixels == sizeof canvas);
    memcpy(canvas.data(), picture.pixels, sizeof canvas);
}

namespace {

constexpr double S = 0.7071067811865476;           // sqrt(1/2)
constexpr double ARM_LENGTH = 13.727922061357855;  // 9 * sqrt(2) + 1
constexpr double ARROW_MIDDLE = 210.5;
constexpr int ARROW_TOP = 199;
constexpr int ARROW_BOTTOM = 222;

bool inside_chevron(double px, double py, double apex, double d)
{
    double dx = px - apex;
    double e1 = py - (ARROW_MIDDLE + S);
    double e2 = py - (ARROW_MIDDLE - S);
    double along_upper = -S * (d * dx + e1);
    double across_upper = -S * dx + d * S * e1;
    if (along_upper >= 0 && along_upper <= ARM_LENGTH && across_upper >= -1 && across_upper <= 1)
        return true;
    double along_lower = -d * S * dx + S * e2;
    double across_lower = S * dx + d * S * e2;
    return along_lower >= 0 && along_lower <= ARM_LENGTH && across_lower >= -1 && across_lower <= 1;
}

// The sample counts of one arrow, kept because the menu redraws the same two arrows each time.
struct ArrowCoverage {
    bool valid;
    int direction;
    double centre_x;
    int first_column;
    int columns;
    uint8_t count[ARROW_BOTTOM - ARROW_TOP + 1][16];
};
ArrowCoverage arrow_cache[2];
int next_cache_slot;

const ArrowCoverage& arrow_coverage(int direction, double centre_x)
{
    for (const ArrowCoverage& c : arrow_cache)
        if (c.valid && c.direction == direction && c.centre_x == centre_x)
            return c;
    ArrowCoverage& c = arrow_cache[next_cache_slot];
    next_cache_slot = (next_cache_slot + 1) % 2;
    double d = direction;
    double apex = centre_x + d * (4.5 + S);
    c.first_column = static_cast<int>(std::floor(centre_x - 6.5));
    c.columns = std::min(static_cast<int>(std::ceil(centre_x + 6.5)) - c.first_column + 1, 16);
    for (int j = ARROW_TOP; j <= ARROW_BOTTOM; j++)
        for (int n = 0; n < c.columns; n++) {
            int k = c.first_column + n;
            int count = 0;
            for (int i = 0; i < 4; i++)
                for (int m = 0; m < 4; m++)
                    count += inside_chevron(k + (i + 0.5) / 4, j + (m + 0.5) / 4, apex, d);
            c.count[j - ARROW_TOP][n] = static_cast<uint8_t>(count);
        }
    c.direction = direction;
    c.centre_x = centre_x;
    c.valid = true;
    return c;
}

}  // namespace

void draw_arrow(int direction, uint32_t colour, double centre_x)
{
    const ArrowCoverage& c = arrow_coverage(direction, centre_x);
    for (int j = ARROW_TOP; j <= ARROW_BOTTOM; j++) {
        for (int n = 0; n < c.columns; n++) {
            int k = c.first_column + n;
            int count = c.count[j - ARROW_TOP][n];
            if (count == 0 || k < 0 || k >= CANVAS_WIDTH)
                continue;
            if (count == 16)
                canvas_at(k, j) = colour;
            else
                blend_pixel(canvas_at(k, j), colour, count * 255 / 16);
        }
    }
}
