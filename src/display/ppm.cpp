#include "display/ppm.h"

#include <cstdint>
#include <cstdio>

#include "render/canvas.h"

void write_ppm_snapshot(const char* path)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    fprintf(f, "P6\n%d %d\n255\n", CANVAS_WIDTH, CANVAS_HEIGHT);
    for (uint32_t p : canvas) {
        putc(static_cast<int>(p >> 16 & 0xFF), f);
        putc(static_cast<int>(p >> 8 & 0xFF), f);
        putc(static_cast<int>(p & 0xFF), f);
    }
    fclose(f);
}
