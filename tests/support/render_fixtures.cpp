#include "render_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "render/canvas.h"
#include "render/picture_loader.h"
#include "render/theme.h"

// The only place in the tests that builds the image writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

bool write_png(const std::string& path, int w, int h, int comp, const std::vector<uint8_t>& pixels)
{
    return stbi_write_png(path.c_str(), w, h, comp, pixels.data(), w * comp) != 0;
}

bool write_jpg(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb, int quality)
{
    return stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), quality) != 0;
}

bool write_bmp(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb)
{
    return stbi_write_bmp(path.c_str(), w, h, 3, rgb.data()) != 0;
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<uint8_t> flat_rgb(int w, int h, uint32_t colour)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < out.size(); i += 3) {
        out[i] = static_cast<uint8_t>(colour >> 16);
        out[i + 1] = static_cast<uint8_t>(colour >> 8);
        out[i + 2] = static_cast<uint8_t>(colour);
    }
    return out;
}

std::vector<uint8_t> noise_rgb(int w, int h, uint32_t seed)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    uint32_t x = seed ? seed : 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

uint32_t rgb_at(const std::vector<uint8_t>& rgb, int w, int x, int y)
{
    size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2];
}

void reset_render_state(int count)
{
    entry_pictures_reset();
    memset(&catalogue, 0, sizeof catalogue);
    catalogue.count = count;
    for (int i = 0; i < count; i++) {
        BootEntry& e = catalogue.entries[i];
        if (i == 0) {
            snprintf(e.id, sizeof e.id, "stock");
            snprintf(e.title, sizeof e.title, "AKAI original firmware");
        } else {
            snprintf(e.id, sizeof e.id, "os%d", i);
            snprintf(e.title, sizeof e.title, "os%d", i);
        }
    }
    stock_title_given = 0;
    firmware_identified.store(0);
    firmware_version[0] = '\0';
    theme = ThemeColours{};
    canvas.fill(0);
}

Picture* make_picture(uint32_t colour)
{
    auto* p = static_cast<Picture*>(malloc(sizeof(Picture)));
    for (uint32_t& px : p->pixels)
        px = colour;
    return p;
}

ReferenceFit::ReferenceFit(int w, int h) : s(std::min(320.0 / w, 240.0 / h))
{
    volatile double scaled_w = w * s;
    volatile double scaled_h = h * s;
    dw = static_cast<int>(scaled_w + 0.5);
    dh = static_cast<int>(scaled_h + 0.5);
    ox = (320 - dw) / 2;
    oy = (240 - dh) / 2;
}

void ReferenceFit::axis(int t, int n, int& i0, int& i1, double& weight) const
{
    double f = (t + 0.5) / s - 0.5;
    if (f < 0) {
        i0 = 0;
        weight = 0;
    } else {
        i0 = static_cast<int>(f);
        weight = f - i0;
    }
    i1 = i0 + 1 < n ? i0 + 1 : n - 1;
}

uint32_t reference_pixel(const std::vector<uint8_t>& rgb, int w, int h, const ReferenceFit& fit, int c, int r)
{
    int x0, x1, y0, y1;
    double tx, ty;
    fit.axis(c, w, x0, x1, tx);
    fit.axis(r, h, y0, y1, ty);
    auto p = [&](int x, int y, int ch) {
        return static_cast<double>(rgb[(static_cast<size_t>(y) * w + x) * 3 + ch]);
    };
    uint32_t value = 0;
    for (int ch = 0; ch < 3; ch++) {
        volatile double a = p(x0, y0, ch) * (1 - tx);
        volatile double b = p(x1, y0, ch) * tx;
        volatile double upper = a + b;
        volatile double d = p(x0, y1, ch) * (1 - tx);
        volatile double e = p(x1, y1, ch) * tx;
        volatile double lower = d + e;
        volatile double top_part = upper * (1 - ty);
        volatile double bottom_part = lower * ty;
        double v = top_part + bottom_part;
        value = value << 8 | static_cast<uint32_t>(v + 0.5);
    }
    return value;
}

uint32_t reference_fit_pixel(const std::vector<uint8_t>& rgb, int w, int h, int x, int y)
{
    const ReferenceFit fit(w, h);
    const int c = x - fit.ox;
    const int r = y - fit.oy;
    if (c < 0 || c >= fit.dw || r < 0 || r >= fit.dh)
        return 0x0A0A0C;  // the letterbox
    return reference_pixel(rgb, w, h, fit, c, r);
}
