// What another process holds open, read from /proc/PID/fd.
#pragma once

#include <string>
#include <sys/types.h>

// The descriptor number under which pid holds path open (a file since deleted counts too), or -1.
[[nodiscard]] int descriptor_on(pid_t pid, const std::string& path);

[[nodiscard]] inline bool holds_open(pid_t pid, const std::string& path)
{
    return descriptor_on(pid, path) >= 0;
}

// How many descriptors pid holds open.
[[nodiscard]] int descriptor_count(pid_t pid);
