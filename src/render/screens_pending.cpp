// Placeholder until drawing, picture loading and the screens land; delete with them.
#include "render/draw.h"
#include "render/picture.h"
#include "render/screens.h"

int opacity_to_alpha(int) { return 0; }
void fill_canvas(uint32_t) {}
void fill_rows(int, int, uint32_t) {}
void fill_rect(int, int, int, int, uint32_t, int) {}
void blit_picture(const Picture&) {}
void draw_arrow(int, uint32_t, double) {}
Picture* load_picture(const char*) { return nullptr; }
void draw_menu_screen(int, int) {}
void draw_switch_off_question(int, int) {}
void draw_starting_screen(int) {}
void draw_switching_off_screen() {}
void draw_entry_background(int) {}
void draw_template_screen(int) {}
