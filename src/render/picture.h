// Pictures from the user's storage, decoded and fitted to the 320x240 screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/decoder_heap.h"

// Heap-allocated with malloc; the caller owns it and releases it with free().
struct Picture {
    uint32_t pixels[76800];
};
static_assert(sizeof(Picture) == 307200);

inline constexpr uint32_t LETTERBOX_COLOUR = 0x0A0A0C;

// PNG (libpng), JPEG (libjpeg-turbo) or BMP (the program's own reader), told apart by their first bytes, or a
// raw 307200-byte frame by its extension; nullptr when unusable.
[[nodiscard]] Picture* load_picture(const char* path);

// Scales a decoded w x h RGB image (3 bytes a pixel) to fit 320x240 with its aspect ratio kept,
// centred on the letterbox colour: bilinear, pixel centres aligned, edges clamped.
void fit_picture(const uint8_t* rgb, int w, int h, Picture& out);

// What one decode may take, so that a damaged or hostile file fails with the normal decoding
// message instead of exhausting the device's memory at boot. The limits sit well above any
// sensible photo: 64 megapixels in all (a 24-megapixel camera JPEG is 6000x4000), and the
// decoder heap's budget; each decoder bounds its own work from the header besides. No side is
// limited on its own: a 20000x100 panorama is a 320x2 strip on the screen, and every picture is
// fitted while it is decoded, so its memory follows the width only (a BMP's not even that).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// A fuzzing build takes the same paths on smaller images, so that each input stays quick.
inline constexpr int64_t PICTURE_MAX_PIXELS = int64_t{512} * 512;
#else
inline constexpr int64_t PICTURE_MAX_PIXELS = int64_t{8192} * 8192;
#endif

// What one decode may cost. Each decoder counts its work as it goes (bytes read, inflated or
// entropy-decoded, 8x8 blocks, rows) at what that work takes one core of a current x86-64
// machine, and stops once the sum passes this: "cannot decode PATH: takes longer than 1 s". The
// count is the same on every machine, under the sanitizers and the emulator alike; the device's
// slower core takes several times longer for the same count. A 24-megapixel PNG counts about
// half of it, a 24-megapixel progressive JPEG a tenth.
inline constexpr int64_t PICTURE_DECODE_BUDGET_SECONDS = 1;
inline constexpr int64_t PICTURE_DECODE_BUDGET_NS = PICTURE_DECODE_BUDGET_SECONDS * 1'000'000'000;
// The budget of the decodes that follow, in the same counted nanoseconds.
// Exported for the tests, which lower it; the program never calls it.
void set_picture_decode_budget_ns(int64_t ns);
