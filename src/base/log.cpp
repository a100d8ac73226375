#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {
constexpr char PREFIX[] = "gridlaunch-ui: ";
constexpr size_t PREFIX_LEN = sizeof(PREFIX) - 1;
constexpr size_t MAX_TEXT = 1007;
}  // namespace

void log_line(const char* format, ...)
{
    char text[MAX_TEXT + 1];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    size_t length = n < 0 ? 0 : (static_cast<size_t>(n) > MAX_TEXT ? MAX_TEXT : static_cast<size_t>(n));

    // Names, titles and values from the user's storage may hold control bytes: a line feed would
    // make two lines of one, an escape sequence would rewrite the console. They are written as
    // \xNN, and the escaped text is what the 1007-byte cut applies to.
    char line[1024];
    memcpy(line, PREFIX, PREFIX_LEN);
    size_t out = PREFIX_LEN;
    const size_t end = PREFIX_LEN + MAX_TEXT;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F) {
            if (out == end)
                break;
            line[out++] = static_cast<char>(c);
            continue;
        }
        if (out + 4 > end)
            break;
        static constexpr char HEX[] = "0123456789abcdef";
        line[out++] = '\\';
        line[out++] = 'x';
        line[out++] = HEX[c >> 4];
        line[out++] = HEX[c & 0xF];
    }
    line[out] = '\n';
    ssize_t ignored = write(2, line, out + 1);
    (void)ignored;
}

double now_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
