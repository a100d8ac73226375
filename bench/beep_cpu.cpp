// The beep thread's CPU share as one line, for the aarch64 build run under emulation beside the
// host benchmark: "beep thread: X us CPU per period of 11.61 ms = Y % of one core".
#include <cstdio>

#include "beep_cpu.h"

int main()
{
    (void)beep_cpu_seconds_per_period(200);  // warm the caches and the math library
    double best = 1e9;
    for (int run = 0; run < 5; run++) {
        double s = beep_cpu_seconds_per_period(2000);
        if (s < best)
            best = s;
    }
    printf("beep thread: %.2f us CPU per period of %.2f ms = %.3f %% of one core\n", best * 1e6, PERIOD_SECONDS * 1e3,
           100.0 * best / PERIOD_SECONDS);
    return 0;
}
