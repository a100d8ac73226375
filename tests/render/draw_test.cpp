/*
 * Draws on the one global canvas and reads the pixels back to check opacity conversion,
 * rectangles, rows, whole-canvas fills, picture copies and chevrons. Extents are measured by
 * changed_box against a background colour, and exact colours are read through canvas_at. The
 * canvas is shared state, so a test clears or overwrites the pixels it will inspect before it
 * draws. Comparing two drawings needs a copy of the canvas, because the second one starts by
 * clearing the first.
 */
#include <gtest/gtest.h>

#include "render/canvas.h"
#include "render/draw.h"
#include "render/picture.h"
#include "render/text.h"
#include "render_fixtures.h"

namespace {

// Bounds are inclusive. They start inverted so that the first changed pixel sets all four through
// min and max; if nothing changed, right stays -1, which the tests read as "nothing drawn".
struct Box {
    int left = CANVAS_WIDTH, top = CANVAS_HEIGHT, right = -1, bottom = -1;
};

// The smallest box holding every pixel that is no longer background.
Box changed_box(uint32_t background)
{
    Box b;
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            if (canvas_at(x, y) != background) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(OpacityToAlpha, ClampsAndScalesRoundingDown)
{
    // The result is percent * 255 / 100 with the fraction dropped: 73 gives 186.15, so 186, and 78
    // gives 198.9, so 198. Input outside 0 to 100 is clamped first.
    const struct {
        int percent, alpha;
    } cases[] = {{-5, 0}, {0, 0}, {1, 2}, {50, 127}, {73, 186}, {78, 198}, {99, 252}, {100, 255}, {150, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(opacity_to_alpha(c.percent), c.alpha) << c.percent << "%";
}

TEST(FillRect, AlphaZeroDrawsNothingAndOpaqueStoresTheColour)
{
    canvas.fill(0x123456);
    fill_rect(0, 0, 320, 240, 0xFFFFFF, 0);
    EXPECT_EQ(changed_box(0x123456).right, -1);

    fill_rect(10, 20, 30, 40, 0xABCDEF, 255);
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++) {
            bool inside = x >= 10 && x < 40 && y >= 20 && y < 60;
            ASSERT_EQ(canvas_at(x, y), inside ? 0xABCDEFu : 0x123456u) << x << "," << y;
        }
}

TEST(FillRect, ClipsAtEveryEdge)
{
    const struct {
        int x, y, w, h;
        // The part left after clipping, in inclusive bounds: x -10 with width 20 covers columns
        // -10 to 9, so 0 to 9 remain. Rectangles wholly outside expect the untouched Box.
        Box visible;
    } cases[] = {
        {300, 230, 50, 50, {300, 230, 319, 239}},
        {-10, -5, 20, 10, {0, 0, 9, 4}},
        {-1000, 100, 5000, 1, {0, 100, 319, 100}},
        {320, 0, 10, 10, {CANVAS_WIDTH, CANVAS_HEIGHT, -1, -1}},
        {0, -20, 10, 20, {CANVAS_WIDTH, CANVAS_HEIGHT, -1, -1}},
    };
    for (const auto& c : cases) {
        // Without a fresh background, pixels from the previous case would widen the measured box.
        canvas.fill(0);
        fill_rect(c.x, c.y, c.w, c.h, 0xFFFFFF, 255);
        Box b = changed_box(0);
        EXPECT_EQ(b.left, c.visible.left) << c.x << "," << c.y;
        EXPECT_EQ(b.top, c.visible.top) << c.x << "," << c.y;
        EXPECT_EQ(b.right, c.visible.right) << c.x << "," << c.y;
        EXPECT_EQ(b.bottom, c.visible.bottom) << c.x << "," << c.y;
    }
}

TEST(FillRect, BlendsWithTheThemeOpacity)
{
    const struct {
        uint32_t under, colour;
        int percent;
        // Per channel, (colour * alpha + under * (255 - alpha)) / 255, rounded down. For 0x8A
        // under black at alpha 186 that is 138 * 69 / 255 = 37, or 0x25.
        uint32_t expected;
    } cases[] = {
        {0x000000, 0xFFFFFF, 73, 0xBABABA},  // alpha 186
        {0x8A8A94, 0x000000, 73, 0x252528},  // red 37, green 37, blue 40
        {0xFFFFFF, 0x000000, 78, 0x393939},  // alpha 198: 255 * 57 / 255
        {0x00FF00, 0xFF0000, 50, 0x7F8000},  // alpha 127
    };
    for (const auto& c : cases) {
        canvas.fill(c.under);
        fill_rect(5, 5, 3, 3, c.colour, opacity_to_alpha(c.percent));
        EXPECT_EQ(canvas_at(6, 6), c.expected) << std::hex << c.under << " " << c.colour;
        EXPECT_EQ(canvas_at(4, 6), c.under);
    }
}

TEST(FillRect, MixesExactlyAsBlendPixel)
{
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x8A8A94, 0x123456, 0xFE01A7};
    for (uint32_t colour : colours)
        for (int alpha = 1; alpha < 256; alpha++) {
            // Every value of one channel under the rectangle, the others varied too.
            for (int x = 0; x < 256; x++)
                canvas_at(x, 0) = static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(255 - x) << 8 |
                                  static_cast<uint32_t>(x * 7 & 0xFF) | 0xAB000000u;
            // The copy must be taken before fill_rect overwrites the row, since blend_pixel needs
            // the same starting pixels.
            Canvas before = canvas;
            fill_rect(0, 0, 256, 1, colour, alpha);
            for (int x = 0; x < 256; x++) {
                uint32_t expected = before[static_cast<size_t>(x)];
                blend_pixel(expected, colour, alpha);
                // All 32 bits are compared, so the non-zero top byte stored above must also come
                // out as blend_pixel leaves it.
                ASSERT_EQ(canvas_at(x, 0), expected)
                    << std::hex << colour << " alpha " << std::dec << alpha << " x " << x;
            }
        }
}

TEST(FillRows, FillsWholeRowsInsideTheCanvasOnly)
{
    const struct {
        // top and bottom are the inclusive rows expected to be filled: 5 rows from 238 stop at
        // 239, and 2 rows from -1 leave only row 0. The pair -1, -1 matches no row.
        int first, count, top, bottom;
    } cases[] = {{44, 2, 44, 45}, {194, 2, 194, 195}, {238, 5, 238, 239}, {-1, 2, 0, 0}, {240, 3, -1, -1}};
    for (const auto& c : cases) {
        canvas.fill(0);
        fill_rows(c.first, c.count, 0x8A8A94);
        for (int y = 0; y < CANVAS_HEIGHT; y++) {
            uint32_t expected = y >= c.top && y <= c.bottom ? 0x8A8A94 : 0;
            for (int x = 0; x < CANVAS_WIDTH; x++)
                ASSERT_EQ(canvas_at(x, y), expected) << "rows " << c.first << "+" << c.count << " at " << x << "," << y;
        }
    }
}

TEST(FillCanvasAndBlit, CoverEveryPixel)
{
    fill_canvas(0x0A0B0C);
    EXPECT_EQ(changed_box(0x0A0B0C).right, -1);

    Picture* p = make_picture(0);
    // The multiplier is odd, so the low 24 bits differ for every pixel index, and a shifted or
    // repeated row cannot pass unnoticed.
    for (int i = 0; i < CANVAS_PIXELS; i++)
        p->pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    blit_picture(*p);
    for (int i = 0; i < CANVAS_PIXELS; i++)
        ASSERT_EQ(canvas[static_cast<size_t>(i)], p->pixels[i]) << i;
    free(p);
}

// White over black makes every pixel's channel the alpha it was drawn with.
void draw_white_arrow_on_black(int direction, double centre_x)
{
    canvas.fill(0);
    draw_arrow(direction, 0xFFFFFF, centre_x);
}

TEST(DrawArrow, StaysInsideItsColumnsAndRows)
{
    draw_white_arrow_on_black(-1, 14.5);
    Box left = changed_box(0);
    EXPECT_GE(left.left, 8);
    EXPECT_LE(left.right, 21);
    EXPECT_GE(left.top, 199);
    EXPECT_LE(left.bottom, 222);

    draw_white_arrow_on_black(+1, 306.5);
    Box right = changed_box(0);
    EXPECT_GE(right.left, 300);
    EXPECT_LE(right.right, 313);
    EXPECT_GE(right.top, 199);
    EXPECT_LE(right.bottom, 222);
}

TEST(DrawArrow, CoverageOfKnownPixels)
{
    // Sample counts of the left chevron worked out from its two bands; alpha = count * 255 / 16.
    const struct {
        // count is how many of a pixel's 16 samples the chevron covers. The zero entries are
        // pixels just outside the shape or in its opening, which must stay black.
        int x, y, count;
    } cases[] = {
        {8, 210, 2},  {9, 210, 16},  {10, 210, 16}, {11, 210, 10}, {12, 206, 6}, {14, 206, 16},
        {17, 201, 6}, {18, 201, 13}, {19, 201, 1},  {18, 219, 13}, {19, 219, 1}, {13, 214, 16},
        {20, 201, 0}, {19, 200, 0},  {20, 219, 0},  {19, 220, 0},  {7, 210, 0},  {14, 210, 0},
    };
    draw_white_arrow_on_black(-1, 14.5);
    for (const auto& c : cases) {
        uint32_t a = static_cast<uint32_t>(c.count * 255 / 16);
        EXPECT_EQ(canvas_at(c.x, c.y), a << 16 | a << 8 | a) << c.x << "," << c.y;
    }
}

TEST(DrawArrow, FullPixelsStoreTheColourAndEdgesBlend)
{
    canvas.fill(0x204060);
    draw_arrow(-1, 0xE1E1E4, 14.5);
    EXPECT_EQ(canvas_at(9, 210), 0xE1E1E4u);
    EXPECT_EQ(canvas_at(14, 206), 0xE1E1E4u);
    uint32_t edge = canvas_at(11, 210);  // 10 of 16 samples: alpha 159
    // The background's weight is 255 - 159 = 96. For red, (225 * 159 + 32 * 96) / 255 rounds down
    // to 152.
    EXPECT_EQ(edge >> 16 & 0xFF, (0xE1u * 159 + 0x20u * 96) / 255);
    EXPECT_EQ(edge >> 8 & 0xFF, (0xE1u * 159 + 0x40u * 96) / 255);
    EXPECT_EQ(edge & 0xFF, (0xE4u * 159 + 0x60u * 96) / 255);
}

TEST(DrawArrow, RightIsTheMirrorOfLeft)
{
    draw_white_arrow_on_black(-1, 14.5);
    Canvas left = canvas;
    draw_white_arrow_on_black(+1, 306.5);
    // Column k of the left arrow mirrors about column 14 onto column 28 - k, and 292 more to the
    // right lands on 320 - k.
    int lit = 0;
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int k = 1; k < CANVAS_WIDTH; k++) {
            ASSERT_EQ(left[static_cast<size_t>(y * CANVAS_WIDTH + k)], canvas_at(320 - k, y)) << k << "," << y;
            lit += left[static_cast<size_t>(y * CANVAS_WIDTH + k)] != 0;
        }
    // Two blank canvases would also mirror each other, so some pixels must really be lit.
    EXPECT_GT(lit, 50);
}

TEST(DrawArrow, RepeatedAndInterleavedDrawsAgree)
{
    draw_white_arrow_on_black(-1, 14.5);
    Canvas left = canvas;
    draw_white_arrow_on_black(+1, 306.5);
    Canvas right = canvas;
    // Other centres, one at a quarter pixel, are drawn in between: a drawing must depend on its
    // own arguments, not on the calls before it.
    for (double centre : {100.5, 14.5, 200.25, 306.5}) {
        canvas.fill(0);
        draw_arrow(centre < 150 ? -1 : 1, 0xFFFFFF, centre);
    }
    draw_white_arrow_on_black(-1, 14.5);
    EXPECT_TRUE(canvas == left);
    draw_white_arrow_on_black(+1, 306.5);
    EXPECT_TRUE(canvas == right);
    // Same centre as the saved left arrow but the other direction, so a shape chosen by centre
    // alone would fail here.
    draw_white_arrow_on_black(+1, 14.5);
    EXPECT_FALSE(canvas == left) << "the direction is part of the shape";
}

TEST(DrawArrow, ClipsAtTheCanvasSides)
{
    // Centre 2.5 lies 12 columns left of 14.5, so the lit column 12 of the known pixels lands on
    // column 0 and the columns before it are cut off.
    draw_white_arrow_on_black(-1, 2.5);
    Box b = changed_box(0);
    EXPECT_EQ(b.left, 0);
    draw_white_arrow_on_black(+1, 318.5);
    b = changed_box(0);
    EXPECT_EQ(b.right, 319);
}

}  // namespace
