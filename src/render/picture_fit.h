// The fit of a decoded image to the 320x240 screen, split into rows so that the decoders can fit
// an image while it is being decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/canvas.h"

struct Picture;

// Where one target row or column samples its source: the two neighbours and the second's weight.
struct Tap {
    int first;
    int second;
    double weight;
};

// How a decoded src_w x src_h image lands on the screen: dw x dh pixels at (ox, oy), each target
// pixel sampling the source at (t + 0.5) / scale - 0.5 along each axis.
struct FitPlan {
    int src_w;
    int src_h;
    double scale;
    int dw;
    int dh;
    int ox;
    int oy;
};

// The fit of a w x h image decoded at its full size.
[[nodiscard]] FitPlan plan_fit(int w, int h);
// The fit of a w x h image that the decoder reduced by 1/denominator to src_w x src_h: placed
// where the full-size fit places it, sampled from the smaller image.
[[nodiscard]] FitPlan plan_reduced_fit(int w, int h, int denominator, int src_w, int src_h);
[[nodiscard]] Tap fit_tap(int target, double scale, int source_size);
// The largest JPEG DCT reduction (8, 4 or 2; 1 for none) whose output, ceil(w / d) x ceil(h / d),
// is still at least as large as the full-size fit of a w x h image.
[[nodiscard]] int choose_dct_denominator(int w, int h);

// Fits a whole decoded image (RGB, plan.src_w x plan.src_h) as the plan says.
void fit_planned(const FitPlan& plan, const uint8_t* rgb, Picture& out);

// EXIF orientations 1-8: how the stored image is turned and mirrored to stand upright. 5-8
// swap width and height.
[[nodiscard]] inline bool orientation_swaps_sides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}
// Fits a whole decoded image stored as stored_w x stored_h (RGB) with the given orientation:
// the plan is that of the upright image, and the result is the fit of the upright image.
// Takes two upright rows from the decoder heap; false when the heap refuses.
[[nodiscard]] bool fit_oriented(const FitPlan& plan, const uint8_t* rgb, int stored_w, int stored_h, int orientation,
                                Picture& out);

// Paints the letterbox around the plan's rectangle.
void fill_margins(const FitPlan& plan, Picture& out);
// One target row from the two source rows its tap names (RGB, 3 bytes a pixel).
void fit_row(const FitPlan& plan, const Tap* columns, const uint8_t* top, const uint8_t* bottom, double weight,
             uint32_t* target);

// Takes decoded RGB rows top first and fits each target row as soon as both of its source rows
// are in, keeping only the last two: memory does not grow with the picture's height.
struct RowFitter {
    FitPlan plan;
    Picture* out;
    Tap columns[CANVAS_WIDTH];
    uint8_t* window;
    size_t stride;
    int next;
    Tap next_tap;
};
// Sets up the window (from the decoder heap) and paints the margins; false when the heap refuses.
[[nodiscard]] bool row_fitter_start(RowFitter& f, const FitPlan& plan, Picture& out);

// The source columns the fit samples (two per target column at most), in order.
struct SampledColumns {
    int count;
    int source[2 * CANVAS_WIDTH];
};
// As row_fitter_start, for a decoder that can pick columns out of a row: each row slot holds
// only the sampled columns, in the order given back in columns.
[[nodiscard]] bool row_fitter_start_sampled(RowFitter& f, const FitPlan& plan, Picture& out, SampledColumns& columns);
// Where source row y is to be decoded.
[[nodiscard]] uint8_t* row_fitter_slot(RowFitter& f, int y);
// Source row y is in its slot: fits every target row that now has both of its rows.
void row_fitter_add(RowFitter& f, int y);
// Every target row is fitted; the rest of the source need not be decoded.
[[nodiscard]] bool row_fitter_done(const RowFitter& f);
void row_fitter_end(RowFitter& f);
