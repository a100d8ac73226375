/*
 * Draws single steps of the picture reveal on the shared canvas and checks the pixels against
 * values worked out by hand. Each case builds a picture on the heap, calls reveal_step with a
 * level, reads the canvas back through canvas_at and frees the picture. Rows above the level must
 * show the picture, up to two rows from the level on a translucent line over it, and the rest the
 * colour of the picture's top-left pixel.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display/splash.h"
#include "render/canvas.h"
#include "render_fixtures.h"

namespace {

// The value goes unmasked into three channels, so it must stay within 0 to 255 or it spills into
// the next one.
uint32_t grey(uint32_t v)
{
    return v << 16 | v << 8 | v;
}

// A picture whose rows and columns are told apart: red is the row, green the column and blue
// their sum (each modulo 256), except the dark top-left pixel that gives the background and a
// white line.
constexpr uint32_t TOP_LEFT = 0x102030;
Picture* grid_picture()
{
    Picture* p = make_picture(0);
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            p->pixels[y * CANVAS_WIDTH + x] = static_cast<uint32_t>((y & 0xFF) << 16 | (x & 0xFF) << 8 |
                                                                    ((x + y) & 0xFF));
    p->pixels[0] = TOP_LEFT;
    return p;
}

struct LinePixel {
    int x, y;
    uint32_t value;  // each channel c of the picture as (c * 145 + 255 * 110) / 255
};

TEST(RevealStep, RowsAboveTheLevelLineBelowAndBackground)
{
    // The line is cut at the bottom edge: level 239 leaves room for one row, and from 240 on there
    // is none.
    const struct {
        int level;
        int line_rows;
        std::vector<LinePixel> line;
    } cases[] = {
        {0, 2, {{1, 0, 0x6E6E6E}, {40, 0, 0x6E8484}, {300, 0, 0x6E8787}, {1, 1, 0x6E6E6F}, {40, 1, 0x6E8485}}},
        {1, 2, {{1, 1, 0x6E6E6F}, {300, 1, 0x6E8787}, {1, 2, 0x6F6E6F}, {40, 2, 0x6F8485}, {300, 2, 0x6F8788}}},
        {120,
         2,
         {{1, 120, 0xB26EB2}, {40, 120, 0xB284C8}, {300, 120, 0xB287CB}, {1, 121, 0xB26EB3}, {40, 121, 0xB284C9}}},
        {238,
         2,
         {{1, 238, 0xF56EF5}, {40, 238, 0xF5847A}, {300, 238, 0xF5877C}, {1, 239, 0xF56EF6}, {300, 239, 0xF5877D}}},
        {239, 1, {{1, 239, 0xF56EF6}, {40, 239, 0xF5847B}, {300, 239, 0xF5877D}}},
        {240, 0, {}},
        {500, 0, {}},
    };
    Picture* p = grid_picture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Start from a value with its top byte set, so that a pixel the step fails to write, or a
        // stray top byte on the line, shows up.
        canvas.fill(0xFFFFFFFF);
        reveal_step(*p, c.level);
        const int shown = std::min(c.level, 240);
        for (int y = 0; y < 240; y++) {
            if (y >= shown && y < shown + c.line_rows)
                continue;
            for (int x = 0; x < 320; x++) {
                const uint32_t expected = y < shown ? p->pixels[y * 320 + x] : TOP_LEFT;
                ASSERT_EQ(canvas_at(x, y), expected) << x << "," << y;
            }
        }
        for (const LinePixel& l : c.line)
            EXPECT_EQ(canvas_at(l.x, l.y), l.value) << l.x << "," << l.y;
        for (int y = shown; y < shown + c.line_rows; y++)
            for (int x = 0; x < 320; x++)
                ASSERT_EQ(canvas_at(x, y) >> 24, 0u) << "top byte on the line at " << x << "," << y;
    }
    free(p);
}

TEST(RevealStep, LineTintFollowsTheTopLeftBrightness)
{
    // A black line adds nothing, so a channel of 100 under it becomes 100 * 145 / 255 = 56; a
    // white one lifts black to 110.
    const struct {
        uint32_t top_left;
        uint32_t under;
        uint32_t on_line;
    } cases[] = {
        {grey(128), 0x000000, grey(110)},                                    // 3*128 + 6*128 + 128 = 1280: white line
        {grey(128), 0xFFFFFF, grey(255)}, {grey(129), 0xFFFFFF, grey(145)},  // 1290: black line
        {grey(129), grey(100), grey(56)}, {0x00D700, 0xFFFFFF, grey(145)},   // green weighs six times: 6 * 215 = 1290
        {0xFF00FF, 0x000000, grey(110)},                                     // red and blue only: 1020
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.top_left << " " << c.under);
        Picture* p = make_picture(c.under);
        p->pixels[0] = c.top_left;
        reveal_step(*p, 100);
        EXPECT_EQ(canvas_at(5, 100), c.on_line);
        EXPECT_EQ(canvas_at(319, 101), c.on_line);
        EXPECT_EQ(canvas_at(5, 102), c.top_left);
        EXPECT_EQ(canvas_at(5, 99), c.under);
        free(p);
    }
}

}  // namespace
