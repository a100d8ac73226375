// Converts a binary PPM (P6, 8 bits per channel), such as a --render snapshot, to PNG; with
// --sheet, tiles several of them into one PNG contact sheet.
// Build: g++ -std=c++20 -O2 -Wall -Wextra -o ppm-to-png ppm-to-png.cpp
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Reads one header number, skipping white space and '#' comments as Netpbm allows.
bool read_number(FILE* f, int& out)
{
    int c = fgetc(f);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n')
                c = fgetc(f);
        } else if (c != EOF && isspace(c)) {
            c = fgetc(f);
        } else {
            break;
        }
    }
    if (c == EOF || !isdigit(c))
        return false;
    long v = 0;
    while (c != EOF && isdigit(c)) {
        v = v * 10 + (c - '0');
        if (v > 1 << 16)
            return false;
        c = fgetc(f);
    }
    // Exactly one white-space byte separates the header from the pixels.
    if (c == EOF || !isspace(c))
        return false;
    out = int(v);
    return true;
}

// One picture, 8-bit RGB.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<unsigned char> pixels;
};

bool read_ppm(const char* path, Image& image)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return false;
    }
    int maxval = 0;
    bool ok = fgetc(f) == 'P' && fgetc(f) == '6' && read_number(f, image.w) && read_number(f, image.h) &&
              read_number(f, maxval) && image.w > 0 && image.h > 0 && maxval == 255;
    if (!ok) {
        fprintf(stderr, "%s: not an 8-bit binary PPM\n", path);
        fclose(f);
        return false;
    }
    image.pixels.resize(size_t(image.w) * size_t(image.h) * 3);
    size_t got = fread(image.pixels.data(), 1, image.pixels.size(), f);
    fclose(f);
    if (got != image.pixels.size()) {
        fprintf(stderr, "%s: %zu of %zu pixel bytes\n", path, got, image.pixels.size());
        return false;
    }
    return true;
}

bool write_png(const char* path, const Image& image)
{
    stbi_write_png_compression_level = 9;
    if (!stbi_write_png(path, image.w, image.h, 3, image.pixels.data(), image.w * 3)) {
        fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

// Every picture in reading order, columns to a row, each cell as large as the largest picture,
// on a grey ground with a gap between the cells.
Image contact_sheet(const std::vector<Image>& images, int columns)
{
    constexpr int GAP = 8;
    constexpr unsigned char GROUND = 0x60;
    int cell_w = 0, cell_h = 0;
    for (const Image& i : images) {
        cell_w = std::max(cell_w, i.w);
        cell_h = std::max(cell_h, i.h);
    }
    int count = int(images.size());
    int rows = (count + columns - 1) / columns;
    int used_columns = std::min(columns, count);
    Image sheet;
    sheet.w = GAP + used_columns * (cell_w + GAP);
    sheet.h = GAP + rows * (cell_h + GAP);
    sheet.pixels.assign(size_t(sheet.w) * size_t(sheet.h) * 3, GROUND);
    for (int k = 0; k < count; k++) {
        const Image& i = images[size_t(k)];
        int x0 = GAP + (k % columns) * (cell_w + GAP);
        int y0 = GAP + (k / columns) * (cell_h + GAP);
        for (int y = 0; y < i.h; y++)
            std::copy_n(&i.pixels[size_t(y) * size_t(i.w) * 3], size_t(i.w) * 3,
                        &sheet.pixels[(size_t(y0 + y) * size_t(sheet.w) + size_t(x0)) * 3]);
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && strcmp(argv[1], "--sheet") == 0) {
        int columns = atoi(argv[2]);
        if (columns < 1 || columns > 64) {
            fprintf(stderr, "--sheet wants 1 to 64 columns\n");
            return 1;
        }
        std::vector<Image> images(size_t(argc - 4));
        for (int k = 4; k < argc; k++)
            if (!read_ppm(argv[k], images[size_t(k - 4)]))
                return 1;
        return write_png(argv[3], contact_sheet(images, columns)) ? 0 : 1;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.ppm OUT.png\n       %s --sheet COLUMNS OUT.png IN.ppm...\n", argv[0], argv[0]);
        return 1;
    }
    Image image;
    if (!read_ppm(argv[1], image))
        return 1;
    return write_png(argv[2], image) ? 0 : 1;
}
