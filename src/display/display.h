// The one door from the canvas to the panel: fbdev, DRM/KMS, or nothing visible. display_open
// chooses the backend once and binds its calls to the handle; the callers present through the
// handle and never ask which backend is open.
#pragma once

#include <cstdint>

#include "base/device.h"
#include "display/panel.h"

struct Display;

// What one backend does for a present, a present of rows, and the close.
struct DisplayBackend {
    void (*present)(Display& display);
    void (*present_rows)(Display& display, int first, int end);
    void (*close)(Display& display);
};

// fbdev, which is also the backend of a handle with no device open: frames are staged and go
// nowhere. And DRM/KMS.
extern const DisplayBackend FBDEV_BACKEND;
extern const DisplayBackend KMS_BACKEND;

// The screen, owned by the run mode and handed to the splash and the menu loop.
struct Display {
    const DisplayBackend* backend = &FBDEV_BACKEND;
    int32_t fbdev_fd = -1;  // the fbdev device, -1 when fbdev is not in use
    DisplayState kms;       // the DRM/KMS screen, kms.device.fd -1 when not in use
};

// Chooses and opens the screen into display: the --dri device alone when given; else the --fb
// device, and when that cannot be opened /dev/dri/card0 to card7 in turn, each DRM/KMS node
// opened through drm. Logs when no screen could be opened.
void display_open(Display& display, const DeviceOps& drm);
// Shows the whole canvas; nothing visible without a screen.
void present_canvas(Display& display);
// Shows canvas rows first to min(end, 240) - 1 as a partial update where the backend has them;
// the whole canvas otherwise.
void present_rows(Display& display, int first, int end);
// Closes the screen; for DRM/KMS after the pending flip, with the statistics lines. The handle
// shows nothing afterwards.
void display_close(Display& display);
