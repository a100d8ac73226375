// Drawing one whole menu screen against the plain copy of one frame, the two in turns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "entries/catalogue.h"
#include "render/canvas.h"
#include "render/picture.h"
#include "render/picture_loader.h"
#include "render/screens.h"
#include "render/theme.h"

namespace {

// Each drawing has a frame copy of its own, so a ratio compares only samples taken in turns with
// each other; contenders comes last because it sizes the array below.
enum Contender { frame_copy_picture, menu_picture, frame_copy_template, menu_template, contenders };
std::vector<double> seconds[contenders];
uint32_t source_frame[CANVAS_PIXELS];
constexpr int ROUNDS = 31;
constexpr int CALLS = 100;

void copy_frame()
{
    memcpy(canvas.data(), source_frame, sizeof source_frame);
}

void BM_MenuScreenPicture(benchmark::State& state)
{
    alternate(
        state, seconds[menu_picture], seconds[frame_copy_picture], CALLS, [] { draw_menu_screen(1, 10); }, copy_frame);
}

void BM_MenuScreenTemplate(benchmark::State& state)
{
    alternate(
        state, seconds[menu_template], seconds[frame_copy_template], CALLS, [] { draw_menu_screen(2, 10); },
        copy_frame);
}

// The fixed count stops the library from choosing its own; with an odd number of rounds the median
// can be a middle sample.
BENCHMARK(BM_MenuScreenPicture)->Iterations(ROUNDS);
BENCHMARK(BM_MenuScreenTemplate)->Iterations(ROUNDS);

// Six entries as in a typical storage: entry 1 with its picture, entry 2 with a title that the
// template screen splits over two lines.
void set_up_catalogue()
{
    memset(&catalogue, 0, sizeof catalogue);
    catalogue.count = 6;
    for (int i = 0; i < catalogue.count; i++) {
        BootEntry& e = catalogue.entries[i];
        // For i = 0 the format has no %d and the extra argument is ignored, so the ids run stock,
        // os1 to os5.
        snprintf(e.id, sizeof e.id, i == 0 ? "stock" : "os%d", i);
        snprintf(e.title, sizeof e.title, "Entry number %d", i);
    }
    // Must follow the loop, which would otherwise overwrite this title with "Entry number 2".
    snprintf(catalogue.entries[2].title, sizeof catalogue.entries[2].title, "Tracker Sessions Deluxe Edition");
    auto* picture = static_cast<Picture*>(malloc(sizeof(Picture)));
    // A xorshift state must not start at zero, or it would stay zero; the fixed seed gives the
    // same pixels in every run.
    uint32_t x = 0x9e3779b9;
    for (uint32_t& p : picture->pixels) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = x & 0xFFFFFF;
    }
    // Taken before the picture is handed over, as the pointer is not used here afterwards.
    memcpy(source_frame, picture->pixels, sizeof source_frame);
    entry_picture_set(1, picture);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    set_up_catalogue();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian time per screen:\n");
    // The lists are filled during the run; a benchmark filtered out on the command line leaves its
    // pair empty.
    print_ratio("menu screen with a picture / memcpy of a frame", seconds[menu_picture], seconds[frame_copy_picture],
                10, MICROSECONDS);
    print_ratio("menu screen with a template / memcpy of a frame", seconds[menu_template], seconds[frame_copy_template],
                10, MICROSECONDS);
    return 0;
}
