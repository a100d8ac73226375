// JPEG through libjpeg-turbo's libjpeg interface. The screen never needs more than 320x240, so
// the decoder's DCT scaling reduces the image by 1/2, 1/4 or 1/8 as far as the fit still has at
// least one decoded pixel per screen pixel, and the fit then samples that smaller image as if it
// were the whole one. The limits are those the library's authors give for untrusted files: a
// memory limit, a limit on progressive scans, errors through the error manager (never exit()),
// and warnings counted instead of printed.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "render/decoder_heap.h"
#include "render/picture.h"
#include "render/picture_decode.h"
#include "render/picture_fit.h"

namespace {

struct JpegJob {
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    jpeg_decompress_struct cinfo;
    bool created;
    char* reason;
    size_t reason_size;
    int warnings;
    RowFitter fitter;
    bool fitting;
    uint8_t* cmyk_row;
};

int last_warnings;

[[noreturn]] void fail(JpegJob& job, const char* reason)
{
    snprintf(job.reason, job.reason_size, "%s", reason);
    longjmp(job.jump, 1);
}

[[noreturn]] void jpeg_failed(j_common_ptr cinfo)
{
    auto* job = static_cast<JpegJob*>(cinfo->client_data);
    char message[JMSG_LENGTH_MAX] = "";
    cinfo->err->format_message(cinfo, message);
    fail(*job, message);
}

// Level -1 is a warning: damaged data the decoder went on past (filling in grey or black).
void jpeg_message(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    cinfo->err->num_warnings++;
    static_cast<JpegJob*>(cinfo->client_data)->warnings++;
}

void jpeg_silent(j_common_ptr) {}

void jpeg_progressed(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JPEG_MAX_SCANS)
        fail(*static_cast<JpegJob*>(cinfo->client_data), "too many progressive scans");
}

// The conversion the program has always used for Adobe's CMYK and YCCK files, whose inks are
// stored inverted: each of C, M and Y times K, divided by 255 with rounding.
uint8_t times_k(uint8_t x, uint8_t k)
{
    unsigned t = unsigned{x} * k + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

void cmyk_to_rgb(const uint8_t* cmyk, int n, uint8_t* rgb)
{
    for (int i = 0; i < n; i++, cmyk += 4, rgb += 3) {
        rgb[0] = times_k(cmyk[0], cmyk[3]);
        rgb[1] = times_k(cmyk[1], cmyk[3]);
        rgb[2] = times_k(cmyk[2], cmyk[3]);
    }
}

bool run_jpeg(JpegJob& job, FILE* f, Picture& out)
{
    if (setjmp(job.jump))
        return false;
    jpeg_decompress_struct& cinfo = job.cinfo;
    cinfo.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = jpeg_failed;
    job.errors.emit_message = jpeg_message;
    job.errors.output_message = jpeg_silent;
    cinfo.client_data = &job;
    jpeg_create_decompress(&cinfo);
    job.created = true;
    cinfo.mem->max_memory_to_use = static_cast<long>(DECODER_BUDGET_BYTES);
    job.progress.progress_monitor = jpeg_progressed;
    cinfo.progress = &job.progress;
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);

    int w = static_cast<int>(cinfo.image_width);
    int h = static_cast<int>(cinfo.image_height);
    if (int64_t{w} * h > PICTURE_MAX_PIXELS)
        fail(job, "too large");
    int denominator = choose_dct_denominator(w, h);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(denominator);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);

    FitPlan plan = plan_reduced_fit(w, h, denominator, static_cast<int>(cinfo.output_width),
                                    static_cast<int>(cinfo.output_height));
    if (cmyk) {
        job.cmyk_row = static_cast<uint8_t*>(decoder_alloc(static_cast<size_t>(plan.src_w) * 4));
        if (!job.cmyk_row)
            fail(job, "outofmem");
    }
    if (!row_fitter_start(job.fitter, plan, out))
        fail(job, "outofmem");
    job.fitting = true;
    while (cinfo.output_scanline < cinfo.output_height && !row_fitter_done(job.fitter)) {
        int y = static_cast<int>(cinfo.output_scanline);
        uint8_t* slot = row_fitter_slot(job.fitter, y);
        JSAMPROW row = cmyk ? job.cmyk_row : slot;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            fail(job, "truncated");
        if (cmyk)
            cmyk_to_rgb(job.cmyk_row, plan.src_w, slot);
        row_fitter_add(job.fitter, y);
    }
    return true;
}

}  // namespace

bool decode_jpeg(FILE* f, Picture& out, char (&reason)[REASON_BYTES])
{
    JpegJob job{};
    job.reason = reason;
    job.reason_size = sizeof reason;
    bool ok = run_jpeg(job, f, out);
    last_warnings = job.warnings;
    if (job.fitting)
        row_fitter_end(job.fitter);
    decoder_free(job.cmyk_row);
    if (job.created)
        jpeg_destroy_decompress(&job.cinfo);
    return ok;
}

int jpeg_warnings_last_load()
{
    return last_warnings;
}
