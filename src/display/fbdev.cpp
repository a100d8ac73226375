#include "display/fbdev.h"

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "base/write_all.h"
#include "render/canvas.h"

static_assert(FBDEV_FRAME_BYTES == CANVAS_PIXELS * 4);
// The device takes little-endian words, bytes blue, green, red, 0: the canvas words as they are.
static_assert(std::endian::native == std::endian::little);

uint8_t fbdev_frame[FBDEV_FRAME_BYTES];

void fbdev_present(int fd)
{
    for (size_t i = 0; i < canvas.size(); i++) {
        uint32_t pixel = canvas[i] & 0x00FFFFFFu;
        memcpy(fbdev_frame + i * 4, &pixel, 4);
    }
    if (fd < 0)
        return;
    if (lseek(fd, 0, SEEK_SET) >= 0) {
        // A device smaller than the frame takes what fits and refuses the rest.
        (void)write_all(fd, fbdev_frame, sizeof fbdev_frame);
        return;
    }
    if (errno != ESPIPE)
        return;

    // A FIFO or another unseekable file still takes the frame: it becomes a stream of frames.
    // Once its reader has gone, a write raises SIGPIPE, which would end the menu without its
    // result line; held back, the write fails with EPIPE and only this present stops. The
    // signal the failed write left pending is taken back unless the caller blocks it anyway.
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const int written = write_all(fd, fbdev_frame, sizeof fbdev_frame);
    if (written < 0 && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void fbdev_close(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}
