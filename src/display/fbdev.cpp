#include "display/fbdev.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <unistd.h>

#include "display/display.h"
#include "render/canvas.h"

static_assert(FBDEV_FRAME_BYTES == CANVAS_PIXELS * 4);

int32_t fbdev_fd = -1;
uint8_t fbdev_frame[FBDEV_FRAME_BYTES];

void fbdev_present()
{
    for (size_t i = 0; i < canvas.size(); i++) {
        uint32_t pixel = canvas[i] & 0x00FFFFFFu;
        if constexpr (std::endian::native == std::endian::little) {
            memcpy(fbdev_frame + i * 4, &pixel, 4);
        } else {
            // The device takes little-endian words: blue, green, red, 0.
            uint8_t* out = fbdev_frame + i * 4;
            out[0] = static_cast<uint8_t>(pixel);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel >> 16);
            out[3] = 0;
        }
    }
    if (fbdev_fd < 0)
        return;
    // A FIFO or another unseekable file still takes the frame: it becomes a stream of frames.
    if (lseek(fbdev_fd, 0, SEEK_SET) < 0 && errno != ESPIPE)
        return;

    size_t done = 0;
    while (done < sizeof fbdev_frame) {
        ssize_t n = write(fbdev_fd, fbdev_frame + done, sizeof fbdev_frame - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            return;
    }
}

void fbdev_close()
{
    if (fbdev_fd >= 0)
        close(fbdev_fd);
    fbdev_fd = -1;
}
