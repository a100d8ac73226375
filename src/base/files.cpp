#include "base/files.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/options.h"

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

int find_listed_card(const char* id, const char* name)
{
    FILE* list = fopen(options.cards, "re");
    if (!list)
        return -1;
    int found = -1;
    char line[256];
    while (found < 0 && fgets(line, sizeof line, list)) {
        int number;
        char card_id[64];
        if (sscanf(line, " %d [%63[^]]", &number, card_id) != 2)
            continue;
        size_t n = strlen(card_id);
        while (n > 0 && card_id[n - 1] == ' ')
            card_id[--n] = '\0';
        if (strcmp(card_id, id) == 0 || (name && strstr(line, name)))
            found = number;
    }
    fclose(list);
    return found;
}

bool is_regular_file(const char* path, struct stat* st)
{
    struct stat own {};
    struct stat& s = st ? *st : own;
    return stat(path, &s) == 0 && S_ISREG(s.st_mode);
}

int open_regular_file(const char* path)
{
    struct stat before {};
    if (stat(path, &before) != 0)
        return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK and O_NOCTTY for the file that may have been put in its place since the stat:
    // a FIFO's open does not wait, a terminal does not become ours.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
