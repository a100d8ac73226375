#include "display/ppm.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/log.h"
#include "base/write_all.h"
#include "render/canvas.h"

namespace {

constexpr char HEADER[] = "P6\n320 240\n255\n";
constexpr size_t HEADER_BYTES = sizeof(HEADER) - 1;
constexpr size_t FILE_BYTES = HEADER_BYTES + 3 * CANVAS_PIXELS;
static_assert(HEADER_BYTES == 15 && FILE_BYTES == 230415);
static_assert(CANVAS_WIDTH == 320 && CANVAS_HEIGHT == 240);

// The whole file is composed first, so that one write loop either puts all of it down or
// learns why it could not.
std::array<uint8_t, FILE_BYTES> file_bytes;

}  // namespace

int write_ppm_snapshot(const char* path)
{
    memcpy(file_bytes.data(), HEADER, HEADER_BYTES);
    uint8_t* out = file_bytes.data() + HEADER_BYTES;
    for (uint32_t p : canvas) {
        *out++ = static_cast<uint8_t>(p >> 16);
        *out++ = static_cast<uint8_t>(p >> 8);
        *out++ = static_cast<uint8_t>(p);
    }

    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        int error = errno;
        log_line("cannot write %s: %s", path, strerror(error));
        errno = error;
        return -1;
    }
    int written = write_all(fd, file_bytes.data(), file_bytes.size());
    int error = errno;
    // Some file systems report a failed write-back only at close.
    if (close(fd) != 0 && written == 0) {
        written = -1;
        error = errno;
    }
    if (written == 0)
        return 0;
    // A short picture would pass for a rendered screen.
    unlink(path);
    log_line("cannot write %s: %s", path, strerror(error));
    errno = error;
    return -1;
}
