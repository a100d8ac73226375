// The framebuffer device used as a plain file: every present writes one whole raw frame.
#pragma once

#include <cstdint>

inline constexpr int FBDEV_FRAME_BYTES = 307200;

// The fbdev device's descriptor, -1 when fbdev is not in use; at most one backend is open.
extern int32_t fbdev_fd;

// The last presented canvas as the device receives it: bytes blue, green, red, 0 per pixel.
extern uint8_t fbdev_frame[FBDEV_FRAME_BYTES];

// The fbdev half of present_canvas: stages the canvas, then writes it at offset 0 when the
// device is open. Silent on every failure; the next present writes a whole frame again.
void fbdev_present();

// Closes fbdev_fd when it is open.
void fbdev_close();
