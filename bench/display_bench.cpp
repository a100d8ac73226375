// Getting one frame out: the fbdev staging and write, and the canvas-to-panel copy upright and
// turned, each against the plain copy of one frame in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "bench_timing.h"
#include "display/display.h"
#include "render/canvas.h"

namespace {

enum Contender { frame_copy, fbdev_frame_write, panel_upright, panel_turned, contenders };
std::vector<double> seconds[contenders];
uint32_t source_frame[CANVAS_PIXELS];
std::vector<uint32_t> panel(320 * 320);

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
    timed(state, seconds[frame_copy], [] { memcpy(panel.data(), source_frame, sizeof source_frame); });
}

// The device is a regular file in memory (tmpfs), so every present copies its 307200 bytes
// into page-cache pages as a framebuffer write copies them into video memory; /dev/null would
// copy nothing.
void BM_FbdevPresent(benchmark::State& state)
{
    char path[] = "/dev/shm/gridlaunch-fbdev-bench-XXXXXX";
    fbdev_fd = mkostemp(path, O_CLOEXEC);
    if (fbdev_fd < 0) {
        state.SkipWithError("cannot make a file in /dev/shm");
        return;
    }
    unlink(path);
    timed(state, seconds[fbdev_frame_write], [] { present_canvas(); });
    display_close();
}

void BM_CopyRowsUpright(benchmark::State& state)
{
    use_panel(320, 240, 0);
    timed(state, seconds[panel_upright], [] { benchmark::DoNotOptimize(copy_rows_to_buffer(0, 0, 240)); });
}

void BM_CopyRowsTurned(benchmark::State& state)
{
    use_panel(240, 320, 90);
    timed(state, seconds[panel_turned], [] { benchmark::DoNotOptimize(copy_rows_to_buffer(0, 0, 240)); });
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_FbdevPresent)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CopyRowsUpright)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CopyRowsTurned)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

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
    print_ratio("fbdev present / memcpy of a frame", seconds[fbdev_frame_write], seconds[frame_copy], 4, MICROSECONDS);
    print_ratio("panel copy upright / memcpy of a frame", seconds[panel_upright], seconds[frame_copy], 4, MICROSECONDS);
    print_ratio("panel copy turned a quarter / memcpy of a frame", seconds[panel_turned], seconds[frame_copy], 10,
                MICROSECONDS);
    return 0;
}
