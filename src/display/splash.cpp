#include "display/splash.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "display/display.h"
#include "render/canvas.h"
#include "render/picture.h"

namespace {

constexpr int LINE_ROWS = 2;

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

}  // namespace

Picture* splash_load()
{
    const char* name = options.splash;
    if (!splash_wanted(name))
        return nullptr;
    char path[1100];
    const int fd = format_path(path, sizeof path, "%s/gridlaunch/splash-%s.png", options.autorun, name) == 0
                       ? open_regular_file(path, options.autorun)
                       : -1;
    if (fd < 0) {
        log_line("splash: %s/gridlaunch/splash-%s.png not found", options.autorun, name);
        return nullptr;
    }
    close(fd);
    return load_picture(path);
}

void splash_show(Display& display, const Picture& picture, int level, int shown)
{
    reveal_step(picture, level);
    // Rows shown to level + 1 are exactly those that differ from the last frame.
    if (shown < 0)
        present_canvas(display);
    else
        present_rows(display, shown, level + LINE_ROWS);
}
