#include "display/ppm.h"

#include <cstdint>
#include <cstdio>

#include "render/canvas.h"

namespace {
// The pixel bytes of one snapshot, assembled first so the file is written in one go.
uint8_t pixel_bytes[CANVAS_PIXELS * 3];
}  // namespace

void write_ppm_snapshot(const char* path)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    fprintf(f, "P6\n%d %d\n255\n", CANVAS_WIDTH, CANVAS_HEIGHT);
    uint8_t* out = pixel_bytes;
    for (uint32_t p : canvas) {
        *out++ = static_cast<uint8_t>(p >> 16);
        *out++ = static_cast<uint8_t>(p >> 8);
        *out++ = static_cast<uint8_t>(p);
    }
    fwrite(pixel_bytes, 1, sizeof pixel_bytes, f);
    fclose(f);
}
