/*
 * Opens the screen and sends each present and the close through a table of function pointers held
 * in the Display. display_open resets the handle and tries the devices; present_canvas,
 * present_rows and display_close then call whatever table is bound. A fresh handle already has the
 * fbdev table, so the pointer can be followed even after an open that found no screen.
 */
#include "display/display.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "base/log.h"
#include "base/options.h"
#include "display/fbdev.h"
#include "display/kms.h"

namespace {

void fbdev_whole(Display& display)
{
    fbdev_present(display.fbdev_fd);
}

// fbdev has no partial updates: a band of rows is a whole frame.
void fbdev_rows(Display& display, int, int)
{
    fbdev_present(display.fbdev_fd);
}

void fbdev_end(Display& display)
{
    fbdev_close(display.fbdev_fd);
}

void kms_whole(Display& display)
{
    kms_present_canvas(display.kms);
}

void kms_rows(Display& display, int first, int end)
{
    kms_present_rows(display.kms, first, end);
}

void kms_end(Display& display)
{
    kms_close(display.kms);
}

// Binds DRM/KMS to display when the node at path comes up.
bool open_kms(Display& display, const char* path, const DeviceOps& drm)
{
    // The table is switched only after kms_open returns 0, so a failed try leaves the fbdev table
    // bound while display_open goes on to the next card.
    if (kms_open(display.kms, path, drm) != 0)
        return false;
    display.backend = &KMS_BACKEND;
    return true;
}

}  // namespace

const DisplayBackend FBDEV_BACKEND = {fbdev_whole, fbdev_rows, fbdev_end};
const DisplayBackend KMS_BACKEND = {kms_whole, kms_rows, kms_end};

void display_open(Display& display, const DeviceOps& drm)
{
    // This overwrites the handle without closing anything, so an open screen must go through
    // display_close first.
    display = Display{};
    if (options.dri) {
        if (!open_kms(display, options.dri, drm))
            log_line("no display found (menu not visible)");
        return;
    }
    display.fbdev_fd = open(options.fb, O_WRONLY | O_CLOEXEC);
    if (display.fbdev_fd >= 0)
        return;
    // Saved now because the card attempts below can overwrite errno before the reason is logged.
    int fb_errno = errno;
    for (int n = 0; n < 8; n++) {
        char path[64];
        snprintf(path, sizeof path, "/dev/dri/card%d", n);
        if (open_kms(display, path, drm)) {
            log_line("%s: %s, using DRM/KMS", options.fb, strerror(fb_errno));
            return;
        }
    }
    log_line("cannot open %s: %s", options.fb, strerror(fb_errno));
    log_line("no display found (menu not visible)");
}

void present_canvas(Display& display)
{
    display.backend->present(display);
}

void present_rows(Display& display, int first, int end)
{
    display.backend->present_rows(display, first, end);
}

void display_close(Display& display)
{
    display.backend->close(display);
    display.backend = &FBDEV_BACKEND;
}
