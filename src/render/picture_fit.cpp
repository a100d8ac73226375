#include "render/picture_fit.h"

#include <algorithm>
#include <cstring>

#include "render/canvas.h"
#include "render/decoder_heap.h"
#include "render/picture.h"

// The fit rounds every multiplication and addition to double on its own, the same on every
// machine: a multiply fused with the following add (aarch64 does so by default) rounds once and
// moves values that lie close to .5 to the other side.
#pragma GCC optimize("fp-contract=off")

namespace {

// Each pixel's three bytes read as one little-endian word together with the next pixel's first
// byte; swapped, red, green and blue sit in bits 24-31, 16-23 and 8-15, and the shift drops the
// extra byte. The last pixel has no next byte to borrow and is put together byte by byte.
void copy_row(const uint8_t* rgb, int n, uint32_t* target)
{
    for (int i = 0; i < n - 1; i++) {
        uint32_t word;
        memcpy(&word, rgb + static_cast<size_t>(i) * 3, sizeof word);
        target[i] = __builtin_bswap32(word) >> 8;
    }
    const uint8_t* last = rgb + static_cast<size_t>(n - 1) * 3;
    target[n - 1] = static_cast<uint32_t>(last[0]) << 16 | static_cast<uint32_t>(last[1]) << 8 | last[2];
}

}  // namespace

FitPlan plan_fit(int w, int h)
{
    double sx = 320.0 / w;
    double sy = 240.0 / h;
    FitPlan p{};
    p.src_w = w;
    p.src_h = h;
    p.scale = std::min(sx, sy);
    p.dw = std::min(static_cast<int>(w * p.scale + 0.5), CANVAS_WIDTH);
    p.dh = std::min(static_cast<int>(h * p.scale + 0.5), CANVAS_HEIGHT);
    p.ox = (CANVAS_WIDTH - p.dw) / 2;
    p.oy = (CANVAS_HEIGHT - p.dh) / 2;
    return p;
}

FitPlan plan_reduced_fit(int w, int h, int denominator, int src_w, int src_h)
{
    FitPlan p = plan_fit(w, h);
    p.src_w = src_w;
    p.src_h = src_h;
    // Reduced pixel k covers full pixels k * d to (k + 1) * d - 1, so a full-size position f sits
    // at (f + 0.5) / d - 0.5 in the reduced image: the same formula with the scale times d.
    p.scale *= denominator;
    return p;
}

Tap fit_tap(int target, double scale, int source_size)
{
    double f = (target + 0.5) / scale - 0.5;
    Tap t{0, 0, 0.0};
    if (f >= 0) {
        t.first = std::min(static_cast<int>(f), source_size - 1);
        t.weight = f - static_cast<int>(f);
    }
    t.second = t.first + 1 < source_size ? t.first + 1 : source_size - 1;
    return t;
}

int choose_dct_denominator(int w, int h)
{
    FitPlan p = plan_fit(w, h);
    for (int d : {8, 4, 2}) {
        // The decoder rounds a reduced side up.
        int64_t rw = (int64_t{w} + d - 1) / d;
        int64_t rh = (int64_t{h} + d - 1) / d;
        if (rw >= p.dw && rh >= p.dh)
            return d;
    }
    return 1;
}

// Paints only what the image leaves uncovered; the rest is overwritten anyway.
void fill_margins(const FitPlan& plan, Picture& out)
{
    uint32_t* p = out.pixels;
    std::fill(p, p + plan.oy * CANVAS_WIDTH, LETTERBOX_COLOUR);
    std::fill(p + (plan.oy + plan.dh) * CANVAS_WIDTH, p + CANVAS_PIXELS, LETTERBOX_COLOUR);
    for (int r = plan.oy; r < plan.oy + plan.dh; r++) {
        uint32_t* row = p + r * CANVAS_WIDTH;
        std::fill(row, row + plan.ox, LETTERBOX_COLOUR);
        std::fill(row + plan.ox + plan.dw, row + CANVAS_WIDTH, LETTERBOX_COLOUR);
    }
}

void fit_row(const FitPlan& plan, const Tap* columns, const uint8_t* top, const uint8_t* bottom, double weight,
             uint32_t* target)
{
    // At a scale of exactly 1 every weight is 0 and every column its own source column, so the
    // result is the source row as it is.
    if (plan.scale == 1.0) {
        copy_row(top, plan.dw, target);
        return;
    }
    double ty = weight;
    double uy = 1 - ty;
    for (int c = 0; c < plan.dw; c++) {
        const Tap& col = columns[c];
        const uint8_t* a = top + static_cast<size_t>(col.first) * 3;
        const uint8_t* b = top + static_cast<size_t>(col.second) * 3;
        const uint8_t* d = bottom + static_cast<size_t>(col.first) * 3;
        const uint8_t* e = bottom + static_cast<size_t>(col.second) * 3;
        double tx = col.weight;
        double ux = 1 - tx;
        uint32_t value = 0;
        for (int ch = 0; ch < 3; ch++) {
            double v = (a[ch] * ux + b[ch] * tx) * uy + (d[ch] * ux + e[ch] * tx) * ty;
            value = value << 8 | static_cast<uint32_t>(v + 0.5);
        }
        target[c] = value;
    }
}

void fit_planned(const FitPlan& plan, const uint8_t* rgb, Picture& out)
{
    fill_margins(plan, out);
    Tap columns[CANVAS_WIDTH];
    for (int c = 0; c < plan.dw; c++)
        columns[c] = fit_tap(c, plan.scale, plan.src_w);
    size_t stride = static_cast<size_t>(plan.src_w) * 3;
    for (int r = 0; r < plan.dh; r++) {
        Tap row = fit_tap(r, plan.scale, plan.src_h);
        fit_row(plan, columns, rgb + static_cast<size_t>(row.first) * stride,
                rgb + static_cast<size_t>(row.second) * stride, row.weight,
                out.pixels + (plan.oy + r) * CANVAS_WIDTH + plan.ox);
    }
}

void fit_picture(const uint8_t* rgb, int w, int h, Picture& out)
{
    fit_planned(plan_fit(w, h), rgb, out);
}

namespace {

// Upright row y of a stored image, gathered pixel by pixel: upright (x, y) is stored (sx, sy).
void upright_row(const uint8_t* rgb, int sw, int sh, int orientation, int y, int width, uint8_t* row)
{
    for (int x = 0; x < width; x++) {
        int sx = x;
        int sy = y;
        switch (orientation) {
        case 2: sx = sw - 1 - x; break;
        case 3:
            sx = sw - 1 - x;
            sy = sh - 1 - y;
            break;
        case 4: sy = sh - 1 - y; break;
        case 5:
            sx = y;
            sy = x;
            break;
        case 6:
            sx = y;
            sy = sh - 1 - x;
            break;
        case 7:
            sx = sw - 1 - y;
            sy = sh - 1 - x;
            break;
        case 8:
            sx = sw - 1 - y;
            sy = x;
            break;
        default: break;
        }
        memcpy(row + static_cast<size_t>(x) * 3, rgb + (static_cast<size_t>(sy) * sw + sx) * 3, 3);
    }
}

}  // namespace

bool fit_oriented(const FitPlan& plan, const uint8_t* rgb, int stored_w, int stored_h, int orientation, Picture& out)
{
    size_t stride = static_cast<size_t>(plan.src_w) * 3;
    auto* rows = static_cast<uint8_t*>(decoder_alloc(2 * stride));
    if (!rows)
        return false;
    fill_margins(plan, out);
    Tap columns[CANVAS_WIDTH];
    for (int c = 0; c < plan.dw; c++)
        columns[c] = fit_tap(c, plan.scale, plan.src_w);
    // Each upright row lands in the slot of its parity, so the two a target row needs never
    // share one, and a row already gathered is reused by the next target row.
    int held[2] = {-1, -1};
    for (int r = 0; r < plan.dh; r++) {
        Tap t = fit_tap(r, plan.scale, plan.src_h);
        for (int y : {t.first, t.second})
            if (held[y & 1] != y) {
                upright_row(rgb, stored_w, stored_h, orientation, y, plan.src_w,
                            rows + static_cast<size_t>(y & 1) * stride);
                held[y & 1] = y;
            }
        fit_row(plan, columns, rows + static_cast<size_t>(t.first & 1) * stride,
                rows + static_cast<size_t>(t.second & 1) * stride, t.weight,
                out.pixels + (plan.oy + r) * CANVAS_WIDTH + plan.ox);
    }
    decoder_free(rows);
    return true;
}

bool row_fitter_start(RowFitter& f, const FitPlan& plan, Picture& out)
{
    f.plan = plan;
    f.out = &out;
    f.stride = static_cast<size_t>(plan.src_w) * 3;
    f.window = static_cast<uint8_t*>(decoder_alloc(2 * f.stride));
    if (!f.window)
        return false;
    for (int c = 0; c < plan.dw; c++)
        f.columns[c] = fit_tap(c, plan.scale, plan.src_w);
    f.next = 0;
    if (plan.dh > 0)
        f.next_tap = fit_tap(0, plan.scale, plan.src_h);
    fill_margins(plan, out);
    return true;
}

bool row_fitter_start_sampled(RowFitter& f, const FitPlan& plan, Picture& out, SampledColumns& columns)
{
    f.plan = plan;
    f.out = &out;
    columns.count = 0;
    // Taps only move right, so each column is new or one of the last two listed.
    for (int c = 0; c < plan.dw; c++) {
        Tap t = fit_tap(c, plan.scale, plan.src_w);
        int* at[2] = {&t.first, &t.second};
        for (int* x : at) {
            if (columns.count == 0 || columns.source[columns.count - 1] < *x)
                columns.source[columns.count++] = *x;
            int k = columns.count - 1;
            while (columns.source[k] > *x)
                k--;
            *x = k;
        }
        f.columns[c] = t;
    }
    f.stride = static_cast<size_t>(columns.count) * 3;
    f.window = static_cast<uint8_t*>(decoder_alloc(2 * f.stride));
    if (!f.window)
        return false;
    f.next = 0;
    if (plan.dh > 0)
        f.next_tap = fit_tap(0, plan.scale, plan.src_h);
    fill_margins(plan, out);
    return true;
}

uint8_t* row_fitter_slot(RowFitter& f, int y)
{
    return f.window + static_cast<size_t>(y & 1) * f.stride;
}

void row_fitter_add(RowFitter& f, int y)
{
    // Taps only move down, and a tap's rows are next to each other, so the rows a target row
    // needs are always this one and the one before.
    while (f.next < f.plan.dh && f.next_tap.second <= y) {
        const Tap& t = f.next_tap;
        fit_row(f.plan, f.columns, row_fitter_slot(f, t.first), row_fitter_slot(f, t.second), t.weight,
                f.out->pixels + (f.plan.oy + f.next) * CANVAS_WIDTH + f.plan.ox);
        f.next++;
        if (f.next < f.plan.dh)
            f.next_tap = fit_tap(f.next, f.plan.scale, f.plan.src_h);
    }
}

bool row_fitter_done(const RowFitter& f)
{
    return f.next >= f.plan.dh;
}

void row_fitter_end(RowFitter& f)
{
    decoder_free(f.window);
    f.window = nullptr;
}
