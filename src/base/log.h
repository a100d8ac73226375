// The program's one diagnostic channel and its clock.
#pragma once

// Writes "gridlaunch-ui: " and the formatted message as one line to standard error with a
// single write(), so lines from different threads never mix. The message is cut at 1007 bytes.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// CLOCK_MONOTONIC in seconds; every time-out, debounce, animation and countdown uses it.
[[nodiscard]] double now_seconds();
