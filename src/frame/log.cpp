#include "frame/log.h"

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
    char line[1024];
    memcpy(line, PREFIX, PREFIX_LEN);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line + PREFIX_LEN, MAX_TEXT + 1, format, args);
    va_end(args);
    size_t text = n < 0 ? 0 : (static_cast<size_t>(n) > MAX_TEXT ? MAX_TEXT : static_cast<size_t>(n));
    line[PREFIX_LEN + text] = '\n';
    ssize_t ignored = write(2, line, PREFIX_LEN + text + 1);
    (void)ignored;
}

double now_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
