#include "display/splash.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "display/display.h"
#include "frame/files.h"
#include "frame/log.h"
#include "frame/options.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "render/canvas.h"
#include "render/picture.h"

namespace {

constexpr int LINE_ROWS = 2;
constexpr double SWEEP_SECONDS = 0.8;
constexpr int SWEEP_WAIT_MS = 15;
constexpr size_t SURFACE_READ_BYTES = 256;
constexpr size_t POWER_READ_BYTES = 384;

// White on dark pictures, black on light ones, judged by the top-left pixel.
uint32_t line_tint(uint32_t background)
{
    uint32_t r = background >> 16 & 0xFF;
    uint32_t g = background >> 8 & 0xFF;
    uint32_t b = background & 0xFF;
    return 3 * r + 6 * g + b < 1290 ? 255 : 0;
}

uint32_t tinted(uint32_t p, uint32_t t)
{
    uint32_t r = ((p >> 16 & 0xFF) * 145 + t * 110) / 255;
    uint32_t g = ((p >> 8 & 0xFF) * 145 + t * 110) / 255;
    uint32_t b = ((p & 0xFF) * 145 + t * 110) / 255;
    return r << 16 | g << 8 | b;
}

}  // namespace

void reveal_step(const Picture& picture, int level)
{
    uint32_t background = picture.pixels[0];
    int shown = std::clamp(level, 0, CANVAS_HEIGHT);
    memcpy(canvas.data(), picture.pixels, static_cast<size_t>(shown) * CANVAS_WIDTH * sizeof(uint32_t));
    std::fill(canvas.begin() + shown * CANVAS_WIDTH, canvas.end(), background);
    if (level >= CANVAS_HEIGHT)
        return;
    uint32_t tint = line_tint(background);
    for (int y = std::max(level, 0); y < level + LINE_ROWS && y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            canvas_at(x, y) = tinted(picture.pixels[y * CANVAS_WIDTH + x], tint);
}

namespace {

bool splash_wanted(const char* name)
{
    return *name != '\0' && strcmp(name, "off") != 0 && !strchr(name, '/') && options.splash_time > 0;
}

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
    const char* name = options.splash;
    if (!splash_wanted(name))
        return;
    char path[1100];
    const int fd = format_path(path, sizeof path, "%s/gridlaunch/splash-%s.png", options.autorun, name) == 0
                       ? open_regular_file(path)
                       : -1;
    if (fd < 0) {
        log_line("splash: %s/gridlaunch/splash-%s.png not found", options.autorun, name);
        return;
    }
    close(fd);
    Picture* picture = load_picture(path);
    if (!picture)
        return;

    const double t0 = now_seconds();
    const double duration = std::max(options.splash_time, SWEEP_SECONDS);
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
        const int level = e >= SWEEP_SECONDS ? CANVAS_HEIGHT : static_cast<int>(e / SWEEP_SECONDS * CANVAS_HEIGHT);
        // Only levels the clock has reached are drawn: a slow present makes the line jump.
        if (level != shown) {
            reveal_step(*picture, level);
            // Rows shown to level + 1 are exactly those that differ from the last frame.
            if (shown < 0)
                present_canvas();
            else
                present_rows(shown, level + LINE_ROWS);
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
    log_line("splash %s: %d frames, %.2f s%s", name, frames, now_seconds() - t0, skipped ? ", skipped" : "");
}
