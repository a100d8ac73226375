#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "base/status_channel.h"
#include "base/text_escape.h"

namespace {
constexpr char PREFIX[] = "gridlaunch-ui: ";
constexpr size_t PREFIX_LEN = sizeof(PREFIX) - 1;
constexpr size_t MAX_TEXT = 1007;

std::atomic<bool> to_stderr{true};

struct ProblemSlot {
    std::atomic<bool> ready;
    LoggedProblem problem;
};
ProblemSlot problem_slots[PROBLEMS_KEPT];
std::atomic<int> problems_seen{0};

// Names, titles and values from the user's storage may hold control bytes: a line feed would
// make two lines of one, an escape sequence would rewrite the console. The escaped text is what
// the 1007-byte cut applies to.
void write_line(const char* text, int n)
{
    size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    if (length > MAX_TEXT * 4)
        length = MAX_TEXT * 4;
    char line[1024];
    memcpy(line, PREFIX, PREFIX_LEN);
    size_t out = PREFIX_LEN + escape_text(text, length, line + PREFIX_LEN, MAX_TEXT + 1);
    line[out] = '\n';
    if (to_stderr.load(std::memory_order_relaxed)) {
        ssize_t ignored = write(2, line, out + 1);
        (void)ignored;
    }
}

}  // namespace

void log_line(const char* format, ...)
{
    // Room for a message of 1007 bytes even when every byte of it is escaped.
    char text[MAX_TEXT * 4 + 1];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write_line(text, n);
}

void log_problem(const char* path, const char* format, ...)
{
    char text[MAX_TEXT * 4 + 1];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write_line(text, n);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;

    int i = problems_seen.fetch_add(1, std::memory_order_relaxed);
    if (i < PROBLEMS_KEPT) {
        LoggedProblem& p = problem_slots[i].problem;
        escape_text(path, strlen(path), p.path, sizeof p.path);
        escape_text(text, length, p.text, sizeof p.text);
        problem_slots[i].ready.store(true, std::memory_order_release);
    }
    const char* fields[] = {"problem", path, text};
    status_send(fields, 3);
}

int problems_logged()
{
    return problems_seen.load(std::memory_order_relaxed);
}

const LoggedProblem* logged_problem(int i)
{
    if (i < 0 || i >= PROBLEMS_KEPT || !problem_slots[i].ready.load(std::memory_order_acquire))
        return nullptr;
    return &problem_slots[i].problem;
}

void log_to_stderr(bool on)
{
    to_stderr.store(on, std::memory_order_relaxed);
}

double now_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
