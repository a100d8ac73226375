// Shared by the drawing, picture, screen, snapshot and reveal tests and the process tests: pictures
// written by the test itself, and a clean render state for each test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/picture.h"

// Image files written with stb_image_write; pixels are w x h x comp bytes, rows top first.
bool write_png(const std::string& path, int w, int h, int comp, const std::vector<uint8_t>& pixels);
bool write_jpg(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb, int quality);
bool write_bmp(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb);
void write_bytes(const std::string& path, const std::string& bytes);

// A w x h RGB image of one colour, and one of pseudo-random bytes (fixed seed).
std::vector<uint8_t> flat_rgb(int w, int h, uint32_t colour);
std::vector<uint8_t> noise_rgb(int w, int h, uint32_t seed);
uint32_t rgb_at(const std::vector<uint8_t>& rgb, int w, int x, int y);

// The bilinear fit computed one rounded step at a time, for target pixel (c, r) of a w x h
// image drawn at dw x dh from (ox, oy): every multiplication and addition rounded to double on
// its own. volatile keeps the compiler from fusing a multiply with the add after it (as it does
// on aarch64), which rounds once instead of twice and can move a value close to .5 across.
struct ReferenceFit {
    double s;
    int dw, dh, ox, oy;
    ReferenceFit(int w, int h);
    // Source index pair and weight of target index t along an axis of n source pixels.
    void axis(int t, int n, int& i0, int& i1, double& weight) const;
};
uint32_t reference_pixel(const std::vector<uint8_t>& rgb, int w, int h, const ReferenceFit& fit, int c, int r);
// The canvas pixel (x, y) of the fitted w x h image, letterbox included.
uint32_t reference_fit_pixel(const std::vector<uint8_t>& rgb, int w, int h, int x, int y);

// Default theme, an empty catalogue of count entries (ids "stock", "os1", ...), no firmware
// version, a black canvas; pictures loaded by earlier tests are released.
void reset_render_state(int count);

// A picture of one colour, owned by the caller.
Picture* make_picture(uint32_t colour);
