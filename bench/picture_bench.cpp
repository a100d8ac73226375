// load_picture (decode and fit) against a bare stbi_load of the same file, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stb_image.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_timing.h"
#include "render/picture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

struct Sample {
    const char* label;
    int w, h;
    bool jpeg;
    std::string path;
    std::vector<double> ours;
    std::vector<double> bare;
    std::vector<double> fit;
};

Sample samples[] = {
    {"320x240 PNG", 320, 240, false, {}, {}, {}, {}},
    {"1920x1080 PNG", 1920, 1080, false, {}, {}, {}, {}},
    {"4000x3000 JPEG", 4000, 3000, true, {}, {}, {}, {}},
};
std::string folder;

// Photo-like content: smooth light and colour changes with a little grain, so the encoders
// compress it as they would a picture rather than flat colour or pure noise.
bool write_sample(Sample& s)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(s.w) * s.h * 3);
    uint32_t x = 0x2545F491;
    for (int y = 0; y < s.h; y++)
        for (int c = 0; c < s.w; c++) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            double u = static_cast<double>(c) / s.w;
            double v = static_cast<double>(y) / s.h;
            double grain = static_cast<double>(x & 7) - 3.5;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * s.w + c) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(120 + 100 * std::sin(6 * u + 2 * v) + grain, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(110 + 90 * std::cos(5 * v - 3 * u) + grain, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(90 + 80 * std::sin(9 * u * v) + grain, 0.0, 255.0));
        }
    s.path = folder + "/" + std::to_string(s.w) + "x" + std::to_string(s.h) + (s.jpeg ? ".jpg" : ".png");
    if (s.jpeg)
        return stbi_write_jpg(s.path.c_str(), s.w, s.h, 3, rgb.data(), 90) != 0;
    return stbi_write_png(s.path.c_str(), s.w, s.h, 3, rgb.data(), s.w * 3) != 0;
}

bool run_load_picture(const Sample& s)
{
    Picture* p = load_picture(s.path.c_str());
    benchmark::DoNotOptimize(p);
    free(p);
    return p != nullptr;
}

bool run_bare_stbi_load(const Sample& s)
{
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load(s.path.c_str(), &w, &h, &n, 3);
    benchmark::DoNotOptimize(rgb);
    stbi_image_free(rgb);
    return rgb != nullptr;
}

// Both contenders in every iteration, their order swapped each time, so that both see the same
// machine state; the reported time is the pair.
void BM_LoadPictureAgainstStbiLoad(benchmark::State& state)
{
    Sample& s = samples[state.range(0)];
    state.SetLabel(s.label);
    s.ours.clear();
    s.bare.clear();
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; turn++) {
            bool ours = (turn == 0) == ours_first;
            double t0 = now_seconds();
            bool ok = ours ? run_load_picture(s) : run_bare_stbi_load(s);
            (ours ? s.ours : s.bare).push_back(now_seconds() - t0);
            if (!ok)
                state.SkipWithError(ours ? "load_picture failed" : "stbi_load failed");
        }
        ours_first = !ours_first;
    }
}

// The fit alone, on the already decoded image: what load_picture adds to the decoder's work,
// apart from the header check and the allocation.
void BM_FitPicture(benchmark::State& state)
{
    Sample& s = samples[state.range(0)];
    state.SetLabel(s.label);
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load(s.path.c_str(), &w, &h, &n, 3);
    auto* picture = static_cast<Picture*>(malloc(sizeof(Picture)));
    if (!rgb || !picture) {
        state.SkipWithError("cannot decode");
        stbi_image_free(rgb);
        free(picture);
        return;
    }
    timed(state, s.fit, [&] {
        fit_picture(rgb, w, h, *picture);
        benchmark::DoNotOptimize(picture->pixels[0]);
    });
    stbi_image_free(rgb);
    free(picture);
}

BENCHMARK(BM_FitPicture)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_LoadPictureAgainstStbiLoad)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadPictureAgainstStbiLoad)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_LoadPictureAgainstStbiLoad)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(6.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/gridlaunch-picture-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "cannot make a folder in /tmp\n");
        return 1;
    }
    folder = pattern;
    for (Sample& s : samples)
        if (!write_sample(s)) {
            fprintf(stderr, "cannot write %s\n", s.label);
            return 1;
        }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian time per file, load_picture / bare stbi_load (goal: the fit adds at most 5%%):\n");
    for (const Sample& s : samples) {
        double a = median(s.ours);
        double b = median(s.bare);
        double f = median(s.fit);
        if (a <= 0 || b <= 0)
            printf("%-16s not measured\n", s.label);
        else
            printf("%-16s %9.3f ms / %9.3f ms = %.3fx (goal at most 1.05x: %s); the fit alone %7.1f us, %.1f%% of the decode\n",
                   s.label, a * 1e3, b * 1e3, a / b, a / b <= 1.05 ? "met" : "NOT met", f * 1e6, 100 * f / b);
        unlink(s.path.c_str());
    }
    rmdir(folder.c_str());
    return 0;
}
