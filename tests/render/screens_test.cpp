#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "frame/theme.h"
#include "render/canvas.h"
#include "render/draw.h"
#include "render/picture.h"
#include "render/screens.h"
#include "render/text.h"
#include "hostile_png.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BAR_OVER_WHITE = 0x454545;  // black at alpha 186: 255 * 69 / 255

class Screens : public ::testing::Test {
protected:
    void SetUp() override { reset_render_state(2); }
    void TearDown() override { reset_render_state(0); }

    // Gives entry its picture as if it had been loaded already.
    static void give_picture(int entry, uint32_t colour)
    {
        catalogue.entries[entry].picture = make_picture(colour);
        catalogue.entries[entry].picture_tried = 1;
    }
    static void set_title(int entry, const char* title)
    {
        snprintf(catalogue.entries[entry].title, sizeof catalogue.entries[entry].title, "%s", title);
    }
};

void expect_canvas_eq(const Canvas& expected, const char* what)
{
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            ASSERT_EQ(canvas_at(x, y), expected[static_cast<size_t>(y * CANVAS_WIDTH + x)])
                << what << " differs at " << x << "," << y;
}

// The menu screen assembled step by step from the primitives, as an independent reference.
Canvas compose_menu(const Picture& picture, int countdown, const char* name, const char* info, bool arrows)
{
    blit_picture(picture);
    fill_rect(0, 0, 320, 46, theme.TOP_BAR_BG, opacity_to_alpha(theme.TOP_BAR_OPACITY));
    fill_rows(44, 2, theme.TOP_BAR_LINE);
    draw_text(font_16, 14, 28, "GridLaunch", theme.TOP_BAR_TITLE);
    if (countdown >= 0) {
        char text[64];
        snprintf(text, sizeof text, "Auto start in %d s", countdown);
        draw_text(font_13, 306 - text_width(font_13, text), 28, text, theme.TOP_BAR_COUNTDOWN);
    }
    fill_rect(0, 194, 320, 46, theme.BOTTOM_BAR_BG, opacity_to_alpha(theme.BOTTOM_BAR_OPACITY));
    fill_rows(194, 2, theme.BOTTOM_BAR_LINE);
    draw_text_centred(font_16, 215, name, 256, theme.BOTTOM_BAR_NAME);
    draw_text_centred(font_11, 232, info, 304, theme.BOTTOM_BAR_INFO);
    if (arrows) {
        draw_arrow(-1, theme.BOTTOM_BAR_ARROWS, 14.5);
        draw_arrow(1, theme.BOTTOM_BAR_ARROWS, 306.5);
    }
    return canvas;
}

TEST_F(Screens, MenuBarsBlendOverThePicture)
{
    give_picture(1, WHITE);
    draw_menu_screen(1, 10);
    for (int x = 0; x < CANVAS_WIDTH; x++) {
        for (int y : {0, 5, 10, 34, 43, 196, 197, 198})
            ASSERT_EQ(canvas_at(x, y), BAR_OVER_WHITE) << x << "," << y;
        for (int y : {44, 45})
            ASSERT_EQ(canvas_at(x, y), theme.TOP_BAR_LINE) << x << "," << y;
        for (int y : {194, 195})
            ASSERT_EQ(canvas_at(x, y), theme.BOTTOM_BAR_LINE) << x << "," << y;
        for (int y = 46; y < 194; y++)
            ASSERT_EQ(canvas_at(x, y), WHITE) << x << "," << y;
    }
    for (int y = 196; y < 240; y++)
        for (int x : {0, 5, 314, 319})
            ASSERT_EQ(canvas_at(x, y), BAR_OVER_WHITE) << x << "," << y;

    theme.TOP_BAR_OPACITY = 50;
    theme.BOTTOM_BAR_OPACITY = 0;
    draw_menu_screen(1, 10);
    EXPECT_EQ(canvas_at(100, 40), 0x808080u);
    EXPECT_EQ(canvas_at(100, 197), WHITE);
    EXPECT_EQ(canvas_at(100, 195), theme.BOTTOM_BAR_LINE);
}

TEST_F(Screens, MenuScreenIsTheStepsInOrder)
{
    const struct {
        int count, entry, countdown;
        const char* title;
        const char* name;
        const char* info;
    } cases[] = {
        {2, 1, 10, "Drum Box", "Drum Box", "2 / 2   \xC2\xB7   turn to browse   \xC2\xB7   push to start"},
        {7, 3, 0, "Tracker", "Tracker", "4 / 7   \xC2\xB7   turn to browse   \xC2\xB7   push to start"},
        {7, 2, -1, "caf\xC3\xA9", "caf\xC3\xA9", "3 / 7   \xC2\xB7   turn to browse   \xC2\xB7   push to start"},
        {1, 0, 3, "", "AKAI original firmware", "1 / 1   \xC2\xB7   turn to browse   \xC2\xB7   push to start"},
        {3, 0, 7, "", "AKAI original firmware", "1 / 3   \xC2\xB7   turn to browse   \xC2\xB7   push to start"},
        {3, 1, 99, "A title so long that the bottom bar cannot hold it in one line", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_render_state(c.count);
        if (c.entry > 0)
            set_title(c.entry, c.title);
        give_picture(c.entry, 0x3060A0);
        draw_menu_screen(c.entry, c.countdown);
        Canvas drawn = canvas;
        const BootEntry& e = catalogue.entries[c.entry];
        char info[160];
        snprintf(info, sizeof info, "%d / %d   \xC2\xB7   turn to browse   \xC2\xB7   push to start", c.entry + 1, c.count);
        if (c.info[0] != '\0') {
            EXPECT_STREQ(info, c.info);
        }
        Canvas expected = compose_menu(*e.picture, c.countdown, c.name[0] ? c.name : c.title, info, c.count >= 2);
        canvas = drawn;
        expect_canvas_eq(expected, "menu screen");
    }
}

TEST_F(Screens, ArrowsOnlyWithTwoOrMoreEntries)
{
    for (int count : {1, 2, 5}) {
        reset_render_state(count);
        give_picture(0, WHITE);
        draw_menu_screen(0, 10);
        uint32_t expected = count >= 2 ? theme.BOTTOM_BAR_ARROWS : BAR_OVER_WHITE;
        EXPECT_EQ(canvas_at(9, 210), expected) << count;
        EXPECT_EQ(canvas_at(311, 210), expected) << count;
        EXPECT_EQ(canvas_at(14, 206), expected) << count;
        EXPECT_EQ(canvas_at(306, 206), expected) << count;
    }
}

// Columns right of the first pixel that differs between two canvases, over rows 0-43.
int rightmost_change(const Canvas& a, const Canvas& b)
{
    int right = -1;
    for (int y = 0; y < 44; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            if (a[static_cast<size_t>(y * CANVAS_WIDTH + x)] != b[static_cast<size_t>(y * CANVAS_WIDTH + x)])
                right = std::max(right, x);
    return right;
}

TEST_F(Screens, CountdownEndsAtColumn306WhateverItsDigits)
{
    ASSERT_GT(text_width(font_13, "Auto start in 10 s"), 0) << "fonts missing";
    give_picture(1, WHITE);
    draw_menu_screen(1, -1);
    Canvas none = canvas;
    int tail = 306 - text_width(font_13, " s");
    Canvas first{};
    for (int seconds : {0, 5, 10, 20, 123}) {
        SCOPED_TRACE(seconds);
        draw_menu_screen(1, seconds);
        int right = rightmost_change(none, canvas);
        EXPECT_GE(right, 300);
        EXPECT_LE(right, 305);
        if (seconds == 0) {
            first = canvas;
            continue;
        }
        // The " s" at the end sits on the same columns every time.
        for (int y = 0; y < 44; y++)
            for (int x = tail; x < CANVAS_WIDTH; x++)
                ASSERT_EQ(canvas_at(x, y), first[static_cast<size_t>(y * CANVAS_WIDTH + x)]) << x << "," << y;
    }
    // Without a countdown the right half of the top bar is plain bar.
    for (int y = 0; y < 44; y++)
        for (int x = 160; x < CANVAS_WIDTH; x++)
            ASSERT_EQ(none[static_cast<size_t>(y * CANVAS_WIDTH + x)], BAR_OVER_WHITE) << x << "," << y;
}

TEST_F(Screens, StockEntryIsNamedByItsFirmwareLabel)
{
    give_picture(0, 0x101010);
    draw_menu_screen(0, 10);
    Canvas unknown = canvas;
    Canvas expected = compose_menu(*catalogue.entries[0].picture, 10, "AKAI original firmware",
                                   "1 / 2   \xC2\xB7   turn to browse   \xC2\xB7   push to start", true);
    canvas = unknown;
    expect_canvas_eq(expected, "unidentified stock entry");

    snprintf(firmware_version, sizeof firmware_version, "2.10");
    firmware_identified.store(1, std::memory_order_release);
    draw_menu_screen(0, 10);
    Canvas known = canvas;
    expected = compose_menu(*catalogue.entries[0].picture, 10, "AKAI firmware 2.10",
                            "1 / 2   \xC2\xB7   turn to browse   \xC2\xB7   push to start", true);
    canvas = known;
    expect_canvas_eq(expected, "identified stock entry");
}

TEST_F(Screens, SwitchOffQuestionShadesTheMenuWithoutCountdown)
{
    give_picture(1, WHITE);
    draw_switch_off_question(1, 7);
    Canvas drawn = canvas;

    draw_menu_screen(1, -1);
    fill_rect(0, 0, 320, 240, theme.POPUP_SHADE, opacity_to_alpha(theme.POPUP_SHADE_OPACITY));
    fill_rect(24, 52, 272, 136, theme.POPUP_BORDER, 255);
    fill_rect(26, 54, 268, 132, theme.POPUP_BG, 255);
    draw_text_centred(font_16, 86, "Switch off the MPC?", 256, theme.POPUP_TITLE);
    draw_text_centred(font_11, 118, "Push ENCODER or press POWER: switch off", 260, theme.POPUP_TEXT);
    draw_text_centred(font_11, 136, "Turn ENCODER: back to the menu", 260, theme.POPUP_TEXT);
    draw_text_centred(font_11, 168, "Back to the menu in 7 s", 260, theme.POPUP_INFO);
    Canvas expected = canvas;
    canvas = drawn;
    expect_canvas_eq(expected, "switch-off question");

    EXPECT_EQ(canvas_at(0, 100), 0x393939u);  // white under 78 % black
    EXPECT_EQ(canvas_at(0, 40), 0x0F0F0Fu);   // the top bar's 69 under the same shade
    for (auto [x, y] : {std::pair{24, 52}, {25, 53}, {295, 187}, {294, 186}, {24, 187}, {295, 52}})
        EXPECT_EQ(canvas_at(x, y), theme.POPUP_BORDER) << x << "," << y;
    for (auto [x, y] : {std::pair{26, 54}, {293, 185}, {26, 185}, {293, 54}})
        EXPECT_EQ(canvas_at(x, y), theme.POPUP_BG) << x << "," << y;
    for (auto [x, y] : {std::pair{23, 52}, {296, 187}, {24, 51}, {295, 188}})
        EXPECT_EQ(canvas_at(x, y), 0x393939u) << x << "," << y;
}

TEST_F(Screens, StartingScreenHasOnlyTheBottomBar)
{
    set_title(1, "Wavetable Lab");
    give_picture(1, WHITE);
    draw_starting_screen(1);
    Canvas drawn = canvas;
    for (int y = 0; y < 194; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            ASSERT_EQ(canvas_at(x, y), WHITE) << x << "," << y;

    blit_picture(*catalogue.entries[1].picture);
    fill_rect(0, 194, 320, 46, theme.BOTTOM_BAR_BG, opacity_to_alpha(theme.BOTTOM_BAR_OPACITY));
    fill_rows(194, 2, theme.BOTTOM_BAR_LINE);
    draw_text_centred(font_16, 223, "Starting Wavetable Lab", 296, theme.BOTTOM_BAR_NAME);
    Canvas expected = canvas;
    canvas = drawn;
    expect_canvas_eq(expected, "starting screen");
}

TEST_F(Screens, SwitchingOffScreen)
{
    theme.SWITCHOFF_BG = 0x102030;
    draw_switching_off_screen();
    Canvas drawn = canvas;
    fill_canvas(0x102030);
    draw_text_centred(font_16, 126, "Switching off\xE2\x80\xA6", 296, theme.SWITCHOFF_TEXT);
    Canvas expected = canvas;
    canvas = drawn;
    expect_canvas_eq(expected, "switching-off screen");
    EXPECT_EQ(canvas_at(0, 0), 0x102030u);
}

TEST_F(Screens, EntryPictureIsLoadedOnceAndKept)
{
    TempDir dir;
    std::string path = dir.at("gridlaunch.png");
    ASSERT_TRUE(write_png(path, 320, 240, 3, flat_rgb(320, 240, 0x224466)));
    snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", path.c_str());

    LogCatcher log;
    draw_entry_background(1);
    EXPECT_EQ(canvas_at(160, 120), 0x224466u);
    ASSERT_NE(catalogue.entries[1].picture, nullptr);
    Picture* first = catalogue.entries[1].picture;
    // Later draws use the kept picture, even once the file has changed.
    ASSERT_TRUE(write_png(path, 320, 240, 3, flat_rgb(320, 240, 0x998877)));
    canvas.fill(0);
    draw_entry_background(1);
    draw_menu_screen(1, 3);
    draw_starting_screen(1);
    EXPECT_EQ(catalogue.entries[1].picture, first);
    EXPECT_EQ(canvas_at(160, 120), 0x224466u);
    EXPECT_EQ(log.text(), "");
}

TEST_F(Screens, UnusablePictureIsReportedOnceAndShowsTheTemplate)
{
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        bool decoder_speaks;
        const char* reason;
    } cases[] = {
        {"gridlaunch.png", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", true, "unknown image type"},
        {"gridlaunch.raw", "too short", false, ""},
        {"huge.png", huge_idat_png(), true, "Read Error"},
        {"missing.jpg", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_render_state(2);
        set_title(1, "Sketch Pad");
        std::string path = dir.at(c.name);
        if (c.bytes.size())
            write_bytes(path, c.bytes);
        snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", path.c_str());

        LogCatcher log;
        draw_entry_background(1);
        draw_menu_screen(1, 5);
        draw_starting_screen(1);
        draw_entry_background(1);
        Canvas drawn = canvas;
        std::string expected_log = "gridlaunch-ui: image not usable: " + path + "\n";
        if (c.decoder_speaks)
            expected_log = "gridlaunch-ui: cannot decode " + path + ": " + c.reason + "\n" + expected_log;
        EXPECT_EQ(log.text(), expected_log);
        EXPECT_EQ(catalogue.entries[1].picture, nullptr);
        EXPECT_EQ(catalogue.entries[1].picture_tried, 1);

        draw_template_screen(1);
        Canvas expected = canvas;
        canvas = drawn;
        expect_canvas_eq(expected, "template background");
    }
}

// Counts the heap blocks handed out while armed; the sanitizers' allocator reports each one.
// Without a sanitizer runtime the hook cannot be installed and the test that needs it skips.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
bool counting_heap;
int heap_blocks;
void count_block(const volatile void*, size_t)
{
    if (counting_heap)
        heap_blocks++;
}
void ignore_free(const volatile void*) {}

TEST_F(Screens, RedrawsTakeNothingFromTheHeap)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                               __sanitizer_install_malloc_and_free_hooks(count_block, ignore_free) != 0;
    if (!hooked)
        GTEST_SKIP() << "no allocator hooks without a sanitizer runtime";
    TempDir dir;
    const std::string path = dir.at("gridlaunch.png");
    ASSERT_TRUE(write_png(path, 160, 120, 3, flat_rgb(160, 120, 0x224466)));
    reset_render_state(3);
    snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", path.c_str());
    set_title(2, "Tracker Sessions Deluxe Edition");
    snprintf(firmware_version, sizeof firmware_version, "2.10");
    firmware_identified.store(1, std::memory_order_release);
    // The first draw of each entry may load its picture; nothing after it may allocate.
    for (int entry = 0; entry < 3; entry++)
        draw_menu_screen(entry, 10);
    ASSERT_NE(catalogue.entries[1].picture, nullptr);

    heap_blocks = 0;
    counting_heap = true;
    for (int round = 0; round < 3; round++)
        for (int entry = 0; entry < 3; entry++) {
            draw_menu_screen(entry, 9 - round);
            draw_switch_off_question(entry, 5);
            draw_starting_screen(entry);
            draw_template_screen(entry);
            draw_switching_off_screen();
        }
    counting_heap = false;
    EXPECT_EQ(heap_blocks, 0);
}

TEST_F(Screens, EntryWithoutPicturePathNeverLoads)
{
    set_title(1, "Bare");
    LogCatcher log;
    reset_decoder_peak();
    draw_entry_background(1);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(catalogue.entries[1].picture_tried, 1);
    EXPECT_EQ(decoder_peak_bytes(), 0u);
    EXPECT_EQ(canvas_at(0, 0), theme.TEMPLATE_BG);
}

struct SplitCase {
    const char* title;
    const char* line1;
    const char* line2;
    const FontDescriptor* font;
    int baseline1, baseline2, anchor;
};

TEST_F(Screens, TemplateTextSplitsAtTheSpaceNearestTheMiddle)
{
    ASSERT_GT(text_width(font_26, "M"), 0) << "fonts missing";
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
        bool fits = text_width(font_26, c.title) <= 288;
        ASSERT_EQ(fits, c.baseline1 == 124) << "width " << text_width(font_26, c.title);
        if (c.line2[0] != '\0') {
            bool halves_fit = text_width(font_26, c.line1) <= 288 && text_width(font_26, c.line2) <= 288;
            ASSERT_EQ(halves_fit, c.font == &font_26);
        }
        TemplateLayout layout;
        plan_template_text(c.title, layout);
        EXPECT_STREQ(layout.line1, c.line1);
        EXPECT_STREQ(layout.line2, c.line2);
        EXPECT_EQ(layout.font, c.font);
        EXPECT_EQ(layout.baseline1, c.baseline1);
        if (c.line2[0] != '\0') {
            EXPECT_EQ(layout.baseline2, c.baseline2);
        }
        EXPECT_EQ(layout.anchor, c.anchor);
    }
}

struct TemplateLine {
    const FontDescriptor* font;
    int baseline;
    const char* text;  // nullptr: no such line
};

TEST_F(Screens, TemplateScreenDrawsItsLayout)
{
    const struct {
        bool stock;
        bool title_given;
        const char* title;
        const char* version;
        TemplateLine lines[2];
        const char* subtext;  // at baseline 158 (anchor 114 + 44) when not empty
    } cases[] = {
        {false, false, "Sketch Pad", "", {{&font_26, 124, "Sketch Pad"}, {}}, ""},
        {false, false, "Tracker Sessions Deluxe Edition", "",
         {{&font_26, 110, "Tracker Sessions"}, {&font_26, 143, "Deluxe Edition"}}, ""},
        {false, false, "Mmmmmmmmmmmmmmm Mmmmmmmmmmmmmmm", "",
         {{&font_16, 110, "Mmmmmmmmmmmmmmm"}, {&font_16, 131, "Mmmmmmmmmmmmmmm"}}, ""},
        {false, false, "Supercalifragilisticexpialidocious", "",
         {{&font_16, 120, "Supercalifragilisticexpialidocious"}, {}}, ""},
        {true, false, "AKAI original firmware", "", {{&font_26, 124, "AKAI"}, {}}, "Original firmware"},
        {true, false, "AKAI original firmware", "2.10", {{&font_26, 124, "AKAI"}, {}}, "Original firmware 2.10"},
        {true, true, "My MPC", "2.10", {{&font_26, 124, "My MPC"}, {}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reset_render_state(2);
        theme.TEMPLATE_BG = 0x050607;
        theme.TEMPLATE_TEXT = 0xF0E0D0;
        theme.TEMPLATE_SUBTEXT = 0x607080;
        int entry = c.stock ? 0 : 1;
        set_title(entry, c.title);
        stock_title_given = c.title_given;
        snprintf(firmware_version, sizeof firmware_version, "%s", c.version);
        firmware_identified.store(1, std::memory_order_release);

        draw_template_screen(entry);
        Canvas drawn = canvas;

        fill_canvas(0x050607);
        for (const TemplateLine& line : c.lines)
            if (line.text)
                draw_text_centred(*line.font, line.baseline, line.text, 288, 0xF0E0D0);
        if (c.subtext[0] != '\0')
            draw_text_centred(font_11, 158, c.subtext, 288, 0x607080);
        Canvas expected = canvas;
        canvas = drawn;
        expect_canvas_eq(expected, "template screen");
    }
}

TEST_F(Screens, StockTemplateWaitsForTheIdentification)
{
    snprintf(firmware_version, sizeof firmware_version, "2.10");
    firmware_identified.store(0, std::memory_order_release);
    draw_template_screen(0);
    Canvas before = canvas;
    fill_canvas(theme.TEMPLATE_BG);
    draw_text_centred(font_26, 124, "AKAI", 288, theme.TEMPLATE_TEXT);
    draw_text_centred(font_11, 158, "Original firmware", 288, theme.TEMPLATE_SUBTEXT);
    Canvas expected = canvas;
    canvas = before;
    expect_canvas_eq(expected, "stock template before identification");

    firmware_identified.store(1, std::memory_order_release);
    draw_template_screen(0);
    EXPECT_NE(canvas, before);
}

}  // namespace
