// An encoder turn to an entry whose picture is a 12-megapixel progressive JPEG, after one second
// of idle countdown in which the loader had time to decode it: the menu cycle's work from the
// turn to the frame written out (drawing the menu for the entry and presenting it through fbdev),
// against libjpeg-turbo's own 1/8 decode of the same file, the work that cycle did before the
// pictures were decoded ahead. The two take turns, round after round.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_pictures.h"
#include "bench_timing.h"
#include "display/display.h"
#include "display/fbdev.h"
#include "entries/catalogue.h"
#include "render/picture.h"
#include "render/picture_loader.h"
#include "render/screens.h"

namespace {

// The screen the benchmark presents on.
Display screen;
int& fbdev_fd = screen.fbdev_fd;

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;
std::string picture_path;
std::vector<double> turn_seconds;
std::vector<double> decode_seconds;

// A fresh menu of the stock entry (its template) and the entry with the picture, the first
// frame up and the loader started, as the menu loop leaves them; then one idle second.
void first_frame_and_idle()
{
    while (picture_loader_running())
        usleep(1000);
    for (BootEntry& e : catalogue.entries) {
        free(e.picture);
        e.picture = nullptr;
        e.picture_tried = 0;
        e.picture_ahead = nullptr;
        e.picture_ahead_tried = 0;
    }
    draw_menu_screen(0, 20);
    present_canvas(screen);
    picture_loader_start(0);
    for (int i = 0; i < 10; i++)
        usleep(100 * 1000);
}

void BM_TurnToFrame(benchmark::State& state)
{
    turn_seconds.clear();
    decode_seconds.clear();
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; turn++) {
            double t0 = 0;
            if ((turn == 0) == ours_first) {
                first_frame_and_idle();
                t0 = now_seconds();
                draw_menu_screen(1, 20);
                present_canvas(screen);
                turn_seconds.push_back(now_seconds() - t0);
            } else {
                t0 = now_seconds();
                (void)libjpeg_eighth(picture_path.c_str());
                decode_seconds.push_back(now_seconds() - t0);
            }
        }
        ours_first = !ours_first;
    }
}

BENCHMARK(BM_TurnToFrame)->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char folder[] = "/dev/shm/gridlaunch-browse-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        fprintf(stderr, "cannot make a folder in /dev/shm\n");
        return 1;
    }
    picture_path = std::string(folder) + "/gridlaunch.jpg";
    std::string fb = std::string(folder) + "/fb";
    bool made = write_photo_jpeg(picture_path.c_str(), WIDTH, HEIGHT, true);
    fbdev_fd = open(fb.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made && fbdev_fd >= 0) {
        memset(&catalogue, 0, sizeof catalogue);
        catalogue.count = 2;
        snprintf(catalogue.entries[0].id, sizeof catalogue.entries[0].id, "stock");
        snprintf(catalogue.entries[0].title, sizeof catalogue.entries[0].title, "AKAI original firmware");
        snprintf(catalogue.entries[1].id, sizeof catalogue.entries[1].id, "os1");
        snprintf(catalogue.entries[1].title, sizeof catalogue.entries[1].title, "Entry number 1");
        snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", picture_path.c_str());
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    unlink(picture_path.c_str());
    unlink(fb.c_str());
    rmdir(folder);
    if (!made || fbdev_fd < 0) {
        fprintf(stderr, "cannot write the picture or the frame file in %s\n", folder);
        return 1;
    }
    display_close(screen);

    printf("\nmedian time per turn:\n");
    print_ratio("turn to frame, 12 MP progressive JPEG / 1/8 decode", turn_seconds, decode_seconds, 0.1,
                MILLISECONDS);
    return 0;
}
