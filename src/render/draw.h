// Fills, picture copies and the browse arrows, drawn straight into the canvas.
#pragma once

#include <cstdint>

struct Picture;

[[nodiscard]] int opacity_to_alpha(int percent);
void fill_canvas(uint32_t colour);
void fill_rows(int first_row, int row_count, uint32_t colour);
void fill_rect(int x, int y, int w, int h, uint32_t colour, int alpha);
void blit_picture(const Picture& picture);
// direction -1 points left, +1 right; centre_x such as 14.5 is the middle of column 14.
void draw_arrow(int direction, uint32_t colour, double centre_x);
