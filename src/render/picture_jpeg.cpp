// JPEG through libjpeg-turbo's libjpeg interface. The screen never needs more than 320x240, so
// the decoder's DCT scaling reduces the image by 1/2, 1/4 or 1/8 as far as the fit still has at
// least one decoded pixel per screen pixel, and the fit then samples that smaller image as if it
// were the whole one. The limits are those the library's authors give for untrusted files: a
// memory limit, a limit on progressive scans, errors through the error manager (never exit()),
// and warnings counted instead of printed; and the cost of the scans is bounded from their
// headers before each is decoded, and their work against the decode budget as it is done. A
// progressive image is read only as far as its reduced output needs: the scans after that, and
// those before it that code only coefficients the reduced inverse DCT never reads, are passed
// over undecoded.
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

// An APP1 marker holds at most 65533 bytes; the EXIF block is kept whole for its parser.
constexpr size_t EXIF_BYTES = 65536;
constexpr size_t SOURCE_BYTES = 16384;
// What the work costs, in nanoseconds: a byte of the file handed to the decoder (entropy
// decoding dominates, arithmetic coding is nine times the cost of Huffman coding), and each
// visit of a scan to an 8x8 block.
constexpr int64_t JPEG_HUFFMAN_BYTE_NS = 12;
constexpr int64_t JPEG_ARITHMETIC_BYTE_NS = 110;
constexpr int64_t JPEG_BLOCK_VISIT_NS = 25;
// A byte of a scan passed over, looked at only for the marker after it.
constexpr int64_t JPEG_SKIPPED_BYTE_NS = 1;

struct JpegJob {
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    jpeg_source_mgr source;
    jmp_buf jump;
    jpeg_decompress_struct cinfo;
    bool created;
    char* reason;
    size_t reason_size;
    int warnings;
    bool ended_early;
    // The file as the source hands it over: bytes given so far, and where it must stop.
    PictureFile file;
    int64_t offset;
    int64_t work_left;
    JOCTET buffer[SOURCE_BYTES];
    // The first EXIF block's orientation; markers after the header are not looked at.
    int orientation;
    bool exif_seen;
    bool header_read;
    uint8_t* exif;
    // Scans whose cost has been counted, and the 8x8 blocks they visit together.
    int scans_counted;
    int64_t block_visits;
    // The scan being read (or the markers after it) is one the output never uses, and the scans
    // passed over so.
    bool skipping;
    int scans_skipped;
    // A scan passed over had restart intervals, each filled with zeros.
    bool padded;
    RowFitter fitter;
    bool fitting;
    uint8_t* cmyk_row;
    uint8_t* whole;
};

int last_warnings;
int last_orientation = 1;
int last_scans;
int last_scans_skipped;

[[noreturn]] void fail(JpegJob& job, const char* reason)
{
    snprintf(job.reason, job.reason_size, "%s", reason);
    longjmp(job.jump, 1);
}

void spend(JpegJob& job, int64_t cost)
{
    if (spend_work(job.work_left, cost))
        return;
    budget_reason(job.file, job.reason, job.reason_size);
    longjmp(job.jump, 1);
}

JpegJob& job_of(j_common_ptr cinfo)
{
    return *static_cast<JpegJob*>(cinfo->client_data);
}

JpegJob& job_of(j_decompress_ptr cinfo)
{
    return *static_cast<JpegJob*>(cinfo->client_data);
}

[[noreturn]] void jpeg_failed(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX] = "";
    cinfo->err->format_message(cinfo, message);
    fail(job_of(cinfo), message);
}

// Level -1 is a warning: damaged data the decoder went on past (filling in grey or black).
// A scan passed over ends at once, which the decoder takes for damaged data: what it says from
// then to the next scan is not counted, except for the end of the file. Nor is the one count of
// extraneous bytes that the zeros it filled each restart interval with add up to, which it
// reports at the next marker it looks for, perhaps in a later scan.
void jpeg_message(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    JpegJob& job = job_of(cinfo);
    int code = cinfo->err->msg_code;
    if (job.skipping && code != JWRN_JPEG_EOF)
        return;
    if (job.padded && code == JWRN_EXTRANEOUS_DATA) {
        job.padded = false;
        return;
    }
    cinfo->err->num_warnings++;
    job.warnings++;
    if (code == JWRN_JPEG_EOF)
        job.ended_early = true;
}

void jpeg_silent(j_common_ptr) {}

// --- the source: the file up to its limit ------------------------------------------------------

void source_start(j_decompress_ptr) {}

void source_end(j_decompress_ptr) {}

// Refills the buffer after its first keep bytes, each byte read costing byte_ns.
void refill(JpegJob& job, size_t keep, int64_t byte_ns)
{
    j_decompress_ptr cinfo = &job.cinfo;
    int64_t room = job.file.limit - job.offset;
    size_t space = SOURCE_BYTES - keep;
    size_t want = room < static_cast<int64_t>(space) ? static_cast<size_t>(room) : space;
    size_t got = want > 0 ? fread(job.buffer + keep, 1, want, job.file.f) : 0;
    if (got == 0) {
        if (job.file.capped && job.offset >= job.file.limit)
            fail(job, READ_CAP_REASON);
        // The end of the file, or of what it held when it was opened: an end marker in its
        // place, as the library's own file source does, so that what was read still shows.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        job.buffer[keep] = 0xFF;
        job.buffer[keep + 1] = JPEG_EOI;
        got = 2;
    } else {
        job.offset += static_cast<int64_t>(got);
        spend(job, static_cast<int64_t>(got) * byte_ns);
    }
    job.source.next_input_byte = job.buffer;
    job.source.bytes_in_buffer = keep + got;
}

boolean source_fill(j_decompress_ptr cinfo)
{
    // Until the frame header says which coding the file uses, its bytes count as Huffman's.
    refill(job_of(cinfo), 0, cinfo->arith_code ? JPEG_ARITHMETIC_BYTE_NS : JPEG_HUFFMAN_BYTE_NS);
    return TRUE;
}

// Passes over the coded data of the scan that has just started, up to the next marker that is
// not a restart (the next scan's, a table's or the end), where the decoder reads on.
void skip_scan_data(JpegJob& job)
{
    jpeg_source_mgr& src = job.source;
    for (;;) {
        const JOCTET* p = src.next_input_byte;
        size_t n = src.bytes_in_buffer;
        for (size_t i = 0; i + 1 < n; i++) {
            const void* found = memchr(p + i, 0xFF, n - 1 - i);
            if (!found)
                break;
            i = static_cast<size_t>(static_cast<const JOCTET*>(found) - p);
            JOCTET code = p[i + 1];
            if (code != 0x00 && code != 0xFF && (code < JPEG_RST0 || code > JPEG_RST0 + 7)) {
                src.next_input_byte = p + i;
                src.bytes_in_buffer = n - i;
                return;
            }
        }
        // A 0xFF at the end may start the marker: it stays for the bytes after it.
        bool pending = n > 0 && p[n - 1] == 0xFF;
        if (pending)
            job.buffer[0] = 0xFF;
        refill(job, pending ? 1 : 0, JPEG_SKIPPED_BYTE_NS);
    }
}

// Skipped marker data is sought over, not read, and counts against the limit all the same.
void source_skip(j_decompress_ptr cinfo, long count)
{
    JpegJob& job = job_of(cinfo);
    if (count <= 0)
        return;
    if (static_cast<size_t>(count) <= job.source.bytes_in_buffer) {
        job.source.next_input_byte += count;
        job.source.bytes_in_buffer -= static_cast<size_t>(count);
        return;
    }
    int64_t target = job.offset + (count - static_cast<int64_t>(job.source.bytes_in_buffer));
    job.source.bytes_in_buffer = 0;
    if (target > job.file.limit || fseeko(job.file.f, static_cast<off_t>(target), SEEK_SET) != 0)
        target = job.file.limit;
    job.offset = target;
}

int next_byte(j_decompress_ptr cinfo)
{
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0)
        (*src->fill_input_buffer)(cinfo);
    src->bytes_in_buffer--;
    return *src->next_input_byte++;
}

// --- EXIF orientation ------------------------------------------------------------------------

uint32_t tiff_value(const uint8_t* p, int bytes, bool little)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | p[little ? bytes - 1 - i : i];
    return v;
}

// Tag 0x0112 of the first image directory of an EXIF block ("Exif\0\0" and a TIFF header in
// either byte order); 1 for anything that cannot be read.
int exif_orientation(const uint8_t* p, size_t n)
{
    if (n < 14 || memcmp(p, "Exif\0\0", 6) != 0)
        return 1;
    p += 6;
    n -= 6;
    bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M'))
        return 1;
    if (tiff_value(p + 2, 2, little) != 42)
        return 1;
    uint32_t directory = tiff_value(p + 4, 4, little);
    if (directory > n - 2)
        return 1;
    uint32_t entries = tiff_value(p + directory, 2, little);
    for (uint32_t i = 0; i < entries; i++) {
        size_t at = directory + 2 + size_t{12} * i;
        if (at + 12 > n)
            return 1;
        if (tiff_value(p + at, 2, little) != 0x0112)
            continue;
        // One SHORT, held in the first two bytes of the value field.
        if (tiff_value(p + at + 2, 2, little) != 3 || tiff_value(p + at + 4, 4, little) != 1)
            return 1;
        uint32_t v = tiff_value(p + at + 8, 2, little);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
    return 1;
}

// Every APP1 marker comes here; the first one of the header that is an EXIF block is read into
// one 64 KiB buffer for its orientation, all others are skipped unread.
boolean read_app1(j_decompress_ptr cinfo)
{
    JpegJob& job = job_of(cinfo);
    long length = next_byte(cinfo) << 8;
    length += next_byte(cinfo);
    length -= 2;
    if (length <= 0)
        return TRUE;
    if (job.exif_seen || job.header_read) {
        source_skip(cinfo, length);
        return TRUE;
    }
    if (!job.exif) {
        job.exif = static_cast<uint8_t*>(decoder_alloc(EXIF_BYTES));
        if (!job.exif)
            fail(job, "outofmem");
    }
    size_t n = static_cast<size_t>(length);
    for (size_t i = 0; i < n; i++)
        job.exif[i] = static_cast<uint8_t>(next_byte(cinfo));
    if (n >= 6 && memcmp(job.exif, "Exif\0\0", 6) == 0) {
        job.exif_seen = true;
        job.orientation = exif_orientation(job.exif, n);
    }
    return TRUE;
}

// --- what the scans cost ---------------------------------------------------------------------

int64_t padded(int64_t blocks, int factor)
{
    return (blocks + factor - 1) / factor * factor;
}

// What the decoder keeps for an image of several scans: every coefficient of every component.
int64_t coefficient_bytes(const jpeg_decompress_struct& cinfo)
{
    int64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; c++) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        blocks += padded(comp.width_in_blocks, comp.h_samp_factor) * padded(comp.height_in_blocks, comp.v_samp_factor);
    }
    return blocks * static_cast<int64_t>(sizeof(JBLOCK));
}

// Counts each scan once, from its header, before any of its data is decoded.
void count_scan(JpegJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    if (cinfo.input_scan_number <= job.scans_counted)
        return;
    job.scans_counted = cinfo.input_scan_number;
    if (job.scans_counted > JPEG_MAX_SCANS)
        fail(job, "too many progressive scans");
    int64_t visits = 0;
    for (int i = 0; i < cinfo.comps_in_scan; i++) {
        const jpeg_component_info* comp = cinfo.cur_comp_info[i];
        visits += int64_t{comp->width_in_blocks} * comp->height_in_blocks;
    }
    job.block_visits += visits;
    if (job.block_visits > JPEG_MAX_BLOCK_VISITS)
        fail(job, "scans too costly (more than 12 million blocks to decode)");
    spend(job, visits * JPEG_BLOCK_VISIT_NS);
}

void jpeg_progressed(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor)
        count_scan(job_of(cinfo));
}

// The zigzag order of the coefficients in a scan: entry k is the k-th coefficient's place in its
// 8x8 block (row * 8 + column).
constexpr int NATURAL_ORDER[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Whether the library's reduced inverse DCT of a component scaled to size x size pixels a block
// reads the coefficient in row r, column c: at 1x1 only the DC; at 2x2 rows and columns 0, 1,
// 3, 5 and 7; at 4x4 all but row and column 4; at full size all of them.
bool idct_reads(int size, int r, int c)
{
    auto used = [size](int i) {
        if (size == 1)
            return i == 0;
        if (size == 2)
            return i == 0 || i == 1 || i == 3 || i == 5 || i == 7;
        if (size == 4)
            return i != 4;
        return true;
    };
    return used(r) && used(c);
}

// Whether every coefficient that the reduced output reads is at full precision: later scans
// then change nothing on the screen.
bool output_complete(const jpeg_decompress_struct& cinfo)
{
    for (int c = 0; c < cinfo.num_components; c++) {
        int size = cinfo.comp_info[c].DCT_scaled_size;
        for (int k = 0; k < 64; k++)
            if (cinfo.coef_bits[c][k] != 0 && idct_reads(size, NATURAL_ORDER[k] / 8, NATURAL_ORDER[k] % 8))
                return false;
    }
    return true;
}

// Whether the scan that has just started can change nothing on the screen: it codes only AC
// coefficients (a progressive AC scan holds one component) of a component whose reduced inverse
// DCT reads the DC alone. No later scan of that component is read differently for it: the DC
// is coded in scans of its own, and AC coefficients of such a component are never read.
// Huffman-coded scans only: an arithmetic decoder spends as long on a scan without data.
bool scan_unseen(const jpeg_decompress_struct& cinfo)
{
    return !cinfo.arith_code && cinfo.Ss > 0 && cinfo.comps_in_scan == 1 &&
           cinfo.cur_comp_info[0]->DCT_scaled_size == 1;
}

// Reads the scans of a progressive image as far as the reduced output needs them, passing over
// those it never uses. A scan's precision is recorded when it starts, so the check waits for the
// scan's end.
void read_scans(JpegJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    while (!jpeg_input_complete(&cinfo)) {
        int got = jpeg_consume_input(&cinfo);
        if (got == JPEG_REACHED_SOS) {
            count_scan(job);
            job.skipping = scan_unseen(cinfo);
            if (job.skipping) {
                job.scans_skipped++;
                job.padded = job.padded || cinfo.restart_interval != 0;
                skip_scan_data(job);
            }
        } else if (got == JPEG_SCAN_COMPLETED && output_complete(cinfo)) {
            break;
        } else if (got == JPEG_REACHED_EOI || got == JPEG_SUSPENDED) {
            break;
        }
    }
    job.skipping = false;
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

void read_row(JpegJob& job, bool cmyk, int width, uint8_t* rgb)
{
    JSAMPROW row = cmyk ? job.cmyk_row : rgb;
    if (jpeg_read_scanlines(&job.cinfo, &row, 1) != 1)
        fail(job, "truncated");
    if (cmyk)
        cmyk_to_rgb(job.cmyk_row, width, rgb);
}

// The decoder, with errors, warnings and progress reported to the job, and the file as its source.
void create_decoder(JpegJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    cinfo.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = jpeg_failed;
    job.errors.emit_message = jpeg_message;
    job.errors.output_message = jpeg_silent;
    cinfo.client_data = &job;
    jpeg_create_decompress(&cinfo);
    job.created = true;
    // Above what the checks of check_header let through, so that the library's own limit only
    // catches what they do not foresee.
    cinfo.mem->max_memory_to_use = static_cast<long>(JPEG_MAX_COEFFICIENT_BYTES + (int64_t{16} << 20));
    job.progress.progress_monitor = jpeg_progressed;
    cinfo.progress = &job.progress;
    job.source.init_source = source_start;
    job.source.fill_input_buffer = source_fill;
    job.source.skip_input_data = source_skip;
    job.source.resync_to_restart = jpeg_resync_to_restart;
    job.source.term_source = source_end;
    cinfo.src = &job.source;
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, read_app1);
}

// Reads the header, with the EXIF orientation, and refuses what would cost too much.
void check_header(JpegJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    jpeg_read_header(&cinfo, TRUE);
    job.header_read = true;
    decoder_free(job.exif);
    job.exif = nullptr;
    count_scan(job);
    if (int64_t{cinfo.image_width} * cinfo.image_height > PICTURE_MAX_PIXELS) {
        char why[REASON_BYTES];
        refuse_size(why, sizeof why, cinfo.image_width, cinfo.image_height, PICTURE_MAX_PIXELS);
        fail(job, why);
    }
    if (jpeg_has_multiple_scans(&cinfo) && coefficient_bytes(cinfo) > JPEG_MAX_COEFFICIENT_BYTES) {
        char why[REASON_BYTES];
        snprintf(why, sizeof why, "too large for a JPEG of several scans (%lld MiB of coefficients, at most %lld)",
                 static_cast<long long>(coefficient_bytes(cinfo) >> 20),
                 static_cast<long long>(JPEG_MAX_COEFFICIENT_BYTES >> 20));
        fail(job, why);
    }
}

// What the picture is once upright, and the reduction that gives the fit enough pixels.
struct Output {
    int orientation;
    bool turned;
    int upright_w;
    int upright_h;
    int denominator;
    bool cmyk;
};

Output choose_output(JpegJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    Output o{};
    int w = static_cast<int>(cinfo.image_width);
    int h = static_cast<int>(cinfo.image_height);
    o.orientation = job.orientation;
    o.turned = orientation_swaps_sides(o.orientation);
    o.upright_w = o.turned ? h : w;
    o.upright_h = o.turned ? w : h;
    o.denominator = choose_dct_denominator(o.upright_w, o.upright_h);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(o.denominator);
    o.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = o.cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.buffered_image = cinfo.progressive_mode;
    return o;
}

// Starts the decode; a progressive image is read first, as far as its reduced output needs.
void start_output(JpegJob& job, const Output& o)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    jpeg_start_decompress(&cinfo);
    if (cinfo.progressive_mode) {
        read_scans(job);
        // Block smoothing guesses the coefficients that are still missing; once every one the
        // output reads is complete, its guesses change nothing on the screen. It stays on for
        // a file that ends early.
        cinfo.do_block_smoothing = output_complete(cinfo) ? FALSE : TRUE;
        jpeg_start_output(&cinfo, cinfo.input_scan_number);
    }
    if (o.cmyk) {
        job.cmyk_row = static_cast<uint8_t*>(decoder_alloc(static_cast<size_t>(cinfo.output_width) * 4));
        if (!job.cmyk_row)
            fail(job, "outofmem");
    }
}

// Turned or mirrored: the reduced image is kept whole (3 MB at most, since the reduction leaves
// about the screen's size or an eighth of the limit's pixels) and fitted upright from there.
void fit_turned(JpegJob& job, const Output& o, Picture& out)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    int src_w = static_cast<int>(cinfo.output_width);
    int src_h = static_cast<int>(cinfo.output_height);
    FitPlan plan = plan_reduced_fit(o.upright_w, o.upright_h, o.denominator, o.turned ? src_h : src_w,
                                    o.turned ? src_w : src_h);
    size_t stride = static_cast<size_t>(src_w) * 3;
    job.whole = static_cast<uint8_t*>(decoder_alloc(stride * static_cast<size_t>(src_h)));
    if (!job.whole)
        fail(job, "outofmem");
    while (cinfo.output_scanline < cinfo.output_height)
        read_row(job, o.cmyk, src_w, job.whole + stride * cinfo.output_scanline);
    if (!fit_oriented(plan, job.whole, src_w, src_h, o.orientation, out))
        fail(job, "outofmem");
}

// Upright: the rows go through the fitter as they are decoded, and only as many as it needs.
void fit_rows(JpegJob& job, const Output& o, Picture& out)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    int src_w = static_cast<int>(cinfo.output_width);
    int src_h = static_cast<int>(cinfo.output_height);
    FitPlan plan = plan_reduced_fit(o.upright_w, o.upright_h, o.denominator, src_w, src_h);
    if (!row_fitter_start(job.fitter, plan, out))
        fail(job, "outofmem");
    job.fitting = true;
    while (cinfo.output_scanline < cinfo.output_height && !row_fitter_done(job.fitter)) {
        int y = static_cast<int>(cinfo.output_scanline);
        read_row(job, o.cmyk, src_w, row_fitter_slot(job.fitter, y));
        row_fitter_add(job.fitter, y);
    }
}

// Every failure below, the library's or the checks', comes back here through fail().
bool run_jpeg(JpegJob& job, Picture& out)
{
    if (setjmp(job.jump))
        return false;
    create_decoder(job);
    check_header(job);
    Output o = choose_output(job);
    start_output(job, o);
    if (o.orientation != 1)
        fit_turned(job, o, out);
    else
        fit_rows(job, o, out);
    return true;
}

}  // namespace

bool decode_jpeg(const PictureFile& file, Picture& out, char (&reason)[REASON_BYTES])
{
    JpegJob job{};
    job.reason = reason;
    job.reason_size = sizeof reason;
    job.file = file;
    job.work_left = file.budget;
    job.orientation = 1;
    bool ok = run_jpeg(job, out);
    if (ok && job.warnings > 0)
        snprintf(reason, sizeof reason, "%s",
                 job.ended_early ? "picture data ends early, the rest is drawn grey"
                                 : "damaged picture data, drawn as far as it could be read");
    last_warnings = job.warnings;
    last_orientation = job.orientation;
    last_scans = job.cinfo.input_scan_number;
    last_scans_skipped = job.scans_skipped;
    if (job.fitting)
        row_fitter_end(job.fitter);
    decoder_free(job.cmyk_row);
    decoder_free(job.whole);
    decoder_free(job.exif);
    if (job.created)
        jpeg_destroy_decompress(&job.cinfo);
    return ok;
}

int jpeg_warnings_last_load()
{
    return last_warnings;
}

int jpeg_orientation_last_load()
{
    return last_orientation;
}

int jpeg_scans_last_load()
{
    return last_scans;
}

int jpeg_scans_skipped_last_load()
{
    return last_scans_skipped;
}
