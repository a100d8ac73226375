// The four compiled-in bitmap fonts, UTF-8 decoding, text measuring and drawing.
#pragma once

#include <cstdint>

#include "render/glyph_set.h"

// How a glyph's coverage bitmap (width x height, row-major, top row first) is stored.
// ASCII, Latin-1 and the ellipsis keep one byte (0-255) per pixel; the other glyphs keep
// 4 bits per pixel, two to a byte, the first pixel in the high half, standing for coverage
// value * 17. That keeps the program small with hundreds of glyphs in each font.
inline constexpr uint8_t COVERAGE_8_BIT = 0;
inline constexpr uint8_t COVERAGE_4_BIT = 1;

struct GlyphRecord {
    uint16_t code_point;
    uint8_t advance;
    uint8_t width;
    uint8_t height;    // 0 for blank glyphs
    int8_t x_offset;   // bitmap's left edge relative to the pen
    int8_t y_offset;   // bitmap's top edge relative to the baseline; negative is above
    uint8_t coverage;  // COVERAGE_8_BIT or COVERAGE_4_BIT
    uint32_t bitmap_offset;
};
static_assert(sizeof(GlyphRecord) == 12);

struct FontDescriptor {
    uint8_t size;
    uint8_t line_height;
    uint16_t glyph_count;       // GLYPH_COUNT
    const GlyphRecord* glyphs;  // glyph i stands for GLYPH_CODE_POINTS[i]
    const uint8_t* bitmap;
};

extern const FontDescriptor font_11;
extern const FontDescriptor font_13;
extern const FontDescriptor font_16;
extern const FontDescriptor font_26;
// Bytes of coverage data behind font.bitmap, 0 for any other descriptor; lets checks prove that
// every glyph lies inside its font's bitmap. Exported for the tests; the program never calls it.
[[nodiscard]] uint32_t font_bitmap_size(const FontDescriptor& font);

inline constexpr int REPLACEMENT_GLYPH = 31;  // '?', drawn for every code point the fonts lack

// Decodes the character at *cursor and moves *cursor past it; malformed input gives '?'.
// With glyph_for (a code point's glyph, '?' for one the font lacks), exported for the tests;
// the program reaches both only through the drawing and measuring calls below.
[[nodiscard]] uint32_t utf8_next(const char** cursor);
// The glyph of code_point, or the replacement glyph when the fonts do not carry it.
[[nodiscard]] const GlyphRecord& glyph_for(const FontDescriptor& font, uint32_t code_point);
// Coverage 0-255 of pixel `index` (row * width + column) of the glyph's bitmap.
[[nodiscard]] inline int glyph_coverage(const FontDescriptor& font, const GlyphRecord& glyph, int index)
{
    const uint8_t* bitmap = font.bitmap + glyph.bitmap_offset;
    if (glyph.coverage == COVERAGE_8_BIT)
        return bitmap[index];
    const int pair = bitmap[index / 2];
    return (index % 2 == 0 ? pair >> 4 : pair & 0x0F) * 17;
}
[[nodiscard]] int text_width(const FontDescriptor& font, const char* text);
void draw_text(const FontDescriptor& font, int x, int baseline_y, const char* text, uint32_t colour);
// Centred on column 160, shortened with "…" first when wider than max_width.
void draw_text_centred(const FontDescriptor& font, int baseline_y, const char* text, int max_width, uint32_t colour);
// The renderer's one colour mix: alpha 255 stores colour as it is.
// Inline: it runs once for every covered glyph pixel.
inline void blend_pixel(uint32_t& pixel, uint32_t colour, int alpha)
{
    if (alpha == 255) {
        pixel = colour;
        return;
    }
    const uint32_t a = static_cast<uint32_t>(alpha);
    uint32_t mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF;
        const uint32_t o = (pixel >> shift) & 0xFF;
        mixed |= ((c * a + o * (255 - a)) / 255) << shift;
    }
    pixel = mixed;
}
