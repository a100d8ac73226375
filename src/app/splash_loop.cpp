#include "app/splash_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "base/log.h"
#include "base/options.h"
#include "display/splash.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "render/canvas.h"
#include "render/picture.h"

namespace {

constexpr int SWEEP_WAIT_MS = 15;
constexpr size_t SURFACE_READ_BYTES = 256;
constexpr size_t POWER_READ_BYTES = 384;

// Reads what one input descriptor has; true when it asks to skip the splash: encoder steps that
// do not cancel out, a push, or a power-key press. Main Volume and key releases do not. A device
// that hung up would wake every poll until the end: the splash stops listening to it and leaves
// it to the menu loop.
bool input_skips(pollfd& p)
{
    uint8_t bytes[POWER_READ_BYTES];
    const bool surface = p.fd == surface_fd;
    ssize_t n = 0;
    if (p.revents & POLLIN)
        n = read(p.fd, bytes, surface ? SURFACE_READ_BYTES : POWER_READ_BYTES);
    if (n <= 0) {
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            p.fd = -1;
        return false;
    }
    if (!surface)
        return decode_power_events(bytes, static_cast<size_t>(n));
    int steps = 0;
    int pushed = 0;
    for (ssize_t i = 0; i < n; i++)
        steps += midi_parse_byte(bytes[i], pushed);
    return steps != 0 || pushed != 0;
}

}  // namespace

void play_splash()
{
    Picture* picture = splash_load();
    if (!picture)
        return;

    const double t0 = now_seconds();
    const double duration = std::max(options.splash_time, SPLASH_SWEEP_SECONDS);
    int shown = -1;
    int frames = 0;
    bool skipped = false;
    pollfd inputs[2];
    nfds_t input_count = 0;
    if (surface_fd != -1)
        inputs[input_count++] = pollfd{surface_fd, POLLIN, 0};
    if (power_fd >= 0)
        inputs[input_count++] = pollfd{power_fd, POLLIN, 0};

    for (;;) {
        const double e = now_seconds() - t0;
        const int level = e >= SPLASH_SWEEP_SECONDS ? CANVAS_HEIGHT : static_cast<int>(e / SPLASH_SWEEP_SECONDS * CANVAS_HEIGHT);
        // Only levels the clock has reached are drawn: a slow present makes the line jump.
        if (level != shown) {
            splash_show(*picture, level, shown);
            frames++;
            shown = level;
        }
        if (e >= duration)
            break;

        const int wait_ms = shown < CANVAS_HEIGHT ? SWEEP_WAIT_MS : static_cast<int>((duration - e) * 1000) + 1;
        if (poll(inputs, input_count, wait_ms) <= 0)
            continue;
        bool skip = false;
        for (nfds_t i = 0; i < input_count; i++)
            skip = input_skips(inputs[i]) || skip;
        if (skip) {
            skipped = true;
            break;
        }
    }
    free(picture);
    log_line("splash %s: %d frames, %.2f s%s", options.splash, frames, now_seconds() - t0, skipped ? ", skipped" : "");
}
