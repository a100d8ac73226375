// The beep thread's CPU time per second of stream: one period's synthesis (512 sines, the
// envelope and the stereo copy) against the 11.61 ms the period plays for, labelled with the
// machine it ran on; a native run adds the aarch64 build's figure under qemu when that build is
// there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "beep_cpu.h"
#include "bench_child.h"
#include "bench_timing.h"

namespace {

std::vector<double> synthesis;

void BM_BeepPeriodSynthesis(benchmark::State& state)
{
    static int32_t samples[PERIOD_FRAMES * 2];
    int position = 0;
    timed(state, synthesis, [&] {
        if (position >= 44100 * 60)
            position = 0;
        benchmark::DoNotOptimize(synthesize_period(880.0, 0.079, 44100 * 60, position, 44100, samples));
    });
}
BENCHMARK(BM_BeepPeriodSynthesis)->Iterations(20000);

void BM_BeepThreadCpu(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(beep_cpu_seconds_per_period(2000));
}
BENCHMARK(BM_BeepThreadCpu)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The goal is 1 % of one core: a period's CPU time at most 0.01 of the time it plays for.
    constexpr RatioStyle SHARE{48, "us", 1e6, 8, 8, 2, 4, 2};
    const std::vector<double> cpu{beep_cpu_seconds_per_period(20000)};
    const std::vector<double> period{PERIOD_SECONDS};
    const char* emulator = bench_emulator();
#if defined(__aarch64__)
    const char* arch = "aarch64";
#elif defined(__x86_64__)
    const char* arch = "x86-64";
#else
    const char* arch = "this machine";
#endif
    char label[96];
    snprintf(label, sizeof label, "beep thread CPU per period, %s%s", arch, emulator ? " emulated" : "");
    print_ratio(label, cpu, period, 0.01, SHARE);
    printf("  (wall time median %.2f us per period)\n", median(synthesis) * 1e6);
    // Under emulation the line above is already the aarch64 build's.
    if (emulator)
        return 0;
    struct stat st;
    if (stat(BEEP_CPU_AARCH64, &st) == 0) {
        printf("beep thread, aarch64 under qemu-aarch64-static: ");
        fflush(stdout);
        std::string command = std::string("qemu-aarch64-static ") + BEEP_CPU_AARCH64;
        if (system(command.c_str()) != 0)
            printf("could not be run\n");
    } else {
        printf("beep thread, aarch64: not built (cmake --preset aarch64 && cmake --build --preset aarch64 --target "
               "beep_cpu)\n");
    }
    return 0;
}
