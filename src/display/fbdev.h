// The framebuffer device used as a plain file: every present writes one whole raw frame.
#pragma once

#include <cstdint>

inline constexpr int FBDEV_FRAME_BYTES = 307200;

// The last presented canvas as the device receives it: bytes blue, green, red, 0 per pixel.
extern uint8_t fbdev_frame[FBDEV_FRAME_BYTES];

// Stages the canvas, then writes it at offset 0 to the device fd when one is open (fd not -1).
// Silent on every failure; the next present writes a whole frame again.
void fbdev_present(int fd);

// Closes fd when it is open; -1 afterwards.
void fbdev_close(int& fd);
