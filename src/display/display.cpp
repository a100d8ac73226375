#include "display/display.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "display/fbdev.h"
#include "display/kms.h"
#include "frame/log.h"
#include "frame/options.h"
#include "render/canvas.h"

DisplayState display;

void display_open()
{
    if (options.dri) {
        if (kms_open(options.dri) < 0)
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
        if (kms_open(path) == 0) {
            log_line("%s: %s, using DRM/KMS", options.fb, strerror(fb_errno));
            return;
        }
    }
    log_line("cannot open %s: %s", options.fb, strerror(fb_errno));
    log_line("no display found (menu not visible)");
}

void present_canvas()
{
    // Only fbdev output exists while kms_open keeps no device.
    if (display.kms_fd < 0)
        fbdev_present();
}

void present_rows(int first, int end)
{
    // A band of rows can only reach the panel as a DRM/KMS dirty-framebuffer notice, which this
    // build does not send yet; so every band goes out as the whole canvas, as it must anyway
    // without DRM/KMS, with partial updates off, or for an empty band.
    (void)first;
    (void)end;
    present_canvas();
}

void display_close()
{
    fbdev_close();
}

int choose_rotation(const char* rotate, int width, int height)
{
    if (strcmp(rotate, "auto") == 0)
        return width >= 240 && width <= 319 && height >= 320 ? 90 : 0;
    long value = strtol(rotate, nullptr, 10);
    if (value == 0 || value == 90 || value == 180 || value == 270)
        return static_cast<int>(value);
    return 0;
}

drm_clip_rect copy_rows_to_buffer(int index, int first, int end)
{
    // Never read outside the canvas, whatever band the caller asks for.
    if (first < 0)
        first = 0;
    if (end > CANVAS_HEIGHT)
        end = CANVAS_HEIGHT;

    const int rotation = display.rotation;
    const bool sideways = rotation == 90 || rotation == 270;
    const int cw = sideways ? CANVAS_HEIGHT : CANVAS_WIDTH;
    const int ch = sideways ? CANVAS_WIDTH : CANVAS_HEIGHT;
    const int xoff = display.width > cw ? (display.width - cw) / 2 : 0;
    const int yoff = display.height > ch ? (display.height - ch) / 2 : 0;
    auto* base = static_cast<uint8_t*>(display.map[index]);

    int min_x = display.width;
    int min_y = display.height;
    int max_x = -1;
    int max_y = -1;
    for (int y = first; y < end; y++) {
        for (int x = 0; x < CANVAS_WIDTH; x++) {
            int px;
            int py;
            switch (rotation) {
            case 90:
                px = CANVAS_HEIGHT - 1 - y;
                py = x;
                break;
            case 180:
                px = CANVAS_WIDTH - 1 - x;
                py = CANVAS_HEIGHT - 1 - y;
                break;
            case 270:
                px = y;
                py = CANVAS_WIDTH - 1 - x;
                break;
            default:
                px = x;
                py = y;
                break;
            }
            px += xoff;
            py += yoff;
            if (px >= display.width || py >= display.height)
                continue;
            uint32_t pixel = canvas_at(x, y) & 0x00FFFFFFu;
            memcpy(base + static_cast<size_t>(py) * display.pitch + static_cast<size_t>(px) * 4, &pixel, 4);
            if (px < min_x)
                min_x = px;
            if (py < min_y)
                min_y = py;
            if (px > max_x)
                max_x = px;
            if (py > max_y)
                max_y = py;
        }
    }
    if (max_x < 0)
        return drm_clip_rect{0, 0, 0, 0};
    return drm_clip_rect{static_cast<unsigned short>(min_x), static_cast<unsigned short>(min_y),
                         static_cast<unsigned short>(max_x + 1), static_cast<unsigned short>(max_y + 1)};
}
