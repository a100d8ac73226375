// The test side's clock: CLOCK_MONOTONIC in seconds, the clock the program itself runs on.
#pragma once

#include <ctime>

inline double monotonic_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
