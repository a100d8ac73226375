// Paths, and the small-file helpers for titles, process and device names, sysfs and debugfs values.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/stat.h>

// Formats a path into buffer. Returns 0, or -1 with errno ENAMETOOLONG and the buffer emptied
// when it does not fit: a cut path names another file, so it is never used.
[[nodiscard]] int format_path(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Whether path is a regular file, following symbolic links; its status goes to st when given.
[[nodiscard]] bool is_regular_file(const char* path, struct stat* st = nullptr);

// Opens path for reading only when it is a regular file, following symbolic links; -1 with errno
// set otherwise (EINVAL for anything that is no regular file). The user's storage may hold a
// FIFO or a device under any name, and a racer may swap names: the type is checked on the file
// the name led to, and that same file is opened, so no device is ever opened. A path under
// storage_root as written (the user's storage; nullptr or empty for none) that resolves to a place
// outside it through a link is refused with one log line. The open itself never waits.
[[nodiscard]] int open_regular_file(const char* path, const char* storage_root);

// Opens name in the open folder for reading only when it is a regular file itself, never
// following a link (-1 with errno ELOOP for a link, EINVAL for anything else but a regular
// file), with the same check on the very file opened. For files in folders the program keeps.
[[nodiscard]] int open_regular_at(int folder, const char* name);

// Whether path, a name under storage_root as written, leads to a place outside it through a
// link (of the file itself or of a folder on its way). False for a path not under storage_root
// and for one that does not resolve; logs nothing.
[[nodiscard]] bool resolves_outside_storage(const char* path, const char* storage_root);

// open_regular_file as a stdio stream for reading; nullptr otherwise.
[[nodiscard]] FILE* open_regular_stream(const char* path, const char* storage_root);

// Reads a text stream piece by piece, as fgets does with a buffer of size bytes, but no further
// than limit bytes from its start; cut is set when the stream holds more than that. A line that
// the limit cuts short is not returned.
struct BoundedReader {
    FILE* stream;
    long limit;
    bool cut;
};
[[nodiscard]] bool read_bounded_piece(BoundedReader& reader, char* piece, int size);

// Reads the first line of path into buffer (at most size - 1 bytes): cut at the first CR or LF,
// a leading UTF-8 byte-order mark removed, ASCII white space trimmed from both ends.
// The buffer is empty when the file cannot be opened or is not a regular file; storage_root as
// for open_regular_file.
void read_first_line(const char* path, char* buffer, size_t size, const char* storage_root);

// One read() of at most size - 1 bytes, NUL-terminated; the buffer is empty when it fails.
void read_small_file(const char* path, char* buffer, size_t size);
