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
    // make two lines of one, an escape sequence would rewrite the console. The C0 controls, DEL
    // and the C1 controls (U+0080-U+009F, whose CSI the Linux console obeys as it does ESC [) are
    // written as \xNN, byte by byte; the rest of UTF-8 passes through. The escaped text is what
    // the 1007-byte cut applies to, and an escape is never cut in half.
    char line[1024];
    memcpy(line, PREFIX, PREFIX_LEN);
    size_t out = PREFIX_LEN;
    const size_t end = PREFIX_LEN + MAX_TEXT;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char next = i + 1 < length ? static_cast<unsigned char>(text[i + 1]) : 0;
        size_t bytes = c < 0x20 || c == 0x7F ? 1 : c == 0xC2 && next >= 0x80 && next <= 0x9F ? 2 : 0;
        if (bytes == 0) {
            if (out == end)
                break;
            line[out++] = static_cast<char>(c);
            continue;
        }
        if (out + 4 * bytes > end)
            break;
        static constexpr char HEX[] = "0123456789abcdef";
        for (size_t k = 0; k < bytes; k++) {
            unsigned char b = static_cast<unsigned char>(text[i + k]);
            line[out++] = '\\';
            line[out++] = 'x';
            line[out++] = HEX[b >> 4];
            line[out++] = HEX[b & 0xF];
        }
        i += bytes - 1;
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
