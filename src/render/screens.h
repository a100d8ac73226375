// The five screens, each drawn from scratch into the canvas.
#pragma once

struct FontDescriptor;

void draw_menu_screen(int entry, int countdown_seconds);  // countdown < 0: no countdown text
void draw_switch_off_question(int entry, int seconds_left);
void draw_starting_screen(int entry);
void draw_switching_off_screen();
void draw_entry_background(int entry);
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
void plan_template_text(const char* main_text, TemplateLayout& out);
