#include "base/files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"

int format_path(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size > 0)
            buffer[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

bool is_regular_file(const char* path, struct stat* st)
{
    struct stat own {};
    struct stat& s = st ? *st : own;
    return stat(path, &s) == 0 && S_ISREG(s.st_mode);
}

namespace {

// The storage root as the kernel names it, worked out again only when the root given changes;
// empty when there is none or it cannot be resolved.
const char* resolved_storage_root(const char* root)
{
    static char given[PATH_MAX];
    static char resolved[PATH_MAX];
    if (!root || strlen(root) >= sizeof given) {
        resolved[0] = '\0';
        return resolved;
    }
    if (strcmp(given, root) != 0 || resolved[0] == '\0') {
        snprintf(given, sizeof given, "%s", root);
        if (!realpath(root, resolved))
            resolved[0] = '\0';
    }
    return resolved;
}

// Whether path lies under root as written, so it is a file of the user's storage.
bool on_storage(const char* path, const char* root)
{
    if (!root || *root == '\0')
        return false;
    size_t n = strlen(root);
    return strncmp(path, root, n) == 0 && (path[n] == '/' || root[n - 1] == '/');
}

// Whether resolved, a path as the kernel names it, lies inside the resolved storage root root.
bool inside_root(const char* resolved, const char* root)
{
    size_t r = strlen(root);
    return strncmp(resolved, root, r) == 0 && (resolved[r] == '/' || (r == 1 && root[0] == '/'));
}

// Whether the file held by the O_PATH descriptor fd, reached through path, lies outside the
// storage root: a link on the storage may name another of its files, never one elsewhere (a
// root-only file would be shown as a title).
bool leaves_storage(int fd, const char* path, const char* storage_root)
{
    if (!on_storage(path, storage_root))
        return false;
    const char* root = resolved_storage_root(storage_root);
    char link[32];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (root[0] == '\0' || n <= 0)
        return false;
    target[n] = '\0';
    bool inside = inside_root(target, root);
    if (!inside)
        log_problem(path, "%s: a link to a file outside the storage, not read", path);
    return !inside;
}

// The open of the regular file that the O_PATH descriptor holds, through /proc, so that the file
// opened is the one whose type was checked, whatever happened to its name since.
int reopen_for_reading(int fd)
{
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return open(link, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

namespace {

// Opens for reading the regular file that the O_PATH descriptor held holds (and closes held),
// through /proc, so that the file opened is the one whose type was checked, whatever happened to
// its name since. Without /proc the name again (reopen), kept only when it is the file examined.
// -1 with errno set; EINVAL for anything but that regular file.
int open_held_file(int held, const struct stat& before, int (*reopen)(const void*), const void* name)
{
    int fd = reopen_for_reading(held);
    if (fd < 0 && errno == ENOENT)
        fd = reopen(name);
    close(held);
    if (fd < 0)
        return -1;
    struct stat after {};
    if (fstat(fd, &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

struct NameInFolder {
    int folder;
    const char* name;
};

// O_NONBLOCK and O_NOCTTY for whatever may have been put in the name's place since the look (a
// FIFO's open does not wait, a terminal does not become ours).
int reopen_path(const void* path)
{
    return open(static_cast<const char*>(path), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int reopen_in_folder(const void* at)
{
    const auto* n = static_cast<const NameInFolder*>(at);
    return openat(n->folder, n->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

int open_regular_file(const char* path, const char* storage_root)
{
    // O_PATH follows the links and opens nothing: no device's open is ever run. The type is
    // checked on what the descriptor holds, which a racing rename cannot change.
    int held = open(path, O_PATH | O_CLOEXEC);
    if (held < 0)
        return -1;
    struct stat before {};
    if (fstat(held, &before) != 0) {
        close(held);
        return -1;
    }
    if (!S_ISREG(before.st_mode) || leaves_storage(held, path, storage_root)) {
        close(held);
        errno = EINVAL;
        return -1;
    }
    return open_held_file(held, before, reopen_path, path);
}

int open_regular_at(int folder, const char* name)
{
    int held = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return -1;
    struct stat before {};
    if (fstat(held, &before) != 0) {
        close(held);
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        close(held);
        errno = S_ISLNK(before.st_mode) ? ELOOP : EINVAL;
        return -1;
    }
    const NameInFolder at{folder, name};
    return open_held_file(held, before, reopen_in_folder, &at);
}

bool resolves_outside_storage(const char* path, const char* storage_root)
{
    if (!on_storage(path, storage_root))
        return false;
    const char* root = resolved_storage_root(storage_root);
    char resolved[PATH_MAX];
    if (root[0] == '\0' || !realpath(path, resolved))
        return false;
    return !inside_root(resolved, root);
}

FILE* open_regular_stream(const char* path, const char* storage_root)
{
    int fd = open_regular_file(path, storage_root);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "r");
    if (!f)
        close(fd);
    return f;
}

bool read_bounded_piece(BoundedReader& reader, char* piece, int size)
{
    // Positions, not the lengths of the pieces, count: a piece can hold NUL bytes.
    long at = ftell(reader.stream);
    if (at < 0)
        return false;
    if (at >= reader.limit) {
        if (getc(reader.stream) != EOF)
            reader.cut = true;
        return false;
    }
    long left = reader.limit - at;
    int room = left + 1 < size ? static_cast<int>(left + 1) : size;
    if (!fgets(piece, room, reader.stream))
        return false;
    // A line cut by the bound is not used: its end could change what it says. One whose line
    // feed alone lies beyond is whole.
    size_t length = strlen(piece);
    if (room <= size && ftell(reader.stream) == reader.limit && (length == 0 || piece[length - 1] != '\n')) {
        int next = getc(reader.stream);
        if (next == '\n') {
            ungetc(next, reader.stream);
        } else if (next != EOF) {
            reader.cut = true;
            return false;
        }
    }
    return true;
}

void read_first_line(const char* path, char* buffer, size_t size, const char* storage_root)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    int fd = open_regular_file(path, storage_root);
    if (fd < 0)
        return;
    size_t got = 0;
    while (got < size - 1) {
        ssize_t n = read(fd, buffer + got, size - 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (memchr(buffer + got - static_cast<size_t>(n), '\n', static_cast<size_t>(n)))
            break;
    }
    close(fd);
    buffer[got] = '\0';

    buffer[strcspn(buffer, "\r\n")] = '\0';
    size_t len = strlen(buffer);
    size_t start = 0;
    if (len >= 3 && memcmp(buffer, "\xEF\xBB\xBF", 3) == 0)
        start = 3;
    while (start < len && isspace(static_cast<unsigned char>(buffer[start])))
        start++;
    while (len > start && isspace(static_cast<unsigned char>(buffer[len - 1])))
        len--;
    memmove(buffer, buffer + start, len - start);
    buffer[len - start] = '\0';
}

void read_small_file(const char* path, char* buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t n = read(fd, buffer, size - 1);
    if (n >= 0)
        buffer[n] = '\0';
    close(fd);
}
