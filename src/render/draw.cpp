#include "render/draw.h"

#include <algorithm>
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
        for (int col = left; col < right; col++)
            blend_pixel(line[col], colour, alpha);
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

}  // namespace

void draw_arrow(int direction, uint32_t colour, double centre_x)
{
    double d = direction;
    double apex = centre_x + d * (4.5 + S);
    int first = static_cast<int>(std::floor(centre_x - 6.5));
    int last = static_cast<int>(std::ceil(centre_x + 6.5));
    for (int j = ARROW_TOP; j <= ARROW_BOTTOM; j++) {
        for (int k = first; k <= last; k++) {
            if (k < 0 || k >= CANVAS_WIDTH)
                continue;
            int count = 0;
            for (int i = 0; i < 4; i++)
                for (int m = 0; m < 4; m++)
                    count += inside_chevron(k + (i + 0.5) / 4, j + (m + 0.5) / 4, apex, d);
            if (count == 0)
                continue;
            if (count == 16)
                canvas_at(k, j) = colour;
            else
                blend_pixel(canvas_at(k, j), colour, count * 255 / 16);
        }
    }
}
