// Getting one frame out, each contender in turns with an anchor doing the same work: the
// whole-frame present into a mapped panel buffer upright (against a memcpy of one frame into the
// same kind of memory) and turned a quarter (against a plain rotate-and-copy loop), the fbdev
// present (against masking one frame and writing it to the same file); and the splash's cost
// per frame with partial updates against whole frames.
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

// The screen the benchmark presents on.
Display screen;
DisplayState& display = screen.kms;
int& fbdev_fd = screen.fbdev_fd;

enum Contender {
    frame_copy,
    panel_upright,
    rotate_copy,
    panel_turned,
    masked_write,
    fbdev_frame_write,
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
// Rounds of each pair, and calls of each contender in a round.
constexpr int ROUNDS = 31;
constexpr int CALLS = 100;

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

// The copy a whole-frame DRM/KMS present makes before its flip: every canvas row into the
// buffer, against a memcpy of one frame into the same kind of memory.
void BM_PresentUpright(benchmark::State& state)
{
    use_panel(320, 240, 0);
    alternate(
        state, seconds[panel_upright], seconds[frame_copy], CALLS,
        [] { benchmark::DoNotOptimize(copy_rows_to_buffer(display, 1, 0, 240)); },
        [] { memcpy(panel[0], source_frame, sizeof source_frame); });
}

// The turned present against the plain loop doing the same: each canvas row masked down one
// column of the 240x320 panel, right to left, at the panel's pitch as the display reports it.
void rotate_and_copy()
{
    auto* out = static_cast<uint32_t*>(panel[0]);
    const size_t words = display.pitch / 4;
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            out[static_cast<size_t>(x) * words + static_cast<size_t>(CANVAS_HEIGHT - 1 - y)] =
                canvas[static_cast<size_t>(y) * CANVAS_WIDTH + static_cast<size_t>(x)] & 0x00FFFFFFu;
}

void BM_PresentTurned(benchmark::State& state)
{
    use_panel(240, 320, 90);
    alternate(
        state, seconds[panel_turned], seconds[rotate_copy], CALLS,
        [] { benchmark::DoNotOptimize(copy_rows_to_buffer(display, 1, 0, 240)); }, rotate_and_copy);
}

// The device is a regular file in memory (tmpfs), so every present copies its 307200 bytes
// into page-cache pages as a framebuffer write copies them into video memory; /dev/null would
// copy nothing. The anchor masks the frame into its own buffer and writes it at the start of
// the same file.
uint32_t masked_frame[CANVAS_PIXELS];

void mask_and_write()
{
    for (size_t i = 0; i < canvas.size(); i++)
        masked_frame[i] = canvas[i] & 0x00FFFFFFu;
    benchmark::DoNotOptimize(pwrite(fbdev_fd, masked_frame, sizeof masked_frame, 0));
}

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
    alternate(
        state, seconds[fbdev_frame_write], seconds[masked_write], CALLS, [] { present_canvas(screen); },
        mask_and_write);
    display_close(screen);
}

// One splash frame as the sweep draws it: the next reveal state, then either the rows that
// changed (about 5 levels a frame at the splash's pace) or the whole canvas into the buffer.
template <bool Partial>
void splash_frame(int& level)
{
    const int previous = level;
    level = level + 5 >= 240 ? 0 : level + 5;
    reveal_step(*splash_picture, level);
    if (Partial && level > previous)
        benchmark::DoNotOptimize(copy_rows_to_buffer(display, 0, previous, level + 2));
    else
        benchmark::DoNotOptimize(copy_rows_to_buffer(display, 0, 0, 240));
}

void BM_SplashFrame(benchmark::State& state)
{
    use_panel(320, 240, 0);
    int partial_level = 0;
    int whole_level = 0;
    alternate(
        state, seconds[splash_partial], seconds[splash_whole], CALLS,
        [&partial_level] { splash_frame<true>(partial_level); }, [&whole_level] { splash_frame<false>(whole_level); });
}

BENCHMARK(BM_PresentUpright)->Iterations(ROUNDS);
BENCHMARK(BM_PresentTurned)->Iterations(ROUNDS);
BENCHMARK(BM_FbdevPresent)->Iterations(ROUNDS);
BENCHMARK(BM_SplashFrame)->Iterations(ROUNDS);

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
    print_ratio("present turned / plain rotate-and-copy loop", seconds[panel_turned], seconds[rotate_copy], 1.2,
                MICROSECONDS);
    print_ratio("fbdev present / mask and write of a frame", seconds[fbdev_frame_write], seconds[masked_write], 1.2,
                MICROSECONDS);
    print_ratio("splash frame, partial rows / whole frame", seconds[splash_partial], seconds[splash_whole], 1,
                MICROSECONDS);
    free(splash_picture);
    return 0;
}
