// Drawing one whole menu screen against the plain copy of one frame, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "entries/catalogue.h"
#include "frame/theme.h"
#include "render/canvas.h"
#include "render/picture.h"
#include "render/screens.h"

namespace {

enum Contender { frame_copy, menu_picture, menu_template, contenders };
std::vector<double> seconds[contenders];
uint32_t source_frame[CANVAS_PIXELS];

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Times every iteration; the last call of a benchmark is its measured one.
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

void BM_MemcpyFrame(benchmark::State& state)
{
    timed(state, frame_copy, [] { memcpy(canvas.data(), source_frame, sizeof source_frame); });
}

void BM_MenuScreenPicture(benchmark::State& state)
{
    timed(state, menu_picture, [] { draw_menu_screen(1, 10); });
}

void BM_MenuScreenTemplate(benchmark::State& state)
{
    timed(state, menu_template, [] { draw_menu_screen(2, 10); });
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_MenuScreenPicture)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_MenuScreenTemplate)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_ratio(const char* what, Contender ours, Contender reference, double goal)
{
    double a = median(seconds[ours]);
    double b = median(seconds[reference]);
    if (a <= 0 || b <= 0) {
        printf("%-46s not measured\n", what);
        return;
    }
    printf("%-46s %8.2f us / %6.2f us = %.2fx (goal at most %.0fx: %s)\n", what, a * 1e6, b * 1e6, a / b, goal,
           a / b <= goal ? "met" : "NOT met");
}

// Six entries as in a typical storage: entry 1 with its picture, entry 2 with a title that the
// template screen splits over two lines.
void set_up_catalogue()
{
    memset(&catalogue, 0, sizeof catalogue);
    catalogue.count = 6;
    for (int i = 0; i < catalogue.count; i++) {
        BootEntry& e = catalogue.entries[i];
        snprintf(e.id, sizeof e.id, i == 0 ? "stock" : "os%d", i);
        snprintf(e.title, sizeof e.title, "Entry number %d", i);
        e.picture_tried = 1;
    }
    snprintf(catalogue.entries[2].title, sizeof catalogue.entries[2].title, "Tracker Sessions Deluxe Edition");
    auto* picture = static_cast<Picture*>(malloc(sizeof(Picture)));
    uint32_t x = 0x9e3779b9;
    for (uint32_t& p : picture->pixels) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = x & 0xFFFFFF;
    }
    memcpy(source_frame, picture->pixels, sizeof source_frame);
    catalogue.entries[1].picture = picture;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    set_up_catalogue();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian time per screen:\n");
    print_ratio("menu screen with a picture / memcpy of a frame", menu_picture, frame_copy, 10);
    print_ratio("menu screen with a template / memcpy of a frame", menu_template, frame_copy, 10);
    return 0;
}
