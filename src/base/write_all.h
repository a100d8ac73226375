// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>

// Writes all size bytes of data to fd, again after each short write and each write that a
// signal interrupted. 0, or -1 with errno set: the write's own error, or EIO when a write took
// nothing (a device at its end, a full file system that says so with 0). What went out before
// a failure stays written.
[[nodiscard]] int write_all(int fd, const void* data, size_t size);
