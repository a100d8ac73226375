// Placeholder until the font tables and text drawing land; delete with them.
#include "render/text.h"

namespace {
// Empty braces zero each record, so advance, width and height are 0 for whatever glyph is looked
// up.
const GlyphRecord blank[GLYPH_COUNT] = {};
const uint8_t none[1] = {0};
}  // namespace
// All four descriptors share the blank tables and differ only in size and line height.
const FontDescriptor font_11{11, 14, GLYPH_COUNT, blank, none};
const FontDescriptor font_13{13, 17, GLYPH_COUNT, blank, none};
const FontDescriptor font_16{16, 21, GLYPH_COUNT, blank, none};
const FontDescriptor font_26{26, 33, GLYPH_COUNT, blank, none};
// Takes one byte a call, even the NUL, so a caller must test for the end first.
uint32_t utf8_next(const char** cursor) { return static_cast<unsigned char>(*(*cursor)++); }
const GlyphRecord& glyph_for(const FontDescriptor& font, uint32_t) { return font.glyphs[REPLACEMENT_GLYPH]; }
int text_width(const FontDescriptor&, const char*) { return 0; }
void draw_text(const FontDescriptor&, int, int, const char*, uint32_t) {}
void draw_text_centred(const FontDescriptor&, int, const char*, int, uint32_t) {}
void blend_pixel(uint32_t& pixel, uint32_t colour, int) { pixel = colour; }
