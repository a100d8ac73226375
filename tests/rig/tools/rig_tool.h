/* What every rig tool shares: one line of output for what it did, a loud end for what failed.
 * The tools run inside the rig's virtual machines, static, with nothing but kernel interfaces. */
#ifndef RIG_TOOL_H
#define RIG_TOOL_H

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>

/* Set by each tool's main, names the tool in every message. */
static const char* tool_name = "rig-tool";

/* Ends the tool: "NAME: message" on standard error, exit status 1. */
__attribute__((format(printf, 1, 2), noreturn)) static void fail(const char* format, ...)
{
    va_list args;
    fflush(stdout);
    fprintf(stderr, "%s: ", tool_name);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

/* Usage errors end with status 2, so a script can tell them from a failed device. */
__attribute__((noreturn)) static void usage_error(const char* usage)
{
    fprintf(stderr, "usage: %s %s\n", tool_name, usage);
    exit(2);
}

/* ioctl that repeats when a signal or a busy driver interrupted it. */
static inline int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && (errno == EINTR || errno == EAGAIN));
    return r;
}

static inline double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A whole decimal number, or the tool ends with a message naming what was wrong. */
static inline long parse_number(const char* text, const char* what)
{
    char* end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end)
        fail("%s: not a number: '%s'", what, text);
    return v;
}

static inline double parse_seconds(const char* text, const char* what)
{
    char* end;
    errno = 0;
    double v = strtod(text, &end);
    if (errno || end == text || *end || v < 0)
        fail("%s: not a number of seconds: '%s'", what, text);
    return v;
}

#endif
