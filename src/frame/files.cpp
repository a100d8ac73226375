#include "frame/files.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_regular_file(const char* path)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; O_NOCTTY keeps a
    // terminal behind a symbolic link from becoming ours.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

FILE* open_regular_stream(const char* path)
{
    int fd = open_regular_file(path);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "r");
    if (!f)
        close(fd);
    return f;
}

void read_first_line(const char* path, char* buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    int fd = open_regular_file(path);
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
