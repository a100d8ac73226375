// Converts a binary PPM (P6, 8 bits per channel), such as a --render snapshot, to PNG.
// Build: g++ -std=c++20 -O2 -Wall -Wextra -o ppm-to-png ppm-to-png.cpp
#include <cctype>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.ppm OUT.png\n", argv[0]);
        return 1;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    int w = 0, h = 0, maxval = 0;
    bool ok = fgetc(f) == 'P' && fgetc(f) == '6' && read_number(f, w) && read_number(f, h) &&
              read_number(f, maxval) && w > 0 && h > 0 && maxval == 255;
    if (!ok) {
        fprintf(stderr, "%s: not an 8-bit binary PPM\n", argv[1]);
        fclose(f);
        return 1;
    }
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 3);
    size_t got = fread(pixels.data(), 1, pixels.size(), f);
    fclose(f);
    if (got != pixels.size()) {
        fprintf(stderr, "%s: %zu of %zu pixel bytes\n", argv[1], got, pixels.size());
        return 1;
    }
    stbi_write_png_compression_level = 9;
    if (!stbi_write_png(argv[2], w, h, 3, pixels.data(), w * 3)) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
