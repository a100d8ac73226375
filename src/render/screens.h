// The five screens, each drawn from scratch into the canvas.
#pragma once

void draw_menu_screen(int entry, int countdown_seconds);  // countdown < 0: no countdown text
void draw_switch_off_question(int entry, int seconds_left);
void draw_starting_screen(int entry);
void draw_switching_off_screen();
void draw_entry_background(int entry);
void draw_template_screen(int entry);
