#include "app/splash_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "base/log.h"
#include "base/options.h"
#include "display/display.h"
#include "display/splash.h"
#include "input/input_cycle.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "render/canvas.h"
#include "render/picture.h"

namespace {

constexpr int SWEEP_WAIT_MS = 15;

// Reads what one input descriptor has, as the menu loop reads it; true when it asks to skip the
// splash: encoder steps that do not cancel out, a push, or a power-key press. Main Volume and
// key releases do not. A device that hung up is closed by its read and no longer polled here.
bool input_skips(pollfd& p, SurfacePort& surface, PowerKey& power, double& last_power_press)
{
    InputCycle cycle;
    if (p.revents & POLLNVAL) {
        p.fd = -1;
    } else if (p.fd == surface.fd) {
        read_surface(surface, p.revents, cycle);
        if (surface.fd < 0)
            p.fd = -1;
    } else {
        read_power_button(power, p.revents, cycle, last_power_press);
        if (power.fd < 0)
            p.fd = -1;
    }
    return cycle.encoder_steps != 0 || cycle.encoder_pushed || cycle.power_pressed;
}

}  // namespace

void play_splash(Picture* picture, Display& display, SurfacePort& surface, PowerKey& power)
{
    if (!picture)
        return;

    const double t0 = now_seconds();
    const double duration = std::max(options.splash_time, SPLASH_SWEEP_SECONDS);
    int shown = -1;
    int frames = 0;
    bool skipped = false;
    // The splash's own: a press that skips it does not hold back the menu's first one.
    double last_power_press = -1.0;
    pollfd inputs[2];
    nfds_t input_count = 0;
    if (surface.fd >= 0)
        inputs[input_count++] = pollfd{surface.fd, POLLIN, 0};
    if (power.fd >= 0)
        inputs[input_count++] = pollfd{power.fd, POLLIN, 0};

    for (;;) {
        const double e = now_seconds() - t0;
        const int level = e >= SPLASH_SWEEP_SECONDS ? CANVAS_HEIGHT
                                                    : static_cast<int>(e / SPLASH_SWEEP_SECONDS * CANVAS_HEIGHT);
        // Only levels the clock has reached are drawn: a slow present makes the line jump.
        if (level != shown) {
            splash_show(display, *picture, level, shown);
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
            skip = input_skips(inputs[i], surface, power, last_power_press) || skip;
        if (skip) {
            skipped = true;
            break;
        }
    }
    free(picture);
    log_line("splash %s: %d frames, %.2f s%s", options.splash, frames, now_seconds() - t0, skipped ? ", skipped" : "");
}
