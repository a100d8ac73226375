// The picture fit over arbitrary sizes and pixels, checked against a small model: the letterbox
// exactly around the fitted rectangle, every channel inside the source's range for that channel,
// and the row-by-row fits the decoders use (every row, or only the sampled rows and columns) and
// the fit of a turned image each equal to the whole-image fit of the same pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/picture.h"
#include "render/picture_decode.h"
#include "render/picture_fit.h"

namespace {

Picture whole;
Picture rows;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // Sides of 1 to 2048, so that enlarging, reducing and thin strips all come up.
    int w = 1 + ((data[0] | data[1] << 8) & 2047);
    int h = 1 + ((data[2] | data[3] << 8) & 2047);
    if (int64_t{w} * h > 1 << 16)
        return 0;
    data += 4;
    size -= 4;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = size ? data[i % size] : static_cast<uint8_t>(i);
    uint8_t low[3] = {255, 255, 255};
    uint8_t high[3] = {0, 0, 0};
    for (size_t i = 0; i < rgb.size(); i++) {
        low[i % 3] = std::min(low[i % 3], rgb[i]);
        high[i % 3] = std::max(high[i % 3], rgb[i]);
    }

    fit_picture(rgb.data(), w, h, whole);

    double s = std::min(320.0 / w, 240.0 / h);
    int dw = std::min(static_cast<int>(w * s + 0.5), 320);
    int dh = std::min(static_cast<int>(h * s + 0.5), 240);
    int ox = (320 - dw) / 2;
    int oy = (240 - dh) / 2;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            uint32_t p = whole.pixels[y * 320 + x];
            bool inside = x >= ox && x < ox + dw && y >= oy && y < oy + dh;
            if (!inside) {
                if (p != LETTERBOX_COLOUR)
                    abort();
                continue;
            }
            if (p >> 24)
                abort();
            for (int ch = 0; ch < 3; ch++) {
                uint32_t v = p >> (16 - 8 * ch) & 0xFF;
                if (v < low[ch] || v > high[ch])
                    abort();
            }
        }

    RowFitter fitter{};
    if (!row_fitter_start(fitter, plan_fit(w, h), rows))
        abort();
    size_t stride = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h && !row_fitter_done(fitter); y++) {
        memcpy(row_fitter_slot(fitter, y), rgb.data() + stride * static_cast<size_t>(y), stride);
        row_fitter_add(fitter, y);
    }
    bool done = row_fitter_done(fitter);
    row_fitter_end(fitter);
    if (!done || memcmp(whole.pixels, rows.pixels, sizeof whole.pixels) != 0)
        abort();

    // The fitter that keeps only the sampled columns, fed only the rows the taps name, as the
    // BMP reader does: the same fit.
    SampledColumns columns{};
    if (!row_fitter_start_sampled(fitter, plan_fit(w, h), rows, columns))
        abort();
    int last = -1;
    for (int r = 0; r < fitter.plan.dh; r++) {
        Tap t = fit_tap(r, fitter.plan.scale, h);
        for (int y : {t.first, t.second}) {
            if (y <= last)
                continue;
            uint8_t* slot = row_fitter_slot(fitter, y);
            for (int k = 0; k < columns.count; k++)
                memcpy(slot + 3 * k,
                       rgb.data() + stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(columns.source[k]), 3);
            row_fitter_add(fitter, y);
            last = y;
        }
    }
    done = row_fitter_done(fitter);
    row_fitter_end(fitter);
    if (!done || memcmp(whole.pixels, rows.pixels, sizeof whole.pixels) != 0)
        abort();

    // Each EXIF orientation: the fit of the image turned by hand.
    int orientation = 1 + (size ? data[0] % 8 : 0);
    bool turned = orientation_swaps_sides(orientation);
    int uw = turned ? h : w;
    int uh = turned ? w : h;
    std::vector<uint8_t> upright(rgb.size());
    for (int y = 0; y < uh; y++)
        for (int x = 0; x < uw; x++) {
            const int mapped[9][2] = {{x, y},         {x, y}, {w - 1 - x, y}, {w - 1 - x, h - 1 - y},
                                      {x, h - 1 - y}, {y, x}, {y, h - 1 - x}, {w - 1 - y, h - 1 - x},
                                      {w - 1 - y, x}};
            const int* m = mapped[orientation];
            memcpy(&upright[(static_cast<size_t>(y) * uw + x) * 3], &rgb[(static_cast<size_t>(m[1]) * w + m[0]) * 3],
                   3);
        }
    fit_picture(upright.data(), uw, uh, whole);
    if (!fit_oriented(plan_fit(uw, uh), rgb.data(), w, h, orientation, rows) ||
        memcmp(whole.pixels, rows.pixels, sizeof whole.pixels) != 0)
        abort();
    return 0;
}
