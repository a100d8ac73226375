/*
 * Draws the menu, question, starting, switching-off and template screens into the shared canvas
 * and reads single pixels back to prove where each text, line, bar and picture landed. The usual
 * check compares two numbers: count_colour scans rows for a colour, while expect_text walks a
 * string's glyphs at an expected pen and baseline and returns how many pixels they cover fully.
 * When both agree, the text stands there and its colour nowhere else in the scanned rows. The
 * screens take their input from globals (catalogue, theme, firmware_version, firmware_identified),
 * so a test resets that state first, then fills in theme, titles and pictures, then draws.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "hostile_png.h"
#include "render/canvas.h"
#include "render/picture.h"
#include "render/picture_loader.h"
#include "render/screens.h"
#include "render/text.h"
#include "render/theme.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

// The default theme's colours where the tests look at them.
constexpr uint32_t WHITE = 0xFFFFFF;
// Black at alpha 186 leaves 69 of 255 from a white pixel, and 69 is 0x45. The probes compare
// exactly, so a change in how opacity is rounded shows up here.
constexpr uint32_t BAR_OVER_WHITE = 0x454545;  // black at alpha 186: 255 * 69 / 255
constexpr uint32_t DEFAULT_LINE = 0x8A8A94;
constexpr uint32_t DEFAULT_ARROWS = 0xE1E1E4;

// A theme in which every text and line has a colour of its own, so a probe tells which step
// drew a pixel. The bars keep the default black at 73 %.
constexpr uint32_t TOP_LINE = 0x101001, TITLE = 0x10FF02, COUNTDOWN = 0x10FF03;
constexpr uint32_t BOTTOM_LINE = 0x202004, NAME = 0x20FF05, INFO = 0x20FF06, ARROWS = 0x20FF07;
constexpr uint32_t TEMPLATE_BG = 0x300011, TEMPLATE_TEXT = 0x30FF08, TEMPLATE_SUBTEXT = 0x30FF09;
constexpr uint32_t POPUP_BORDER = 0x40FF0A, POPUP_BG = 0x40000B, POPUP_TITLE = 0x40FF0C, POPUP_TEXT = 0x40FF0D,
                   POPUP_INFO = 0x40FF0E;
constexpr uint32_t SWITCHOFF_BG = 0x50000F, SWITCHOFF_TEXT = 0x50FF10;

// The comparison of count_colour with expect_text needs these values to differ from each other and
// from the pictures the tests use. A new theme colour that a test probes needs a value of its own
// here too. Tests that reset the render state inside a loop call this again after the reset.
void use_marked_theme()
{
    theme.TOP_BAR_LINE = TOP_LINE;
    theme.TOP_BAR_TITLE = TITLE;
    theme.TOP_BAR_COUNTDOWN = COUNTDOWN;
    theme.BOTTOM_BAR_LINE = BOTTOM_LINE;
    theme.BOTTOM_BAR_NAME = NAME;
    theme.BOTTOM_BAR_INFO = INFO;
    theme.BOTTOM_BAR_ARROWS = ARROWS;
    theme.TEMPLATE_BG = TEMPLATE_BG;
    theme.TEMPLATE_TEXT = TEMPLATE_TEXT;
    theme.TEMPLATE_SUBTEXT = TEMPLATE_SUBTEXT;
    theme.POPUP_BORDER = POPUP_BORDER;
    theme.POPUP_BG = POPUP_BG;
    theme.POPUP_TITLE = POPUP_TITLE;
    theme.POPUP_TEXT = POPUP_TEXT;
    theme.POPUP_INFO = POPUP_INFO;
    theme.SWITCHOFF_BG = SWITCHOFF_BG;
    theme.SWITCHOFF_TEXT = SWITCHOFF_TEXT;
}

// Follows the "N / M" position in the info line. The escapes are the two UTF-8 bytes of a middle
// dot, so the string has more bytes than glyphs.
constexpr char INFO_TAIL[] = "   \xC2\xB7   turn to browse   \xC2\xB7   push to start";

// Checks that text stands in the canvas with its pen at pen_x on the baseline: every pixel the
// font's glyphs cover fully holds colour. Returns how many pixels that is.
int expect_text(const FontDescriptor& font, int pen_x, int baseline, const std::string& text, uint32_t colour)
{
    // The pen moves by each glyph's advance, while x_offset and y_offset place the glyph's bitmap
    // relative to pen and baseline. These are the same font records the drawn text is measured
    // against, so only the placement and colour are under test, not the shape of the glyphs.
    int pen = pen_x;
    int full = 0;
    int wrong = 0;
    // utf8_next moves the cursor itself, which is why the loop has no step of its own. Going byte
    // by byte would look up two glyphs for one "é".
    for (const char* cursor = text.c_str(); *cursor != '\0';) {
        const GlyphRecord& g = glyph_for(font, utf8_next(&cursor));
        for (int r = 0; r < g.height; r++)
            for (int c = 0; c < g.width; c++) {
                const int x = pen + g.x_offset + c;
                const int y = baseline + g.y_offset + r;
                // Only coverage 255 is compared: a partly covered edge pixel is a mix of text and
                // background and matches neither colour. Glyph pixels that fall outside the canvas
                // are skipped before canvas_at is asked for them.
                if (font.bitmap[g.bitmap_offset + static_cast<uint32_t>(r * g.width + c)] != 255 || x < 0 ||
                    x >= CANVAS_WIDTH || y < 0 || y >= CANVAS_HEIGHT)
                    continue;
                full++;
                wrong += canvas_at(x, y) != colour;
            }
        pen += g.advance;
    }
    // Without this check a missing font would give zero covered pixels, and the callers'
    // comparison with count_colour would pass as 0 == 0.
    EXPECT_GT(full, 0) << "no fully covered pixel in \"" << text << "\" (fonts missing?)";
    EXPECT_EQ(wrong, 0) << "of " << full << " pixels of \"" << text << "\" at pen " << pen_x << ", baseline "
                        << baseline;
    // Callers compare this with the count over the canvas, which holds as long as no two glyphs of
    // the text fully cover the same pixel; such a pixel would be counted twice here and once
    // there.
    return full;
}

// Pixels of colour in rows top to bottom.
int count_colour(uint32_t colour, int top = 0, int bottom = CANVAS_HEIGHT - 1)
{
    // Both row limits are included, so rows 44 to 45 make two rows. The colour must match exactly;
    // blended edge pixels of a text are not counted.
    int n = 0;
    for (int y = top; y <= bottom; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            n += canvas_at(x, y) == colour;
    return n;
}

// Each test starts with two entries and ends with none, so titles, pictures and theme changes are
// not meant to carry over. Tests that need another number of entries call reset_render_state again
// with it, before they set titles or pictures.
class Screens : public ::testing::Test {
protected:
    void SetUp() override { reset_render_state(2); }
    void TearDown() override { reset_render_state(0); }

    // Gives entry its picture as if it had been loaded already.
    static void give_picture(int entry, uint32_t colour) { entry_picture_set(entry, make_picture(colour)); }
    // snprintf cuts a title that is longer than the entry's field and still ends it with a zero
    // byte.
    static void set_title(int entry, const char* title)
    {
        snprintf(catalogue.entries[entry].title, sizeof catalogue.entries[entry].title, "%s", title);
    }
};

TEST_F(Screens, MenuBarsBlendOverThePicture)
{
    give_picture(1, WHITE);
    draw_menu_screen(1, 10);
    for (int x = 0; x < CANVAS_WIDTH; x++) {
        for (int y : {0, 5, 10, 34, 43, 196, 197, 198})
            ASSERT_EQ(canvas_at(x, y), BAR_OVER_WHITE) << x << "," << y;
        for (int y : {44, 45, 194, 195})
            ASSERT_EQ(canvas_at(x, y), DEFAULT_LINE) << x << "," << y;
        for (int y = 46; y < 194; y++)
            ASSERT_EQ(canvas_at(x, y), WHITE) << x << "," << y;
    }
    for (int y = 196; y < 240; y++)
        for (int x : {0, 5, 314, 319})
            ASSERT_EQ(canvas_at(x, y), BAR_OVER_WHITE) << x << "," << y;

    // Opacity is a percentage. At 50 the white pixel ends at 128 (0x80), so the alpha is 127,
    // rounded down from 127.5. At 0 the picture shows through the bottom bar unchanged, but the
    // bar's line is still drawn in full.
    theme.TOP_BAR_OPACITY = 50;
    theme.BOTTOM_BAR_OPACITY = 0;
    // Drawing again over the finished screen works because the background covers the old bars
    // first; otherwise the new blend would start from 0x45 and not from white.
    draw_menu_screen(1, 10);
    EXPECT_EQ(canvas_at(100, 40), 0x808080u);
    EXPECT_EQ(canvas_at(100, 197), WHITE);
    EXPECT_EQ(canvas_at(100, 195), DEFAULT_LINE);
}

// One menu draw and what must be seen of it. The entry index starts at 0 while the position text
// starts at 1, so entry 3 of 7 reads "4 / 7". A countdown of -1 means none, whereas 0 is still
// shown as "0 s".
struct MenuCase {
    int count, entry, countdown;
    const char* title;  // for an OS entry
    const char* name;   // as drawn in the bottom bar, shortened where it must be
    int name_pen;
    const char* countdown_text;  // nullptr: no countdown
    int countdown_pen;
    const char* position;  // the info line's "N / M"
    bool arrows;
};

// Each text in its font, colour and place: "GridLaunch" from pen 14, the countdown ending at
// column 306, the name and the info line centred on column 160, each on its baseline.
TEST_F(Screens, MenuScreenTextsStandWhereTheLayoutPutsThem)
{
    const MenuCase cases[] = {
        {2, 1, 10, "Drum Box", "Drum Box", 113, "Auto start in 10 s", 178, "2 / 2", true},
        {7, 3, 0, "Tracker", "Tracker", 124, "Auto start in 0 s", 187, "4 / 7", true},
        {7, 2, -1, "caf\xC3\xA9", "caf\xC3\xA9", 140, nullptr, 0, "3 / 7", true},
        {1, 0, 3, "", "AKAI original firmware", 52, "Auto start in 3 s", 187, "1 / 1", false},
        {3, 1, 123, "A title so long that the bottom bar cannot hold it in one line",
         "A title so long that the b\xE2\x80\xA6", 34, "Auto start in 123 s", 169, "2 / 3", true},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_render_state(c.count);
        use_marked_theme();
        // Entry 0 is named by the firmware label and not by a title of its own, so its case leaves
        // the title empty.
        if (c.entry > 0)
            set_title(c.entry, c.title);
        give_picture(c.entry, WHITE);
        draw_menu_screen(c.entry, c.countdown);

        // The count runs over the whole canvas, so a second copy of the title, or one shifted by a
        // pixel, fails as surely as a missing one.
        EXPECT_EQ(count_colour(TITLE), expect_text(font_16, 14, 28, "GridLaunch", TITLE));
        if (c.countdown_text)
            EXPECT_EQ(count_colour(COUNTDOWN), expect_text(font_13, c.countdown_pen, 28, c.countdown_text, COUNTDOWN));
        else
            EXPECT_EQ(count_colour(COUNTDOWN), 0);
        EXPECT_EQ(count_colour(NAME), expect_text(font_16, c.name_pen, 215, c.name, NAME));
        // The pen is 42 in each case because the positions all have one digit on either side and
        // digits share one advance, so the centred line keeps its width.
        EXPECT_EQ(count_colour(INFO), expect_text(font_11, 42, 232, std::string(c.position) + INFO_TAIL, INFO));
        // The total count and the count in rows 44 and 45 are both 640, which together leave no
        // pixel of the line anywhere else.
        EXPECT_EQ(count_colour(TOP_LINE), 2 * 320);
        EXPECT_EQ(count_colour(TOP_LINE, 44, 45), 2 * 320);
        EXPECT_EQ(count_colour(BOTTOM_LINE, 194, 195), 2 * 320);
        // Fully covered middles of both arrows.
        for (auto [x, y] : {std::pair{9, 210}, {14, 206}, {311, 210}, {306, 206}})
            EXPECT_EQ(canvas_at(x, y), c.arrows ? ARROWS : BAR_OVER_WHITE) << x << "," << y;
        // The first check ties the presence of arrow pixels to the number of entries; the next one
        // shows that none lie outside rows 199 to 222.
        EXPECT_EQ(count_colour(ARROWS, 199, 222) > 0, c.arrows);
        EXPECT_EQ(count_colour(ARROWS), count_colour(ARROWS, 199, 222));
    }
}

TEST_F(Screens, ArrowsOnlyWithTwoOrMoreEntries)
{
    // The same four arrow pixels are probed each time: with one entry they must show plain bar,
    // from two entries on the arrow colour.
    for (int count : {1, 2, 5}) {
        reset_render_state(count);
        give_picture(0, WHITE);
        draw_menu_screen(0, 10);
        uint32_t expected = count >= 2 ? DEFAULT_ARROWS : BAR_OVER_WHITE;
        EXPECT_EQ(canvas_at(9, 210), expected) << count;
        EXPECT_EQ(canvas_at(311, 210), expected) << count;
        EXPECT_EQ(canvas_at(14, 206), expected) << count;
        EXPECT_EQ(canvas_at(306, 206), expected) << count;
    }
}

// The digits share one advance, so the countdown's last pixel column is the same for every
// number, short of column 306; without a countdown the right of the top bar is plain bar.
TEST_F(Screens, CountdownEndsShortOfColumn306WhateverItsDigits)
{
    use_marked_theme();
    give_picture(1, WHITE);
    // The pen is 306 less the width of the text. "Auto start in 0 s" is 306 - 187 = 119 wide, and
    // each further digit adds 9, which gives pens 178 and 169.
    const struct {
        int seconds;
        const char* text;
        int pen;
    } cases[] = {{0, "Auto start in 0 s", 187},
                 {5, "Auto start in 5 s", 187},
                 {10, "Auto start in 10 s", 178},
                 {20, "Auto start in 20 s", 178},
                 {123, "Auto start in 123 s", 169}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        draw_menu_screen(1, c.seconds);
        EXPECT_EQ(count_colour(COUNTDOWN), expect_text(font_13, c.pen, 28, c.text, COUNTDOWN));
        // This search takes in the faint edge pixels that expect_text leaves out, since anything
        // other than plain bar counts. Looking only right of column 160 keeps the screen's title,
        // which stands on the left, out of the result.
        int right = -1;
        for (int y = 0; y < 44; y++)
            for (int x = 0; x < CANVAS_WIDTH; x++)
                if (canvas_at(x, y) != BAR_OVER_WHITE && x > 160)
                    right = std::max(right, x);
        EXPECT_EQ(right, 305) << "the last column the text touches";
    }
    // Drawn after the longest countdown, so leftovers of that text in the bar would be found.
    draw_menu_screen(1, -1);
    for (int y = 0; y < 44; y++)
        for (int x = 160; x < CANVAS_WIDTH; x++)
            ASSERT_EQ(canvas_at(x, y), BAR_OVER_WHITE) << x << "," << y;
}

TEST_F(Screens, StockEntryIsNamedByItsFirmwareLabel)
{
    use_marked_theme();
    give_picture(0, 0x101010);
    draw_menu_screen(0, 10);
    EXPECT_EQ(count_colour(NAME), expect_text(font_16, 52, 215, "AKAI original firmware", NAME));

    // The version text is written before the flag is stored with release order, so a reader that
    // sees the flag through an acquire load also sees the finished text. The other tests that set
    // a version keep the same order.
    snprintf(firmware_version, sizeof firmware_version, "2.10");
    firmware_identified.store(1, std::memory_order_release);
    draw_menu_screen(0, 10);
    // The name with the version is shorter, and centring it on column 160 moves the pen from 52 to
    // 68.
    EXPECT_EQ(count_colour(NAME), expect_text(font_16, 68, 215, "AKAI firmware 2.10", NAME));
}

TEST_F(Screens, SwitchOffQuestionShadesTheMenuWithoutCountdown)
{
    use_marked_theme();
    give_picture(1, WHITE);
    draw_switch_off_question(1, 7);

    // 78 % becomes alpha 198, which leaves 57 of 255: white turns into 57 (0x39), the bar's 69
    // into 69 * 57 / 255 = 15 (0x0F), and the line's 16 into 3 while its 1 falls to 0. Fractions
    // are dropped at each step.
    EXPECT_EQ(canvas_at(0, 100), 0x393939u);  // white under 78 % black
    EXPECT_EQ(canvas_at(0, 40), 0x0F0F0Fu);   // the top bar's 69 under the same shade
    EXPECT_EQ(canvas_at(0, 220), 0x0F0F0Fu);  // and the bottom bar's
    EXPECT_EQ(canvas_at(0, 44), 0x030300u);   // the top bar line 0x101001 shaded
    for (int y = 0; y < 44; y++)
        for (int x = 160; x < CANVAS_WIDTH; x++)
            ASSERT_EQ(canvas_at(x, y), 0x0F0F0Fu) << "no countdown under the shade at " << x << "," << y;
    // A menu text or line still in its own colour would mean it was drawn after the shade.
    for (uint32_t unshaded : {TITLE, NAME, INFO, ARROWS, TOP_LINE, BOTTOM_LINE})
        EXPECT_EQ(count_colour(unshaded), 0) << std::hex << unshaded;

    // The box spans columns 24 to 295 and rows 52 to 187, with a border two pixels thick. Its
    // corners are probed on the border, just inside it and just outside it, so a box one pixel too
    // large or too small fails.
    for (auto [x, y] : {std::pair{24, 52}, {25, 53}, {295, 187}, {294, 186}, {24, 187}, {295, 52}})
        EXPECT_EQ(canvas_at(x, y), POPUP_BORDER) << x << "," << y;
    for (auto [x, y] : {std::pair{26, 54}, {293, 185}, {26, 185}, {293, 54}})
        EXPECT_EQ(canvas_at(x, y), POPUP_BG) << x << "," << y;
    for (auto [x, y] : {std::pair{23, 52}, {296, 187}, {24, 51}, {295, 188}})
        EXPECT_EQ(canvas_at(x, y), 0x393939u) << x << "," << y;
    // The outer box of 272 by 136 less the inner one of 268 by 132 leaves 1616 border pixels, so
    // nothing inside the popup may overdraw the border.
    EXPECT_EQ(count_colour(POPUP_BORDER), 272 * 136 - 268 * 132);

    EXPECT_EQ(count_colour(POPUP_TITLE), expect_text(font_16, 65, 86, "Switch off the MPC?", POPUP_TITLE));
    // Both lines share one colour, so the total must equal the sum of the two.
    EXPECT_EQ(count_colour(POPUP_TEXT),
              expect_text(font_11, 38, 118, "Push ENCODER or press POWER: switch off", POPUP_TEXT) +
                  expect_text(font_11, 64, 136, "Turn ENCODER: back to the menu", POPUP_TEXT));
    EXPECT_EQ(count_colour(POPUP_INFO), expect_text(font_11, 93, 168, "Back to the menu in 7 s", POPUP_INFO));
}

// Rows 0 to 193 must be untouched picture, with neither top bar nor its line. The name stands on
// baseline 223 here, not on the menu's 215, as there is no info line below it.
TEST_F(Screens, StartingScreenHasOnlyTheBottomBar)
{
    use_marked_theme();
    set_title(1, "Wavetable Lab");
    give_picture(1, WHITE);
    draw_starting_screen(1);
    for (int y = 0; y < 194; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            ASSERT_EQ(canvas_at(x, y), WHITE) << x << "," << y;
    EXPECT_EQ(count_colour(BOTTOM_LINE, 194, 195), 2 * 320);
    for (auto [x, y] : {std::pair{0, 196}, {9, 210}, {311, 210}, {160, 236}, {319, 239}})
        EXPECT_EQ(canvas_at(x, y), BAR_OVER_WHITE) << "no arrow or info line at " << x << "," << y;
    EXPECT_EQ(count_colour(NAME), expect_text(font_16, 48, 223, "Starting Wavetable Lab", NAME));
    EXPECT_EQ(count_colour(INFO) + count_colour(ARROWS) + count_colour(TITLE) + count_colour(COUNTDOWN), 0);
}

TEST_F(Screens, SwitchingOffScreen)
{
    use_marked_theme();
    // Entry 1 gets a white picture so that a background drawn from it would show up at the corner
    // probes.
    give_picture(1, WHITE);
    draw_switching_off_screen();
    const int text = expect_text(font_16, 89, 126, "Switching off\xE2\x80\xA6", SWITCHOFF_TEXT);
    EXPECT_EQ(count_colour(SWITCHOFF_TEXT), text);
    EXPECT_EQ(canvas_at(0, 0), SWITCHOFF_BG);
    EXPECT_EQ(canvas_at(319, 239), SWITCHOFF_BG);
    EXPECT_EQ(canvas_at(160, 30), SWITCHOFF_BG);
}

TEST_F(Screens, EntryPictureIsLoadedOnceAndKept)
{
    TempDir dir;
    std::string path = dir.at("gridlaunch.png");
    ASSERT_TRUE(write_png(path, 320, 240, 3, flat_rgb(320, 240, 0x224466)));
    snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", path.c_str());

    // Descriptor 2 is standard error. The capture starts before the first draw, because that draw
    // is the one that loads the picture and could report something.
    FdCapture log(2);
    draw_entry_background(1);
    EXPECT_EQ(canvas_at(160, 120), 0x224466u);
    Picture* first = entry_picture(1);
    ASSERT_NE(first, nullptr);
    // Later draws use the kept picture, even once the file has changed.
    ASSERT_TRUE(write_png(path, 320, 240, 3, flat_rgb(320, 240, 0x998877)));
    // Clearing the canvas makes sure the final pixel check sees a fresh draw and not what the
    // first one left behind. The probe at row 120 lies between the bars, so the picture is bare
    // there on the starting screen too.
    canvas.fill(0);
    draw_entry_background(1);
    draw_menu_screen(1, 3);
    draw_starting_screen(1);
    // The same pointer after three more draws shows that the picture was neither replaced nor
    // loaded anew.
    EXPECT_EQ(entry_picture(1), first);
    EXPECT_EQ(canvas_at(160, 120), 0x224466u);
    EXPECT_EQ(log.text(), "");
}

TEST_F(Screens, UnusablePictureIsReportedOnceAndShowsTheTemplate)
{
    TempDir dir;
    // For a file that exists but cannot be decoded, the decoder's reason is logged first and the
    // general line follows. The missing file has only the general line. The raw case needs 320 *
    // 240 * 4 = 307200 bytes and has 9.
    const struct {
        const char* name;
        std::string bytes;
        bool decoder_speaks;
        const char* reason;
    } cases[] = {
        {"gridlaunch.png", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", true, "unknown image type"},
        {"gridlaunch.raw", "too short", true, "a raw frame of 9 bytes, 307200 needed (320x240, 4 bytes a pixel)"},
        {"huge.png", huge_idat_png(), true, "Read Error"},
        {"missing.jpg", "", false, ""},
    };
    // Each case starts from a fresh state, since the failure of the one before would otherwise
    // count as already reported for entry 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_render_state(2);
        use_marked_theme();
        set_title(1, "Sketch Pad");
        std::string path = dir.at(c.name);
        // The case without bytes writes no file, which is what makes its path a missing one.
        if (c.bytes.size())
            write_bytes(path, c.bytes);
        snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", path.c_str());

        FdCapture log(2);
        // Four draws through three different screens must yield one report, so the failed load has
        // to be remembered with the entry and not by the screen that met it.
        draw_entry_background(1);
        draw_menu_screen(1, 5);
        draw_starting_screen(1);
        draw_entry_background(1);
        std::string expected_log = "gridlaunch-ui: image not usable: " + path + "\n";
        if (c.decoder_speaks)
            expected_log = "gridlaunch-ui: cannot decode " + path + ": " + c.reason + "\n" + expected_log;
        EXPECT_EQ(log.text(), expected_log);
        EXPECT_EQ(entry_picture(1), nullptr);

        // The last draw was the background alone: the template with the title.
        EXPECT_EQ(canvas_at(0, 0), TEMPLATE_BG);
        EXPECT_EQ(count_colour(TEMPLATE_TEXT), expect_text(font_26, 71, 124, "Sketch Pad", TEMPLATE_TEXT));
    }
}

// Counts the heap blocks handed out while armed; the sanitizers' allocator reports each one.
// Without a sanitizer runtime the hook cannot be installed and the test that needs it skips.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
// The hook stays installed after the test, so this flag limits the count to the stretch in which
// it is set.
bool counting_heap;
int heap_blocks;
// Runs inside the allocator on each allocation, so it must not allocate itself.
void count_block(const volatile void*, size_t)
{
    if (counting_heap)
        heap_blocks++;
}
void ignore_free(const volatile void*) {}

TEST_F(Screens, RedrawsTakeNothingFromTheHeap)
{
    // The declaration is weak, so its address is null when no sanitizer runtime is linked and has
    // to be tested before the call. The static makes the installation happen once even if the test
    // is repeated in one process. A result of 0 means the hooks were not accepted.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                               __sanitizer_install_malloc_and_free_hooks(count_block, ignore_free) != 0;
    if (!hooked)
        GTEST_SKIP() << "no allocator hooks without a sanitizer runtime";
    TempDir dir;
    const std::string path = dir.at("gridlaunch.png");
    ASSERT_TRUE(write_png(path, 160, 120, 3, flat_rgb(160, 120, 0x224466)));
    reset_render_state(3);
    snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", path.c_str());
    // Together the entries cover the costlier paths: a firmware label with a version, a picture
    // from a file, and a title long enough to need two template lines.
    set_title(2, "Tracker Sessions Deluxe Edition");
    snprintf(firmware_version, sizeof firmware_version, "2.10");
    firmware_identified.store(1, std::memory_order_release);
    // The first draw of each entry may load its picture; nothing after it may allocate.
    for (int entry = 0; entry < 3; entry++)
        draw_menu_screen(entry, 10);
    ASSERT_NE(entry_picture(1), nullptr);

    heap_blocks = 0;
    counting_heap = true;
    for (int round = 0; round < 3; round++)
        for (int entry = 0; entry < 3; entry++) {
            // The countdown runs 9, 8, 7 over the rounds, so its text has to be formatted anew and
            // cannot simply be the one from the round before.
            draw_menu_screen(entry, 9 - round);
            draw_switch_off_question(entry, 5);
            draw_starting_screen(entry);
            draw_template_screen(entry);
            draw_switching_off_screen();
        }
    // Counting stops before the check, because the test framework may allocate while it evaluates
    // or reports.
    counting_heap = false;
    EXPECT_EQ(heap_blocks, 0);
}

TEST_F(Screens, EntryWithoutPicturePathNeverLoads)
{
    set_title(1, "Bare");
    FdCapture log(2);
    // The peak has to be cleared right before the draw; otherwise an earlier decode would still
    // show in it and the zero below would prove nothing.
    reset_decoder_peak();
    draw_entry_background(1);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(entry_picture(1), nullptr);
    EXPECT_EQ(decoder_peak_bytes(), 0u);
    EXPECT_EQ(canvas_at(0, 0), 0x000000u);
    EXPECT_GT(count_colour(0xFF0000), 0) << "the title in the default template red";
}

// A title and the layout planned for it. An empty line2 means one line, and baseline2 is then not
// compared.
struct SplitCase {
    const char* title;
    const char* line1;
    const char* line2;
    const FontDescriptor* font;
    int baseline1, baseline2, anchor;
};

TEST_F(Screens, TemplateTextSplitsAtTheSpaceNearestTheMiddle)
{
    // With no fonts the widths would be zero and each title would seem to fit, so the test stops
    // here.
    ASSERT_GT(text_width(font_26, "M"), 0) << "fonts missing";
    // The space at the split belongs to neither line: "MMMMM MMMM MMMMM" is cut at byte 10 into 10
    // and 5 bytes. In the last title the spaces are at 7, 16 and 23 of 31 bytes, and 16 is nearest
    // the middle. A space at byte 0 gives no split, as the first line would be empty.
    const SplitCase cases[] = {
        // Fits the large font: one line.
        {"Sketch Pad", "Sketch Pad", "", &font_26, 124, 0, 114},
        // 16 bytes, spaces at 5 and 10: 10 is 2 from the middle (8), 5 is 3 away.
        {"MMMMM MMMM MMMMM", "MMMMM MMMM", "MMMMM", &font_26, 110, 143, 130},
        // Spaces at 6 and 10, both 2 away: the earlier wins.
        {"MMMMMM MMM MMMMM", "MMMMMM", "MMM MMMMM", &font_26, 110, 143, 130},
        // No space at all: one smaller line.
        {"Supercalifragilisticexpialidocious", "Supercalifragilisticexpialidocious", "", &font_16, 120, 0, 114},
        // The only space at byte 0.
        {" MMMMMMMMMMMMMMMMMMMM", " MMMMMMMMMMMMMMMMMMMM", "", &font_16, 120, 0, 114},
        // Halves still too wide for the large font: both lines in the smaller one.
        {"Mmmmmmmmmmmmmmm Mmmmmmmmmmmmmmm", "Mmmmmmmmmmmmmmm", "Mmmmmmmmmmmmmmm", &font_16, 110, 131, 124},
        // Other spaces stay where they are.
        {"Tracker Sessions Deluxe Edition", "Tracker Sessions", "Deluxe Edition", &font_26, 110, 143, 130},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Checks the case itself against the real font before the layout: baseline 124 stands for
        // a title that fits on one large line of at most 288 pixels. If a changed font made a
        // title narrower or wider, this stops the case instead of blaming the planner.
        bool fits = text_width(font_26, c.title) <= 288;
        ASSERT_EQ(fits, c.baseline1 == 124) << "width " << text_width(font_26, c.title);
        if (c.line2[0] != '\0') {
            // The large font is kept for two lines only if both halves fit; one half that is too
            // wide puts both into the smaller font.
            bool halves_fit = text_width(font_26, c.line1) <= 288 && text_width(font_26, c.line2) <= 288;
            ASSERT_EQ(halves_fit, c.font == &font_26);
        }
        TemplateLayout layout;
        plan_template_text(c.title, layout);
        EXPECT_STREQ(layout.line1, c.line1);
        EXPECT_STREQ(layout.line2, c.line2);
        // Compares addresses, so the layout must point at the shared font object and not at a
        // copy.
        EXPECT_EQ(layout.font, c.font);
        EXPECT_EQ(layout.baseline1, c.baseline1);
        if (c.line2[0] != '\0') {
            EXPECT_EQ(layout.baseline2, c.baseline2);
        }
        EXPECT_EQ(layout.anchor, c.anchor);
    }
}

// Left empty in a table, all members are zero, so a null text marks a line that must not appear.
struct TemplateLine {
    const FontDescriptor* font;
    int pen;
    int baseline;
    const char* text;  // nullptr: no such line
};

TEST_F(Screens, TemplateScreenDrawsItsLayout)
{
    // The long single word shows a division of work: plan_template_text keeps it whole, and only
    // drawing shortens it with an ellipsis. The stock entry draws two fixed texts in place of its
    // title, the version being added to the lower one if there is any. Once stock_title_given is
    // set it is treated like any other entry and has no subtext.
    const struct {
        bool stock;
        bool title_given;
        const char* title;
        const char* version;
        TemplateLine lines[2];
        TemplateLine subtext;
    } cases[] = {
        {false, false, "Sketch Pad", "", {{&font_26, 71, 124, "Sketch Pad"}, {}}, {}},
        {false,
         false,
         "Tracker Sessions Deluxe Edition",
         "",
         {{&font_26, 25, 110, "Tracker Sessions"}, {&font_26, 45, 143, "Deluxe Edition"}},
         {}},
        {false,
         false,
         "Mmmmmmmmmmmmmmm Mmmmmmmmmmmmmmm",
         "",
         {{&font_16, 26, 110, "Mmmmmmmmmmmmmmm"}, {&font_16, 26, 131, "Mmmmmmmmmmmmmmm"}},
         {}},
        {false,
         false,
         "Supercalifragilisticexpialidocious",
         "",
         {{&font_16, 18, 120, "Supercalifragilisticexpialido\xE2\x80\xA6"}, {}},
         {}},
        {true,
         false,
         "AKAI original firmware",
         "",
         {{&font_26, 122, 124, "AKAI"}, {}},
         {&font_11, 111, 158, "Original firmware"}},
        {true,
         false,
         "AKAI original firmware",
         "2.10",
         {{&font_26, 122, 124, "AKAI"}, {}},
         {&font_11, 96, 158, "Original firmware 2.10"}},
        {true, true, "My MPC", "2.10", {{&font_26, 97, 124, "My MPC"}, {}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reset_render_state(2);
        use_marked_theme();
        int entry = c.stock ? 0 : 1;
        set_title(entry, c.title);
        stock_title_given = c.title_given;
        snprintf(firmware_version, sizeof firmware_version, "%s", c.version);
        // Set for an empty version as well: identified without a version must still give the plain
        // "Original firmware".
        firmware_identified.store(1, std::memory_order_release);

        draw_template_screen(entry);
        EXPECT_EQ(canvas_at(0, 0), TEMPLATE_BG);
        EXPECT_EQ(canvas_at(319, 239), TEMPLATE_BG);
        int text = 0;
        for (const TemplateLine& line : c.lines)
            if (line.text)
                text += expect_text(*line.font, line.pen, line.baseline, line.text, TEMPLATE_TEXT);
        // The total covers both title lines, so a line that the case does not list would raise the
        // count and fail.
        EXPECT_EQ(count_colour(TEMPLATE_TEXT), text);
        if (c.subtext.text)
            EXPECT_EQ(count_colour(TEMPLATE_SUBTEXT), expect_text(*c.subtext.font, c.subtext.pen, c.subtext.baseline,
                                                                  c.subtext.text, TEMPLATE_SUBTEXT));
        else
            EXPECT_EQ(count_colour(TEMPLATE_SUBTEXT), 0);
    }
}

TEST_F(Screens, StockTemplateWaitsForTheIdentification)
{
    use_marked_theme();
    // The version is already in the buffer while the flag is still 0, so this shows that the flag,
    // and not the text, decides whether it is drawn.
    snprintf(firmware_version, sizeof firmware_version, "2.10");
    firmware_identified.store(0, std::memory_order_release);
    draw_template_screen(0);
    EXPECT_EQ(count_colour(TEMPLATE_TEXT), expect_text(font_26, 122, 124, "AKAI", TEMPLATE_TEXT));
    EXPECT_EQ(count_colour(TEMPLATE_SUBTEXT), expect_text(font_11, 111, 158, "Original firmware", TEMPLATE_SUBTEXT));

    // No other state changes between the two draws, so the next draw has to read the flag again
    // and not keep an earlier subtext. The longer line is centred anew, which moves its pen from
    // 111 to 96.
    firmware_identified.store(1, std::memory_order_release);
    draw_template_screen(0);
    EXPECT_EQ(count_colour(TEMPLATE_SUBTEXT),
              expect_text(font_11, 96, 158, "Original firmware 2.10", TEMPLATE_SUBTEXT));
}

}  // namespace
