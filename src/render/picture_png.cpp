// PNG through libpng, read row by row into the fit: alpha dropped without compositing, grey as
// grey RGB, palettes expanded, 16-bit samples cut to their high byte, no gamma. A picture whose
// checksums are wrong is shown rather than refused.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "render/canvas.h"
#include "render/decoder_heap.h"
#include "render/picture.h"
#include "render/picture_decode.h"
#include "render/picture_fit.h"

namespace {

// What one PNG may cost: 100 MB of pixel data is a 24-megapixel RGBA photo, or 33 megapixels of
// RGB; an interlaced image counts twice. That also bounds the rows an interlaced image keeps
// through its passes (up to 480 rows, 3 bytes a pixel): 50 MB at most.
constexpr int64_t PNG_MAX_WORK_BYTES = 100'000'000;
constexpr int64_t PNG_INTERLACED_WORK = 2;
// What the work costs, in nanoseconds: a byte of the file read (checksums, inflating its data),
// and a byte of a row (inflated, unfiltered, converted and fitted), the larger of its stored and
// its three-bytes-a-pixel size.
constexpr int64_t PNG_FILE_BYTE_NS = 5;
constexpr int64_t PNG_ROW_BYTE_NS = 3;

struct PngJob {
    jmp_buf jump;
    char* reason;
    size_t reason_size;
    png_structp png;
    png_infop info;
    // The file as libpng reads it, up to its limit.
    PictureFile file;
    int64_t offset;
    // What is left of the decode's budget, and what one png_read_row call costs.
    int64_t work_left;
    int64_t row_cost;
    RowFitter fitter;
    bool fitting;
    // Interlaced images: the source rows the fit needs, kept whole through all passes.
    int* kept_rows;
    uint8_t* kept;
    uint8_t* scratch;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message)
{
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    snprintf(job->reason, job->reason_size, "%s", message ? message : "");
    longjmp(job->jump, 1);
}

void png_warned(png_structp, png_const_charp) {}

png_voidp png_take(png_structp, png_alloc_size_t size)
{
    return decoder_alloc(size);
}

void png_give_back(png_structp, png_voidp p)
{
    decoder_free(p);
}

[[noreturn]] void fail(PngJob& job, const char* reason)
{
    snprintf(job.reason, job.reason_size, "%s", reason);
    longjmp(job.jump, 1);
}

void spend(PngJob& job, int64_t cost)
{
    if (spend_work(job.work_left, cost))
        return;
    budget_reason(job.file, job.reason, job.reason_size);
    longjmp(job.jump, 1);
}

void read_row(PngJob& job, uint8_t* row)
{
    spend(job, job.row_cost);
    png_read_row(job.png, row, nullptr);
}

// What libpng's own file reader does, stopping at the limit: a short read is its "Read Error".
void png_read_file(png_structp png, png_bytep data, size_t size)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    spend(*job, static_cast<int64_t>(size) * PNG_FILE_BYTE_NS);
    int64_t room = job->file.limit - job->offset;
    if (static_cast<int64_t>(size) > room) {
        if (job->file.capped)
            fail(*job, READ_CAP_REASON);
        fail(*job, "Read Error");
    }
    if (fread(data, 1, size, job->file.f) != size)
        fail(*job, "Read Error");
    job->offset += static_cast<int64_t>(size);
}

// Each pass of an interlaced image fills in some pixels of every row it touches, so a row is
// complete only after the last pass: the rows the fit samples stay in memory until then, and the
// others go through one scratch row.
void read_interlaced(PngJob& job, const FitPlan& plan, int passes)
{
    size_t stride = static_cast<size_t>(plan.src_w) * 3;
    job.kept_rows = static_cast<int*>(decoder_alloc(sizeof(int) * 2 * CANVAS_HEIGHT));
    if (!job.kept_rows)
        fail(job, "outofmem");
    int count = 0;
    for (int r = 0; r < plan.dh; r++) {
        Tap t = fit_tap(r, plan.scale, plan.src_h);
        for (int y : {t.first, t.second})
            if (count == 0 || job.kept_rows[count - 1] < y)
                job.kept_rows[count++] = y;
    }
    job.kept = static_cast<uint8_t*>(decoder_alloc(stride * static_cast<size_t>(count)));
    job.scratch = static_cast<uint8_t*>(decoder_alloc(stride));
    if (!job.kept || !job.scratch)
        fail(job, "outofmem");
    for (int pass = 0; pass < passes; pass++) {
        int k = 0;
        for (int y = 0; y < plan.src_h; y++) {
            uint8_t* row = job.scratch;
            if (k < count && job.kept_rows[k] == y)
                row = job.kept + stride * static_cast<size_t>(k++);
            read_row(job, row);
        }
    }
    fill_margins(plan, *job.fitter.out);
    Tap columns[CANVAS_WIDTH];
    for (int c = 0; c < plan.dw; c++)
        columns[c] = fit_tap(c, plan.scale, plan.src_w);
    int k = 0;
    for (int r = 0; r < plan.dh; r++) {
        Tap t = fit_tap(r, plan.scale, plan.src_h);
        while (job.kept_rows[k] < t.first)
            k++;
        const uint8_t* top = job.kept + stride * static_cast<size_t>(k);
        const uint8_t* bottom = t.second == t.first ? top : top + stride;
        fit_row(plan, columns, top, bottom, t.weight, job.fitter.out->pixels + (plan.oy + r) * CANVAS_WIDTH + plan.ox);
    }
}

bool run_png(PngJob& job, Picture& out)
{
    if (setjmp(job.jump))
        return false;
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, png_failed, png_warned, &job, png_take,
                                       png_give_back);
    if (!job.png)
        fail(job, "outofmem");
    job.info = png_create_info_struct(job.png);
    if (!job.info)
        fail(job, "outofmem");
    png_set_crc_action(job.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(job.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_read_fn(job.png, &job, png_read_file);
    // Every chunk but the header, palette, transparency, data and end is passed over, neither
    // inflated nor parsed: the program uses none of them, and libpng would otherwise inflate
    // each compressed text and ICC profile before the first row (a thousand of them: seconds).
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(job.png, job.info);

    png_uint_32 w = png_get_image_width(job.png, job.info);
    png_uint_32 h = png_get_image_height(job.png, job.info);
    if (int64_t{w} * h > PICTURE_MAX_PIXELS) {
        char why[REASON_BYTES];
        refuse_size(why, sizeof why, w, h, PICTURE_MAX_PIXELS);
        fail(job, why);
    }
    int colour = png_get_color_type(job.png, job.info);
    int depth = png_get_bit_depth(job.png, job.info);
    bool interlaced = png_get_interlace_type(job.png, job.info) != PNG_INTERLACE_NONE;
    // The work is inflating the stored samples and writing three bytes a pixel, whichever is
    // more; the passes of an interlaced image go over every row again.
    int64_t stored_row = (int64_t{w} * png_get_channels(job.png, job.info) * depth + 7) / 8;
    int64_t row_work = std::max(stored_row, int64_t{w} * 3);
    int64_t work = row_work * h * (interlaced ? PNG_INTERLACED_WORK : 1);
    if (work > PNG_MAX_WORK_BYTES) {
        char why[REASON_BYTES];
        snprintf(why, sizeof why, "too large (%lld MB of pixel data%s, at most %lld)",
                 static_cast<long long>(work / 1000000), interlaced ? " over its passes" : "",
                 static_cast<long long>(PNG_MAX_WORK_BYTES / 1000000));
        fail(job, why);
    }
    if (depth == 16)
        png_set_strip_16(job.png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(job.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job.png);
    // Also drops the alpha that a palette's transparency entries become.
    png_set_strip_alpha(job.png);
    int passes = png_set_interlace_handling(job.png);
    // An interlaced image's rows are read once per pass, each pass touching a part of them.
    job.row_cost = row_work * PNG_ROW_BYTE_NS * (interlaced ? PNG_INTERLACED_WORK : 1) / passes;
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != static_cast<size_t>(w) * 3)
        fail(job, "unsupported PNG layout");

    FitPlan plan = plan_fit(static_cast<int>(w), static_cast<int>(h));
    if (passes > 1) {
        job.fitter.out = &out;
        read_interlaced(job, plan, passes);
        return true;
    }
    if (!row_fitter_start(job.fitter, plan, out))
        fail(job, "outofmem");
    job.fitting = true;
    for (int y = 0; y < plan.src_h && !row_fitter_done(job.fitter); y++) {
        read_row(job, row_fitter_slot(job.fitter, y));
        row_fitter_add(job.fitter, y);
    }
    return true;
}

}  // namespace

bool decode_png(const PictureFile& file, Picture& out, char (&reason)[REASON_BYTES])
{
    PngJob job{};
    job.reason = reason;
    job.reason_size = sizeof reason;
    job.file = file;
    job.work_left = file.budget;
    bool ok = run_png(job, out);
    if (job.fitting)
        row_fitter_end(job.fitter);
    decoder_free(job.kept_rows);
    decoder_free(job.kept);
    decoder_free(job.scratch);
    if (job.png)
        png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    return ok;
}
