#include "render/picture.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb_image.h>
#include <strings.h>

#include "frame/files.h"
#include "frame/log.h"
#include "render/canvas.h"

// The fit rounds every multiplication and addition to double on its own, the same on every
// machine: a multiply fused with the following add (aarch64 does so by default) rounds once and
// moves values that lie close to .5 to the other side.
#pragma GCC optimize("fp-contract=off")

// Raw frames are little-endian words read straight into the pixels.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr size_t RAW_FRAME_BYTES = sizeof(Picture);

bool read_raw_frame(const char* path, Picture& out)
{
    // A FIFO or a device under a picture's name must not stop the boot.
    FILE* f = open_regular_stream(path);
    if (!f)
        return false;
    size_t got = fread(out.pixels, 1, RAW_FRAME_BYTES, f);
    fclose(f);
    if (got < RAW_FRAME_BYTES)
        return false;
    for (uint32_t& p : out.pixels)
        p &= 0x00FFFFFF;
    return true;
}

// Where one target row or column samples its source: the two neighbours and the second's weight.
struct Tap {
    int first;
    int second;
    double weight;
};

Tap tap_for(int target, double scale, int source_size)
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

// Paints only what the image leaves uncovered; the rest is overwritten anyway.
void fill_margins(Picture& out, int ox, int oy, int dw, int dh)
{
    uint32_t* p = out.pixels;
    std::fill(p, p + oy * CANVAS_WIDTH, LETTERBOX_COLOUR);
    std::fill(p + (oy + dh) * CANVAS_WIDTH, p + CANVAS_PIXELS, LETTERBOX_COLOUR);
    for (int r = oy; r < oy + dh; r++) {
        uint32_t* row = p + r * CANVAS_WIDTH;
        std::fill(row, row + ox, LETTERBOX_COLOUR);
        std::fill(row + ox + dw, row + CANVAS_WIDTH, LETTERBOX_COLOUR);
    }
}

// Each pixel's three bytes read as one little-endian word together with the next pixel's first
// byte; swapped, red, green and blue sit in bits 24-31, 16-23 and 8-15, and the shift drops the
// extra byte. The last pixel has no next byte to borrow and is put together byte by byte.
void copy_unscaled(const uint8_t* rgb, Picture& out)
{
    for (int i = 0; i < CANVAS_PIXELS - 1; i++) {
        uint32_t word;
        memcpy(&word, rgb + static_cast<size_t>(i) * 3, sizeof word);
        out.pixels[i] = __builtin_bswap32(word) >> 8;
    }
    const uint8_t* last = rgb + static_cast<size_t>(CANVAS_PIXELS - 1) * 3;
    out.pixels[CANVAS_PIXELS - 1] = static_cast<uint32_t>(last[0]) << 16 | static_cast<uint32_t>(last[1]) << 8 | last[2];
}

}  // namespace

void fit_picture(const uint8_t* rgb, int w, int h, Picture& out)
{
    // At the screen's own size every weight is 0, so the result is the source as it is.
    if (w == CANVAS_WIDTH && h == CANVAS_HEIGHT) {
        copy_unscaled(rgb, out);
        return;
    }
    double sx = 320.0 / w;
    double sy = 240.0 / h;
    double s = std::min(sx, sy);
    int dw = std::min(static_cast<int>(w * s + 0.5), CANVAS_WIDTH);
    int dh = std::min(static_cast<int>(h * s + 0.5), CANVAS_HEIGHT);
    int ox = (CANVAS_WIDTH - dw) / 2;
    int oy = (CANVAS_HEIGHT - dh) / 2;
    fill_margins(out, ox, oy, dw, dh);

    Tap columns[CANVAS_WIDTH];
    for (int c = 0; c < dw; c++)
        columns[c] = tap_for(c, s, w);
    size_t stride = static_cast<size_t>(w) * 3;
    for (int r = 0; r < dh; r++) {
        Tap row = tap_for(r, s, h);
        const uint8_t* top = rgb + static_cast<size_t>(row.first) * stride;
        const uint8_t* bottom = rgb + static_cast<size_t>(row.second) * stride;
        double ty = row.weight;
        double uy = 1 - ty;
        uint32_t* target = out.pixels + (oy + r) * CANVAS_WIDTH + ox;
        for (int c = 0; c < dw; c++) {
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
}

Picture* load_picture(const char* path)
{
    const char* dot = strrchr(path, '.');
    bool raw = dot && strcasecmp(dot + 1, "raw") == 0;
    auto* picture = static_cast<Picture*>(malloc(sizeof(Picture)));
    if (!picture)
        return nullptr;
    if (raw) {
        if (read_raw_frame(path, *picture))
            return picture;
        free(picture);
        return nullptr;
    }

    FILE* f = open_regular_stream(path);
    if (!f) {
        free(picture);
        return nullptr;
    }
    // The header alone tells the size; refuse an oversized image before any pixel memory is
    // taken. A header the quick look cannot read is left to the decoder to judge.
    const char* refused = nullptr;
    int w = 0;
    int h = 0;
    int channels = 0;
    if (stbi_info_from_file(f, &w, &h, &channels) && int64_t{w} * h > PICTURE_MAX_PIXELS)
        refused = "too large";
    rewind(f);
    clear_decoder_failure();
    stbi_uc* rgb = refused ? nullptr : stbi_load_from_file(f, &w, &h, &channels, 3);
    fclose(f);
    if (!rgb) {
        const char* reason = refused ? refused : stbi_failure_reason();
        log_line("cannot decode %s: %s", path, reason ? reason : "corrupt image");
        free(picture);
        return nullptr;
    }
    fit_picture(rgb, w, h, *picture);
    stbi_image_free(rgb);
    return picture;
}
