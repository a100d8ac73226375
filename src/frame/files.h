// Small-file helpers for titles, process and device names, sysfs and debugfs values.
#pragma once

#include <cstddef>
#include <cstdio>

// Opens path for reading only when it is a regular file, following symbolic links; -1 otherwise.
// The user's storage may hold a FIFO or a device under any name, and opening one for reading
// would wait for a writer, or never reach an end, at boot. The open itself never waits.
[[nodiscard]] int open_regular_file(const char* path);

// open_regular_file as a stdio stream for reading; nullptr otherwise.
[[nodiscard]] FILE* open_regular_stream(const char* path);

// Reads the first line of path into buffer (at most size - 1 bytes): cut at the first CR or LF,
// a leading UTF-8 byte-order mark removed, ASCII white space trimmed from both ends.
// The buffer is empty when the file cannot be opened or is not a regular file.
void read_first_line(const char* path, char* buffer, size_t size);

// One read() of at most size - 1 bytes, NUL-terminated; the buffer is empty when it fails.
void read_small_file(const char* path, char* buffer, size_t size);
