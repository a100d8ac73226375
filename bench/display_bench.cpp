// Getting one frame out: the fbdev staging and write, and the canvas-to-panel copy upright and
// turned, each against the plain copy of one frame in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "display/display.h"
#include "render/canvas.h"

namespace {

enum Contender { frame_copy, fbdev_frame_write, panel_upright, panel_turned, contenders };
std::vector<double> seconds[contenders];
uint32_t source_frame[CANVAS_PIXELS];
std::vector<uint32_t> panel(320 * 320);

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <typename Work>
void timed(benchmark::State& state, Contender who, Work work)
{
    seconds[who].clear();
    for (auto _ : state) {
        double t0 = now();
        work();
        benchmark::ClobberMemory();
        seconds[who].push_back(now() - t0);
    }
}

void use_panel(int width, int height, int rotation)
{
    display.width = width;
    display.height = height;
    display.rotation = rotation;
    display.pitch = static_cast<uint32_t>(width * 4);
    display.size = panel.size() * 4;
    display.map[0] = panel.data();
}

void BM_MemcpyFrame(benchmark::State& state)
{
    timed(state, frame_copy, [] { memcpy(panel.data(), source_frame, sizeof source_frame); });
}

// The device is /dev/null, so what is measured is the staging plus one write call.
void BM_FbdevPresent(benchmark::State& state)
{
    fbdev_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    timed(state, fbdev_frame_write, [] { present_canvas(); });
    display_close();
}

void BM_CopyRowsUpright(benchmark::State& state)
{
    use_panel(320, 240, 0);
    timed(state, panel_upright, [] { benchmark::DoNotOptimize(copy_rows_to_buffer(0, 0, 240)); });
}

void BM_CopyRowsTurned(benchmark::State& state)
{
    use_panel(240, 320, 90);
    timed(state, panel_turned, [] { benchmark::DoNotOptimize(copy_rows_to_buffer(0, 0, 240)); });
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_FbdevPresent)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CopyRowsUpright)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CopyRowsTurned)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_ratio(const char* what, Contender ours, double goal)
{
    double a = median(seconds[ours]);
    double b = median(seconds[frame_copy]);
    if (a <= 0 || b <= 0) {
        printf("%-46s not measured\n", what);
        return;
    }
    printf("%-46s %8.2f us / %6.2f us = %.2fx (goal at most %.0fx: %s)\n", what, a * 1e6, b * 1e6, a / b, goal,
           a / b <= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    uint32_t x = 0x9e3779b9;
    for (size_t i = 0; i < canvas.size(); i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        canvas[i] = x;
        source_frame[i] = x;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian time per frame:\n");
    print_ratio("fbdev present / memcpy of a frame", fbdev_frame_write, 4);
    print_ratio("panel copy upright / memcpy of a frame", panel_upright, 4);
    print_ratio("panel copy turned a quarter / memcpy of a frame", panel_turned, 10);
    return 0;
}
