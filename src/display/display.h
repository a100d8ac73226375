// The one door from the canvas to the panel: fbdev, DRM/KMS, or nothing visible.
#pragma once

#include "base/device.h"
#include "display/panel.h"

// Chooses and opens the screen: the --dri device alone when given; else the --fb device, and when
// that cannot be opened /dev/dri/card0 to card7 in turn, each DRM/KMS node opened through drm.
// Logs when no screen could be opened.
void display_open(const DeviceOps& drm);
// Shows the whole canvas on whichever screen is open; does nothing visible without one.
void present_canvas();
// Shows canvas rows first to min(end, 240) - 1 as a DRM/KMS partial update; the whole canvas
// instead without DRM/KMS, once partial updates were refused, or for an empty band.
void present_rows(int first, int end);
// Closes the screen; for DRM/KMS after the pending flip, with the statistics lines.
void display_close();
