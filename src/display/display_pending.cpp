// Placeholder until the presentation interface and fbdev backend land; delete with them.
#include "display/display.h"

DisplayState display;
int32_t fbdev_fd = -1;
void display_open() {}
void present_canvas() {}
void present_rows(int, int) {}
void display_close() {}
drm_clip_rect copy_rows_to_buffer(int, int, int) { return {}; }
void wait_for_flip() {}
int choose_rotation(const char*, int, int) { return 0; }
