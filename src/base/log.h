// The program's one diagnostic channel and its clock.
#pragma once

// Writes "gridlaunch-ui: " and the formatted message as one line to standard error with a
// single write(), so lines from different threads never mix. Control bytes, the C1 controls and
// bytes that are not UTF-8 are written as \xNN (see text_escape.h); the escaped message is cut
// at 1007 bytes.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A mistake on the user's storage that its author can fix (a skipped folder, a theme line that
// does nothing, a picture that cannot be shown): logged as log_line does, kept for the check
// mode, and sent on the status channel as "problem PATH TEXT". path is the file or folder the
// line is about. Safe from any thread.
void log_problem(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The problems logged so far, also those past the ones kept.
[[nodiscard]] int problems_logged();

inline constexpr int PROBLEMS_KEPT = 128;

struct LoggedProblem {
    char path[1024];  // escaped, cut as the text is
    char text[1008];  // the log line's message, escaped
};

// Problem i (0 to PROBLEMS_KEPT - 1) once it is complete, else nullptr.
[[nodiscard]] const LoggedProblem* logged_problem(int i);

// Whether log lines go to standard error (the default); the check mode reports on standard
// output instead.
void log_to_stderr(bool on);

// CLOCK_MONOTONIC in seconds; every time-out, debounce, animation and countdown uses it.
[[nodiscard]] double now_seconds();
