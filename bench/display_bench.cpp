// Getting one frame out: the whole-frame present into a mapped panel buffer, upright and turned a
// quarter, and the fbdev staging and write, each against a memcpy of one frame into the same kind
// of memory in the same run; and the splash's cost per frame with partial updates against whole
// frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "bench_timing.h"
#include "display/display.h"
#include "display/fbdev.h"
#include "display/splash.h"
#include "render/canvas.h"
#include "render/picture.h"

namespace {

enum Contender {
    frame_copy,
    fbdev_frame_write,
    panel_upright,
    panel_turned,
    splash_partial,
    splash_whole,
    contenders
};
std::vector<double> seconds[contenders];
uint32_t source_frame[CANVAS_PIXELS];
// Shared mappings, as dumb buffers are: two of the largest panel used here.
constexpr size_t PANEL_BYTES = 320 * 320 * 4;
void* panel[2];
Picture* splash_picture;

void use_panel(int width, int height, int rotation)
{
    display = DisplayState{};
    display.width = width;
    display.height = height;
    display.rotation = rotation;
    display.pitch = static_cast<uint32_t>(width * 4);
    display.size = PANEL_BYTES;
    display.map[0] = panel[0];
    display.map[1] = panel[1];
}

void BM_MemcpyFrame(benchmark::State& state)
{
    timed(state, seconds[frame_copy], [] { memcpy(panel[0], source_frame, sizeof source_frame); });
}

// The device is a regular file in memory (tmpfs), so every present copies its 307200 bytes
// into page-cache pages as a framebuffer write copies them into video memory; /dev/null would
// copy nothing.
void BM_FbdevPresent(benchmark::State& state)
{
    display = DisplayState{};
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

// The copy a whole-frame DRM/KMS present makes before its flip: every canvas row into the buffer.
void BM_PresentUpright(benchmark::State& state)
{
    use_panel(320, 240, 0);
    timed(state, seconds[panel_upright], [] { benchmark::DoNotOptimize(copy_rows_to_buffer(1, 0, 240)); });
}

void BM_PresentTurned(benchmark::State& state)
{
    use_panel(240, 320, 90);
    timed(state, seconds[panel_turned], [] { benchmark::DoNotOptimize(copy_rows_to_buffer(1, 0, 240)); });
}

// One splash frame as the sweep draws it: the next reveal state, then either the rows that
// changed (about 5 levels a frame at the splash's pace) or the whole canvas into the buffer.
template <bool Partial>
void splash_frame(std::vector<double>& out, benchmark::State& state)
{
    use_panel(320, 240, 0);
    int level = 0;
    timed(state, out, [&level] {
        const int previous = level;
        level = level + 5 >= 240 ? 0 : level + 5;
        reveal_step(*splash_picture, level);
        if (Partial && level > previous)
            benchmark::DoNotOptimize(copy_rows_to_buffer(0, previous, level + 2));
        else
            benchmark::DoNotOptimize(copy_rows_to_buffer(0, 0, 240));
    });
}

void BM_SplashFramePartial(benchmark::State& state)
{
    splash_frame<true>(seconds[splash_partial], state);
}

void BM_SplashFrameWhole(benchmark::State& state)
{
    splash_frame<false>(seconds[splash_whole], state);
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_FbdevPresent)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PresentUpright)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PresentTurned)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_SplashFramePartial)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_SplashFrameWhole)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (void*& p : panel) {
        p = mmap(nullptr, PANEL_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return 1;
        memset(p, 0, PANEL_BYTES);
    }
    splash_picture = static_cast<Picture*>(malloc(sizeof(Picture)));
    uint32_t x = 0x9e3779b9;
    for (size_t i = 0; i < canvas.size(); i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        canvas[i] = x;
        source_frame[i] = x;
        splash_picture->pixels[i] = x & 0x00FFFFFFu;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian time per frame:\n");
    print_ratio("present into a mapped buffer, upright / memcpy", seconds[panel_upright], seconds[frame_copy], 3,
                MICROSECONDS);
    print_ratio("present into a mapped buffer, turned / memcpy", seconds[panel_turned], seconds[frame_copy], 6,
                MICROSECONDS);
    print_ratio("fbdev present / memcpy of a frame", seconds[fbdev_frame_write], seconds[frame_copy], 4, MICROSECONDS);
    print_ratio("splash frame, partial rows / whole frame", seconds[splash_partial], seconds[splash_whole], 1,
                MICROSECONDS);
    free(splash_picture);
    return 0;
}
