#include "render/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/canvas.h"

namespace {

constexpr int TEXT_BUFFER = 512;
constexpr const char* ELLIPSIS = "\xE2\x80\xA6";  // U+2026
constexpr int ELLIPSIS_BYTES = 3;

bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

constexpr bool strictly_ascending(const std::array<uint16_t, GLYPH_COUNT>& code_points)
{
    for (size_t i = 1; i < code_points.size(); i++)
        if (code_points[i - 1] >= code_points[i])
            return false;
    return true;
}
static_assert(strictly_ascending(GLYPH_CODE_POINTS), "glyph_for searches the code points in order");
static_assert(GLYPH_CODE_POINTS[REPLACEMENT_GLYPH] == '?');
static_assert(GLYPH_COUNT <= 65536);

// The glyph index of every code point below 0x0500 (Latin, Greek and Cyrillic: nearly every
// character a title uses), so that measuring and drawing look them up instead of searching.
constexpr uint32_t DIRECT_LIMIT = 0x0500;
constexpr std::array<uint16_t, DIRECT_LIMIT> DIRECT_GLYPHS = [] {
    std::array<uint16_t, DIRECT_LIMIT> table{};
    table.fill(REPLACEMENT_GLYPH);
    for (size_t i = 0; i < GLYPH_CODE_POINTS.size(); i++)
        if (GLYPH_CODE_POINTS[i] < DIRECT_LIMIT)
            table[GLYPH_CODE_POINTS[i]] = static_cast<uint16_t>(i);
    return table;
}();

// One glyph's covered pixels blended at (left, top), clipped to the canvas once for the glyph;
// Coverage reads the coverage of pixel index.
template <typename Coverage>
void blend_glyph(const GlyphRecord& g, int left, int top, uint32_t colour, Coverage coverage)
{
    const int r0 = std::max(0, -top);
    const int r1 = std::min<int>(g.height, CANVAS_HEIGHT - top);
    const int c0 = std::max(0, -left);
    const int c1 = std::min<int>(g.width, CANVAS_WIDTH - left);
    for (int r = r0; r < r1; r++) {
        uint32_t* row = &canvas_at(0, top + r);
        const int base = r * g.width;
        for (int c = c0; c < c1; c++) {
            const int a = coverage(base + c);
            if (a != 0)
                blend_pixel(row[left + c], colour, a);
        }
    }
}

}  // namespace

uint32_t utf8_next(const char** cursor)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *cursor += 1;
        return b0;
    }
    // Each following byte is read only after the one before it proved not to be the NUL.
    if ((b0 & 0xE0) == 0xC0 && is_continuation(p[1])) {
        *cursor += 2;
        return static_cast<uint32_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F));
    }
    if ((b0 & 0xF0) == 0xE0 && is_continuation(p[1]) && is_continuation(p[2])) {
        *cursor += 3;
        return static_cast<uint32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    }
    // Malformed or beyond three bytes: one "?" for the lead byte and all its continuation bytes.
    size_t n = 1;
    while (is_continuation(p[n]))
        n++;
    *cursor += n;
    return '?';
}

const GlyphRecord& glyph_for(const FontDescriptor& font, uint32_t code_point)
{
    if (code_point < DIRECT_LIMIT)
        return font.glyphs[DIRECT_GLYPHS[code_point]];
    const auto* first = GLYPH_CODE_POINTS.begin();
    const auto* last = GLYPH_CODE_POINTS.end();
    const auto* found = std::lower_bound(first, last, code_point);
    if (found == last || *found != code_point)
        return font.glyphs[REPLACEMENT_GLYPH];
    return font.glyphs[found - first];
}

int text_width(const FontDescriptor& font, const char* text)
{
    int width = 0;
    const char* cursor = text;
    while (*cursor != '\0')
        width += glyph_for(font, utf8_next(&cursor)).advance;
    return width;
}

void draw_text(const FontDescriptor& font, int x, int baseline_y, const char* text, uint32_t colour)
{
    int pen = x;
    const char* cursor = text;
    while (*cursor != '\0') {
        const GlyphRecord& g = glyph_for(font, utf8_next(&cursor));
        const uint8_t* bitmap = font.bitmap + g.bitmap_offset;
        const int left = pen + g.x_offset;
        const int top = baseline_y + g.y_offset;
        if (g.coverage == COVERAGE_8_BIT)
            blend_glyph(g, left, top, colour, [bitmap](int i) { return int{bitmap[i]}; });
        else
            blend_glyph(g, left, top, colour,
                        [bitmap](int i) { return (i % 2 == 0 ? bitmap[i / 2] >> 4 : bitmap[i / 2] & 0x0F) * 17; });
        pen += g.advance;
    }
}

void draw_text_centred(const FontDescriptor& font, int baseline_y, const char* text, int max_width, uint32_t colour)
{
    char kept[TEXT_BUFFER];
    snprintf(kept, sizeof kept, "%s", text);
    const char* shown = kept;
    char shortened[TEXT_BUFFER];
    if (text_width(font, kept) > max_width) {
        bool fitted = false;
        // Longer prefixes would leave no room for the whole ellipsis in the buffer.
        int n = static_cast<int>(strlen(kept)) - 1;
        if (n > TEXT_BUFFER - 1 - ELLIPSIS_BYTES)
            n = TEXT_BUFFER - 1 - ELLIPSIS_BYTES;
        for (; n >= 1 && !fitted; n--) {
            if (is_continuation(static_cast<unsigned char>(kept[n])))
                continue;
            snprintf(shortened, sizeof shortened, "%.*s%s", n, kept, ELLIPSIS);
            fitted = text_width(font, shortened) <= max_width;
        }
        if (!fitted)
            snprintf(shortened, sizeof shortened, "%s", ELLIPSIS);
        shown = shortened;
    }
    draw_text(font, 160 - text_width(font, shown) / 2, baseline_y, shown, colour);
}
