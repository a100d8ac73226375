#include "frame/files.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

void read_first_line(const char* path, char* buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    FILE* f = fopen(path, "re");
    if (!f)
        return;
    if (!fgets(buffer, static_cast<int>(size), f))
        buffer[0] = '\0';
    fclose(f);

    buffer[strcspn(buffer, "\r\n")] = '\0';
    size_t len = strlen(buffer);
    size_t start = 0;
    if (len >= 3 && memcmp(buffer, "\xEF\xBB\xBF", 3) == 0)
        start = 3;
    while (start < len && is_space(buffer[start]))
        start++;
    while (len > start && is_space(buffer[len - 1]))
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
