// What every benchmark here shares: its own timing of each iteration, on the program's clock,
// so that the medians of two contenders from the same run can be set side by side as a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/log.h"

// Times every iteration into seconds, emptied first so that only the library's final, measured
// call of the benchmark is kept.
template <typename Work>
void timed(benchmark::State& state, std::vector<double>& seconds, Work work)
{
    seconds.clear();
    for (auto _ : state) {
        double t0 = now_seconds();
        work();
        benchmark::ClobberMemory();
        seconds.push_back(now_seconds() - t0);
    }
}

// Taken by value: the samples stay in the order they were measured.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Two contenders in turns: each iteration of the benchmark is one round in which both run a
// batch of calls, the one that goes first swapping every round, so load that comes and goes
// falls on both alike. Each round keeps its median call per contender, so ours[i] and
// anchor[i] come from the same moment.
template <typename Ours, typename Anchor>
void alternate(benchmark::State& state, std::vector<double>& ours, std::vector<double>& anchor, int calls,
               Ours run_ours, Anchor run_anchor)
{
    ours.clear();
    anchor.clear();
    std::vector<double> batch;
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; turn++) {
            bool mine = (turn == 0) == ours_first;
            batch.clear();
            for (int i = 0; i < calls; i++) {
                double t0 = now_seconds();
                if (mine)
                    run_ours();
                else
                    run_anchor();
                benchmark::ClobberMemory();
                batch.push_back(now_seconds() - t0);
            }
            (mine ? ours : anchor).push_back(median(batch));
        }
        ours_first = !ours_first;
    }
}

// How a ratio line shows its figures: the width of the label column, the unit of the two
// medians with their widths and decimals, and the decimals of the ratio and of the goal.
struct RatioStyle {
    int label_width;
    const char* unit;
    double per_second;
    int ours_width;
    int reference_width;
    int time_decimals;
    int ratio_decimals;
    int goal_decimals;
};

// Work of a few microseconds, against the copy of one frame.
inline constexpr RatioStyle MICROSECONDS{46, "us", 1e6, 8, 6, 2, 2, 1};
// Work of a large fraction of a second, against another program on the same file.
inline constexpr RatioStyle MILLISECONDS{44, "ms", 1e3, 7, 7, 1, 3, 2};

// One line: both medians, the median ratio with its smallest and largest, and whether the median
// stays within the goal. Samples measured in turns (the same count on both sides) give one
// ratio per turn; otherwise the one ratio of the medians is all there is.
inline void print_ratio(const char* what, const std::vector<double>& ours, const std::vector<double>& reference,
                        double goal, const RatioStyle& style)
{
    double a = median(ours);
    double b = median(reference);
    if (a <= 0 || b <= 0) {
        printf("%-*s not measured\n", style.label_width, what);
        return;
    }
    std::vector<double> ratios;
    if (ours.size() == reference.size())
        for (size_t i = 0; i < ours.size(); i++)
            if (reference[i] > 0)
                ratios.push_back(ours[i] / reference[i]);
    if (ratios.empty())
        ratios.push_back(a / b);
    double r = median(ratios);
    auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    printf("%-*s %*.*f %s / %*.*f %s = %.*fx (min %.*fx, max %.*fx; goal at most %.*fx: %s)\n", style.label_width, what,
           style.ours_width, style.time_decimals, a * style.per_second, style.unit, style.reference_width,
           style.time_decimals, b * style.per_second, style.unit, style.ratio_decimals, r, style.ratio_decimals, *low,
           style.ratio_decimals, *high, style.goal_decimals, goal, r <= goal ? "met" : "NOT met");
}

// A figure this run cannot measure the way it claims, with the reason, in place of its line.
inline void print_left_out(const char* what, const char* why, const RatioStyle& style)
{
    printf("%-*s left out: %s\n", style.label_width, what, why);
}
