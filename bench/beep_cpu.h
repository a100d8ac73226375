// The beep thread's own work, a period's synthesis, measured in CPU time of the measuring thread;
// shared by the host benchmark and the plain program that the aarch64 build runs under emulation.
#pragma once

#include <cstdint>
#include <ctime>

#include "audio/beep.h"

// CPU seconds per 512-frame period of synthesis at 44100 Hz over periods periods, a tone sounding
// in every frame (the costliest case: a sine per frame).
inline double beep_cpu_seconds_per_period(int periods)
{
    static int32_t samples[PERIOD_FRAMES * 2];
    timespec t0;
    timespec t1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    int position = 0;
    for (int k = 0; k < periods; k++) {
        if (position >= 44100 * 60)
            position = 0;
        (void)synthesize_period(880.0, 0.079, 44100 * 60, position, 44100, samples);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    const double seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) +
                           static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
    return seconds / periods;
}

// One period plays for 512 / 44100 s.
inline constexpr double PERIOD_SECONDS = 512.0 / 44100.0;
