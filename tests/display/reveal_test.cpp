#include <gtest/gtest.h>

#include <cstdlib>

#include "render_fixtures.h"
#include "display/splash.h"
#include "render/canvas.h"

namespace {

uint32_t grey(uint32_t v)
{
    return v << 16 | v << 8 | v;
}

// A picture whose rows are told apart, with the top-left pixel chosen by the test.
Picture* striped_picture(uint32_t top_left)
{
    Picture* p = make_picture(0);
    for (int i = 0; i < CANVAS_PIXELS; i++)
        p->pixels[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
    p->pixels[0] = top_left;
    return p;
}

uint32_t tint_channel(uint32_t c, uint32_t t)
{
    return (c * 145 + t * 110) / 255;
}

uint32_t tinted(uint32_t p, uint32_t t)
{
    return tint_channel(p >> 16 & 0xFF, t) << 16 | tint_channel(p >> 8 & 0xFF, t) << 8 | tint_channel(p & 0xFF, t);
}

TEST(RevealStep, RowsAboveTheLevelLineBelowAndBackground)
{
    const struct {
        int level;
        int line_rows;
    } cases[] = {{0, 2}, {1, 2}, {120, 2}, {238, 2}, {239, 1}, {240, 0}, {500, 0}};
    Picture* p = striped_picture(0x102030);  // dark: white line
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        canvas.fill(0xFFFFFFFF);
        reveal_step(*p, c.level);
        int shown = std::min(c.level, 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                uint32_t source = p->pixels[y * 320 + x];
                uint32_t expected = 0x102030;
                if (y < shown)
                    expected = source;
                else if (y < shown + c.line_rows)
                    expected = tinted(source, 255);
                ASSERT_EQ(canvas_at(x, y), expected) << x << "," << y;
            }
    }
    free(p);
}

TEST(RevealStep, LineTintFollowsTheTopLeftBrightness)
{
    const struct {
        uint32_t top_left;
        uint32_t under;
        uint32_t on_line;
    } cases[] = {
        {grey(128), 0x000000, grey(110)},  // 3*128 + 6*128 + 128 = 1280: white line
        {grey(128), 0xFFFFFF, grey(255)},
        {grey(129), 0xFFFFFF, grey(145)},  // 1290: black line
        {grey(129), grey(100), grey(56)},
        {0x00D700, 0xFFFFFF, grey(145)},   // green weighs six times: 6 * 215 = 1290
        {0xFF00FF, 0x000000, grey(110)},   // red and blue only: 1020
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
