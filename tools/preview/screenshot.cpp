/*
 * Encodes a frame of four bytes per pixel as an RGB PNG under the first free numbered name.
 * save_screenshot claims the name by creating the file, then write_png streams the rows into it.
 * If encoding or closing fails, the file is removed, so a partial picture does not keep the
 * number.
 */
#include "screenshot.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include "stand_ins.h"

namespace {

constexpr int MAX_NUMBER = 999;

// libpng reports through a long jump; nothing with a destructor lives in this frame.
int write_png(FILE* file, const uint8_t* frame)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        errno = ENOMEM;
        return -1;
    }
    // Shared by all calls, so two must not overlap.
    static png_byte row[FRAME_WIDTH * 3];
    // An error in a libpng call below lands here. png and info are set before setjmp and unchanged
    // after it, so both still hold valid values.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        errno = EIO;
        return -1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, FRAME_WIDTH, FRAME_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < FRAME_HEIGHT; y++) {
        const uint8_t* bgr0 = frame + static_cast<size_t>(y) * FRAME_WIDTH * 4;
        for (int x = 0; x < FRAME_WIDTH; x++) {
            // Frame bytes 10, 20, 30, 0 become 30, 20, 10 in the row.
            row[3 * x] = bgr0[4 * x + 2];
            row[3 * x + 1] = bgr0[4 * x + 1];
            row[3 * x + 2] = bgr0[4 * x];
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

int save_screenshot(const uint8_t* frame, char* name, unsigned name_size)
{
    for (int number = 1; number <= MAX_NUMBER; number++) {
        // The name takes 26 characters and a terminator, so name_size must be at least 27.
        int n = snprintf(name, name_size, "gridlaunch-preview-%03d.png", number);
        if (n < 0 || static_cast<unsigned>(n) >= name_size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            int saved = errno;
            close(fd);
            unlink(name);
            errno = saved;
            return -1;
        }
        int written = write_png(file, frame);
        int saved = errno;
        // fclose writes out what is still buffered, so a full disk may show only here. An earlier
        // encoding error keeps its own errno.
        if (fclose(file) != 0 && written == 0) {
            written = -1;
            saved = errno;
        }
        if (written != 0) {
            unlink(name);
            errno = saved;
            return -1;
        }
        return 0;
    }
    errno = EEXIST;
    return -1;
}
