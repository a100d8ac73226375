#include "render_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "frame/theme.h"
#include "render/canvas.h"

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
    for (BootEntry& e : catalogue.entries)
        free(e.picture);
    memset(&catalogue, 0, sizeof catalogue);
    catalogue.count = count;
    for (int i = 0; i < count; i++) {
        BootEntry& e = catalogue.entries[i];
        if (i == 0)
            snprintf(e.id, sizeof e.id, "stock");
        else
            snprintf(e.id, sizeof e.id, "os%d", i);
        snprintf(e.title, sizeof e.title, "%s", i == 0 ? "AKAI original firmware" : e.id);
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
