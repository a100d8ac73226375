// The menu's frame as a PNG picture of 320x240 pixels, the colours as the menu wrote them.
#pragma once

#include <cstdint>

// Writes frame (FRAME_BYTES of blue, green, red, 0) into a new file in the current folder named
// gridlaunch-preview-NNN.png, the first number not yet taken; an existing file is never
// replaced. Fills name and returns 0, or -1 with errno set.
[[nodiscard]] int save_screenshot(const uint8_t* frame, char* name, unsigned name_size);
