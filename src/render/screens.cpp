/*
 * Paints whole screens into the canvas from back to front: a background, then translucent bars,
 * then text, so later calls cover earlier ones and their order matters. The menu, the question and
 * the starting screen share one background step, which takes the entry's picture or falls back to
 * a laid-out text template. The question is painted over a finished menu. Nothing is remembered
 * between draws, so a picture that arrives later shows at the next draw.
 */
#include "render/screens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "render/draw.h"
#include "render/picture.h"
#include "render/picture_loader.h"
#include "render/text.h"
#include "render/theme.h"

namespace {

constexpr int TEMPLATE_MAX_WIDTH = 288;
constexpr int BAR_HEIGHT = 46;
// 194 + 46 = 240, the canvas height, so the bar ends on the last row; change it together with
// BAR_HEIGHT.
constexpr int BOTTOM_BAR_TOP = 194;

const char* displayed_name(int entry)
{
    const BootEntry& e = catalogue.entries[entry];
    return strcmp(e.id, "stock") == 0 ? stock_firmware_label() : e.title;
}

void draw_bottom_bar()
{
    fill_rect(0, BOTTOM_BAR_TOP, 320, BAR_HEIGHT, theme.BOTTOM_BAR_BG, opacity_to_alpha(theme.BOTTOM_BAR_OPACITY));
    fill_rows(BOTTOM_BAR_TOP, 2, theme.BOTTOM_BAR_LINE);
}

}  // namespace

void plan_template_text(const char* main_text, TemplateLayout& out)
{
    // Text beyond 159 bytes is cut here, and all measuring below works on this copy.
    snprintf(out.line1, sizeof out.line1, "%s", main_text);
    out.line2[0] = '\0';
    out.font = &font_26;
    out.baseline1 = 124;
    out.baseline2 = 0;
    out.anchor = 114;
    if (text_width(font_26, out.line1) <= TEMPLATE_MAX_WIDTH)
        return;

    // Finds the space closest to the middle byte. The strict comparison keeps the earlier of two
    // equals: in 20 bytes with spaces at 8 and 12, both are 2 from 10 and 8 wins.
    int len = static_cast<int>(strlen(out.line1));
    int half = len / 2;
    int split = -1;
    for (int i = 0; i < len; i++)
        if (out.line1[i] == ' ' && (split < 0 || abs(i - half) < abs(split - half)))
            split = i;
    // -1 means no space; 0 is a leading space, which would leave the first line empty. Either way
    // the text stays on one line in the smaller font.
    if (split <= 0) {
        out.font = &font_16;
        out.baseline1 = 120;
        return;
    }
    // The tail has to be copied before the terminator overwrites the space, which then belongs to
    // neither line.
    snprintf(out.line2, sizeof out.line2, "%s", out.line1 + split + 1);
    out.line1[split] = '\0';
    // Both lines share one font, so a single line too wide for the large one makes both small.
    bool large = text_width(font_26, out.line1) <= TEMPLATE_MAX_WIDTH &&
                 text_width(font_26, out.line2) <= TEMPLATE_MAX_WIDTH;
    out.font = large ? &font_26 : &font_16;
    out.baseline1 = 110;
    out.baseline2 = 110 + out.font->line_height;
    // Moves the subtext down by half a line: with a line height of 30, the second baseline is 140
    // and the anchor 129.
    out.anchor = 114 + out.font->line_height / 2;
}

void draw_template_screen(int entry)
{
    fill_canvas(theme.TEMPLATE_BG);
    const BootEntry& e = catalogue.entries[entry];
    const char* main_text = e.title;
    char subtext[160] = "";
    if (strcmp(e.id, "stock") == 0 && !stock_title_given) {
        main_text = "AKAI";
        const char* version = identified_firmware_version();
        if (version[0] == '\0')
            snprintf(subtext, sizeof subtext, "Original firmware");
        else
            snprintf(subtext, sizeof subtext, "Original firmware %s", version);
    }

    TemplateLayout layout;
    plan_template_text(main_text, layout);
    draw_text_centred(*layout.font, layout.baseline1, layout.line1, TEMPLATE_MAX_WIDTH, theme.TEMPLATE_TEXT);
    if (layout.line2[0] != '\0')
        draw_text_centred(*layout.font, layout.baseline2, layout.line2, TEMPLATE_MAX_WIDTH, theme.TEMPLATE_TEXT);
    if (subtext[0] != '\0')
        draw_text_centred(font_11, layout.anchor + 44, subtext, TEMPLATE_MAX_WIDTH, theme.TEMPLATE_SUBTEXT);
}

void draw_entry_background(int entry)
{
    // The picture is only borrowed for the blit and must not be freed here, as its slot keeps it.
    if (Picture* picture = entry_picture(entry))
        blit_picture(*picture);
    else
        draw_template_screen(entry);
}

void draw_menu_screen(int entry, int countdown_seconds)
{
    draw_entry_background(entry);

    fill_rect(0, 0, 320, BAR_HEIGHT, theme.TOP_BAR_BG, opacity_to_alpha(theme.TOP_BAR_OPACITY));
    // Rows 44 and 45, the last two of the top bar; the bottom bar has its line on its first two.
    fill_rows(44, 2, theme.TOP_BAR_LINE);
    draw_text(font_16, 14, 28, "GridLaunch", theme.TOP_BAR_TITLE);
    if (countdown_seconds >= 0) {
        char countdown[160];
        snprintf(countdown, sizeof countdown, "Auto start in %d s", countdown_seconds);
        // Right-aligned to column 306: a text 120 wide starts at 186.
        draw_text(font_13, 306 - text_width(font_13, countdown), 28, countdown, theme.TOP_BAR_COUNTDOWN);
    }

    draw_bottom_bar();
    draw_text_centred(font_16, 215, displayed_name(entry), 256, theme.BOTTOM_BAR_NAME);
    char info[160];
    snprintf(info, sizeof info, "%d / %d   \xC2\xB7   turn to browse   \xC2\xB7   push to start", entry + 1,
             catalogue.count);
    draw_text_centred(font_11, 232, info, 304, theme.BOTTOM_BAR_INFO);
    if (catalogue.count >= 2) {
        draw_arrow(-1, theme.BOTTOM_BAR_ARROWS, 14.5);
        draw_arrow(+1, theme.BOTTOM_BAR_ARROWS, 306.5);
    }
}

void draw_switch_off_question(int entry, int seconds_left)
{
    draw_menu_screen(entry, -1);
    fill_rect(0, 0, 320, 240, theme.POPUP_SHADE, opacity_to_alpha(theme.POPUP_SHADE_OPACITY));
    // The box is centred, with 24 columns and 52 rows left on either side; the fill after it is
    // inset by 2, leaving a two-pixel border.
    fill_rect(24, 52, 272, 136, theme.POPUP_BORDER, 255);
    fill_rect(26, 54, 268, 132, theme.POPUP_BG, 255);
    draw_text_centred(font_16, 86, "Switch off the MPC?", 256, theme.POPUP_TITLE);
    draw_text_centred(font_11, 118, "Push ENCODER or press POWER: switch off", 260, theme.POPUP_TEXT);
    draw_text_centred(font_11, 136, "Turn ENCODER: back to the menu", 260, theme.POPUP_TEXT);
    char info[96];
    snprintf(info, sizeof info, "Back to the menu in %d s", seconds_left);
    draw_text_centred(font_11, 168, info, 260, theme.POPUP_INFO);
}

void draw_starting_screen(int entry)
{
    draw_entry_background(entry);
    draw_bottom_bar();
    char text[200];
    snprintf(text, sizeof text, "Starting %s", displayed_name(entry));
    draw_text_centred(font_16, 223, text, 296, theme.BOTTOM_BAR_NAME);
}

void draw_switching_off_screen()
{
    fill_canvas(theme.SWITCHOFF_BG);
    draw_text_centred(font_16, 126, "Switching off\xE2\x80\xA6", 296, theme.SWITCHOFF_TEXT);
}
