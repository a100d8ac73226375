// Fills, picture copies and the browse arrows, drawn straight into the canvas.
#pragma once

#include <cstdint>

struct Picture;

// A theme opacity in percent as an alpha of 0-255 (rounded down; below 0 is 0, above 100 is 255).
[[nodiscard]] int opacity_to_alpha(int percent);
// Every pixel of the canvas becomes colour.
void fill_canvas(uint32_t colour);
// Whole rows first_row onwards, as far as they lie in the canvas, become colour.
void fill_rows(int first_row, int row_count, uint32_t colour);
// The rectangle's pixels inside the canvas are mixed with colour at alpha (255 stores it).
void fill_rect(int x, int y, int w, int h, uint32_t colour, int alpha);
// Copies a fitted 320x240 picture over the whole canvas.
void blit_picture(const Picture& picture);
// The smoothed browse chevron on rows 199-222: direction -1 points left, +1 right; centre_x
// such as 14.5 is the middle of column 14.
void draw_arrow(int direction, uint32_t colour, double centre_x);
