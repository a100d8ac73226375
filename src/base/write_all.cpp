/*
 * Repeats write() until the whole buffer is out, moving past what each call took; a size of 0
 * succeeds without a call.
 */
#include "base/write_all.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

int write_all(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}
