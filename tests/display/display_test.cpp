/*
 * Checks where canvas rows land in a panel buffer, and which rotation is picked for a panel, with
 * plain memory in place of a display device. The canvas is filled with values that encode each
 * pixel's position. FakePanel points the shared display record at a marker-filled buffer,
 * copy_rows_to_buffer writes there, and the tests read back the returned rectangle, the number of
 * changed pixels and single probe pixels. Because the record is global, a FakePanel must exist
 * before the copy and only one can be in use at a time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "render/canvas.h"

namespace {

// The panel record the copies write through.
DisplayState display;

// Copied pixels must arrive with a zero top byte, so a word with 0xDE there cannot be taken for
// canvas content.
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

// Every canvas pixel tells where it came from, and carries a top byte the panel must not see.
uint32_t canvas_value(int x, int y)
{
    // x lies above the low 12 bits and y within them, so no two canvas pixels share a value: (319,
    // 239) gives 0xAB13F0EF, which has to reach the panel as 0x0013F0EF.
    return 0xAB000000u | static_cast<uint32_t>(x) << 12 | static_cast<uint32_t>(y);
}

void fill_canvas_with_positions()
{
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            canvas_at(x, y) = canvas_value(x, y);
}

// A panel buffer in memory, rows padded beyond the panel width as dumb buffers may be, and one
// spare row below the panel, so that a write past either edge is seen rather than corrupting.
struct FakePanel {
    int width;
    int height;
    int stride;  // in pixels
    std::vector<uint32_t> words;

    // Installs the buffer as number 1 of the shared record. A 240x320 panel gets a stride of 256
    // and 256 * 321 words, while display.size leaves the spare row out. The size of words is
    // computed from stride, so stride must stay declared before it.
    FakePanel(int w, int h, int rotation)
        : width(w), height(h), stride(w + 16), words(static_cast<size_t>(stride * (h + 1)), UNTOUCHED)
    {
        display = DisplayState{};
        display.width = w;
        display.height = h;
        display.rotation = rotation;
        display.pitch = static_cast<uint32_t>(stride * 4);
        display.size = static_cast<uint64_t>(stride * h) * 4;
        display.map[1] = words.data();
    }
    // The body runs before words is freed, so the record is not left pointing into released
    // memory.
    ~FakePanel() { display = DisplayState{}; }
    uint32_t at(int px, int py) const { return words[static_cast<size_t>(py * stride + px)]; }
    int written() const
    {
        int n = 0;
        for (int py = 0; py < height; py++)
            for (int px = 0; px < width; px++)
                n += at(px, py) != UNTOUCHED;
        return n;
    }
    bool outside_untouched() const
    {
        // Row number height is the spare one and is checked from column 0; the rows above it are
        // checked only from width on, where the padding starts.
        for (int py = 0; py <= height; py++)
            for (int px = py < height ? width : 0; px < stride; px++)
                if (at(px, py) != UNTOUCHED)
                    return false;
        return true;
    }
};

struct Probe {
    int x, y;    // canvas pixel
    int px, py;  // where it must land, or -1 when it is dropped
};

struct MappingCase {
    const char* name;
    int width, height, rotation;
    // Canvas rows from first up to but not including end.
    int first, end;
    // The panel area the copy must report, with x2 and y2 exclusive; all zero when nothing lands
    // on the panel.
    drm_clip_rect rect;
    int written;
    std::vector<Probe> probes;
};

TEST(CopyRowsToBuffer, PlacesTurnsCentresAndCropsTheCanvas)
{
    // On a panel of the turned canvas's size, (x, y) lands at (239 - y, x) for 90, (319 - x, 239 -
    // y) for 180 and (y, 319 - x) for 270. A larger panel adds half the spare space, rounded down:
    // at 480x640 turned by 90 the margins are 120 and 160, so (0, 0) lands at (359, 160). A
    // smaller panel has no margin and cuts off what falls past its right and bottom edges after
    // the turn.
    const MappingCase cases[] = {
        {"320x240 upright",
         320,
         240,
         0,
         0,
         240,
         {0, 0, 320, 240},
         76800,
         {{0, 0, 0, 0}, {319, 239, 319, 239}, {17, 101, 17, 101}}},
        {"240x320 quarter turn",
         240,
         320,
         90,
         0,
         240,
         {0, 0, 240, 320},
         76800,
         {{0, 0, 239, 0}, {319, 239, 0, 319}, {319, 0, 239, 319}, {0, 239, 0, 0}}},
        {"320x480 centred vertically",
         320,
         480,
         0,
         0,
         240,
         {0, 120, 320, 360},
         76800,
         {{0, 0, 0, 120}, {319, 239, 319, 359}}},
        {"480x272 centred both ways",
         480,
         272,
         0,
         0,
         240,
         {80, 16, 400, 256},
         76800,
         {{0, 0, 80, 16}, {319, 239, 399, 255}}},
        // An odd margin of 161 columns: 80 on the left, 81 on the right.
        {"481x272 centred with an odd margin",
         481,
         272,
         0,
         0,
         240,
         {80, 16, 400, 256},
         76800,
         {{0, 0, 80, 16}, {319, 239, 399, 255}}},
        {"320x481 centred with an odd margin vertically",
         320,
         481,
         0,
         0,
         240,
         {0, 120, 320, 360},
         76800,
         {{0, 0, 0, 120}, {319, 239, 319, 359}}},
        {"200x200 shows the top-left part",
         200,
         200,
         0,
         0,
         240,
         {0, 0, 200, 200},
         40000,
         {{199, 199, 199, 199}, {200, 0, -1, -1}, {0, 200, -1, -1}}},
        {"upside down",
         320,
         240,
         180,
         0,
         240,
         {0, 0, 320, 240},
         76800,
         {{0, 0, 319, 239}, {319, 239, 0, 0}, {10, 20, 309, 219}}},
        {"three quarters",
         240,
         320,
         270,
         0,
         240,
         {0, 0, 240, 320},
         76800,
         {{0, 0, 0, 319}, {319, 239, 239, 0}, {0, 239, 239, 319}}},
        {"quarter turn on a larger panel",
         480,
         640,
         90,
         0,
         240,
         {120, 160, 360, 480},
         76800,
         {{0, 0, 359, 160}, {319, 239, 120, 479}}},
        {"sideways canvas cropped by a short panel",
         240,
         200,
         90,
         0,
         240,
         {0, 0, 240, 200},
         48000,
         {{199, 0, 239, 199}, {200, 0, -1, -1}}},
        // Turned, the canvas's far corner comes first: the panel shows its bottom-right part.
        {"upside down on a smaller panel",
         200,
         200,
         180,
         0,
         240,
         {0, 0, 200, 200},
         40000,
         {{319, 239, 0, 0}, {120, 40, 199, 199}, {119, 100, -1, -1}, {200, 39, -1, -1}}},
        {"three quarters on a smaller panel",
         200,
         200,
         270,
         0,
         240,
         {0, 0, 200, 200},
         40000,
         {{120, 0, 0, 199}, {319, 199, 199, 0}, {119, 0, -1, -1}, {319, 200, -1, -1}}},
        {"a band of rows upright",
         320,
         240,
         0,
         10,
         20,
         {0, 10, 320, 20},
         3200,
         {{5, 10, 5, 10}, {5, 19, 5, 19}, {5, 9, -1, -1}, {5, 20, -1, -1}}},
        {"a band of rows turned",
         240,
         320,
         90,
         10,
         20,
         {220, 0, 230, 320},
         3200,
         {{0, 10, 229, 0}, {319, 19, 220, 319}}},
        {"an empty band", 320, 240, 0, 50, 50, {0, 0, 0, 0}, 0, {{0, 50, -1, -1}}},
        {"a band entirely below the panel", 100, 100, 0, 150, 160, {0, 0, 0, 0}, 0, {{0, 150, -1, -1}}},
        {"a band reaching past the canvas", 320, 240, 0, 230, 300, {0, 230, 320, 240}, 3200, {{0, 239, 0, 239}}},
    };
    fill_canvas_with_positions();
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePanel panel(c.width, c.height, c.rotation);
        drm_clip_rect r = copy_rows_to_buffer(display, 1, c.first, c.end);
        EXPECT_EQ(r.x1, c.rect.x1);
        EXPECT_EQ(r.y1, c.rect.y1);
        EXPECT_EQ(r.x2, c.rect.x2);
        EXPECT_EQ(r.y2, c.rect.y2);
        EXPECT_EQ(panel.written(), c.written);
        EXPECT_TRUE(panel.outside_untouched()) << "row padding or the row below the panel written";
        for (const Probe& p : c.probes) {
            uint32_t expected = canvas_value(p.x, p.y) & 0x00FFFFFFu;
            // The value is searched for in the whole buffer, padding and spare row included,
            // because a pixel that should have been dropped could turn up anywhere.
            if (p.px < 0) {
                for (const uint32_t& w : panel.words)
                    ASSERT_NE(w, expected) << "canvas " << p.x << "," << p.y << " should be dropped";
            } else {
                EXPECT_EQ(panel.at(p.px, p.py), expected) << "canvas " << p.x << "," << p.y;
            }
        }
    }
}

TEST(CopyRowsToBuffer, WritesOnlyTheNamedBuffer)
{
    fill_canvas_with_positions();
    FakePanel panel(320, 240, 0);
    std::vector<uint32_t> other(panel.words.size(), UNTOUCHED);
    // Has to follow the panel's constructor, which clears the record. With both buffers mapped, a
    // copy that ignored the index would show up in the panel's own words.
    display.map[0] = other.data();
    drm_clip_rect r = copy_rows_to_buffer(display, 0, 0, 240);
    EXPECT_EQ(r.x2, 320);
    EXPECT_EQ(other[0], canvas_value(0, 0) & 0x00FFFFFFu);
    EXPECT_EQ(panel.written(), 0);
}

struct RotationCase {
    const char* rotate;
    int width, height;
    int expected;
};

TEST(ChooseRotation, AutoTurnsOnlyNarrowPortraitPanelsAndNumbersMustBeRightAngles)
{
    // "auto" turns a panel only when it is 240 to 319 wide and at least 320 high. Numbers are read
    // from the front, so "90x", " 180" and "+90" count, but anything other than 90, 180 or 270
    // gives 0. 4294967386 is 2^32 + 90 and must not wrap round to 90.
    const RotationCase cases[] = {
        {"auto", 240, 320, 90}, {"auto", 319, 480, 90}, {"auto", 239, 320, 0},       {"auto", 320, 480, 0},
        {"auto", 240, 319, 0},  {"auto", 320, 240, 0},  {"auto", 480, 272, 0},       {"Auto", 240, 320, 0},
        {"auto ", 240, 320, 0}, {"0", 240, 320, 0},     {"90", 320, 240, 90},        {"180", 320, 240, 180},
        {"270", 320, 240, 270}, {"270", 240, 320, 270}, {"90x", 320, 240, 90},       {" 180", 320, 240, 180},
        {"+90", 320, 240, 90},  {"-90", 320, 240, 0},   {"45", 240, 320, 0},         {"sideways", 240, 320, 0},
        {"", 240, 320, 0},      {"360", 320, 240, 0},   {"4294967386", 320, 240, 0},
    };
    for (const RotationCase& c : cases)
        EXPECT_EQ(choose_rotation(c.rotate, c.width, c.height), c.expected)
            << "\"" << c.rotate << "\" on " << c.width << "x" << c.height;
}

}  // namespace
