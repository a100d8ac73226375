// The five screens, each drawn from scratch into the canvas.
#pragma once

struct FontDescriptor;

// Entry's background under the two bars: the title, "Auto start in N s" (none when
// countdown_seconds < 0), the entry's name, "N / M" with the browse hints, and the arrows when
// there are two or more entries.
void draw_menu_screen(int entry, int countdown_seconds);
// The menu of entry without its countdown, shaded, with the question box and seconds_left.
void draw_switch_off_question(int entry, int seconds_left);
// Entry's background with only the bottom bar, saying "Starting" and the entry's name.
void draw_starting_screen(int entry);
// The plain "Switching off…" screen.
void draw_switching_off_screen();
// The pieces of the menu screen below, exported for the tests and the screens fuzz target; in
// the program only the screens above call them.

// Entry's picture (entry_picture: loaded once, by the loader ahead or here on its first use), or
// its template when it has none or the picture cannot be used (logged once).
void draw_entry_background(int entry);
// The stand-in for a picture: the entry's title (the stock entry's "AKAI" and firmware line
// when the user gave it no title) on the template background.
void draw_template_screen(int entry);

// Where the template screen puts an entry's main text: on one line, or split at the space
// nearest the middle when it is too wide for the large font.
struct TemplateLayout {
    char line1[160];
    char line2[160];  // empty when the text stays on one line
    const FontDescriptor* font;
    int baseline1;
    int baseline2;
    int anchor;  // the row the subtext hangs from, 44 rows below
};
// Lays out main_text for the template screen.
void plan_template_text(const char* main_text, TemplateLayout& out);
