#include "display/display.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "base/log.h"
#include "base/options.h"
#include "display/fbdev.h"
#include "display/kms.h"
#include "render/canvas.h"

void display_open(const DeviceOps& drm)
{
    if (options.dri) {
        if (kms_open(options.dri, drm) < 0)
            log_line("no display found (menu not visible)");
        return;
    }
    fbdev_fd = open(options.fb, O_WRONLY | O_CLOEXEC);
    if (fbdev_fd >= 0)
        return;
    int fb_errno = errno;
    for (int n = 0; n < 8; n++) {
        char path[64];
        snprintf(path, sizeof path, "/dev/dri/card%d", n);
        if (kms_open(path, drm) == 0) {
            log_line("%s: %s, using DRM/KMS", options.fb, strerror(fb_errno));
            return;
        }
    }
    log_line("cannot open %s: %s", options.fb, strerror(fb_errno));
    log_line("no display found (menu not visible)");
}

void present_canvas()
{
    if (display.kms.fd >= 0)
        kms_present_canvas();
    else
        fbdev_present();
}

void present_rows(int first, int end)
{
    if (display.kms.fd < 0 || display.partial_ok == 0 || first >= end)
        present_canvas();
    else
        kms_present_rows(first, end);
}

void display_close()
{
    fbdev_close();
    if (display.kms.fd >= 0)
        kms_close();
}
