#include "render/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/canvas.h"

namespace {

constexpr int TEXT_BUFFER = 512;
constexpr const char* ELLIPSIS = "\xE2\x80\xA6";  // U+2026
constexpr int ELLIPSIS_BYTES = 3;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

constexpr bool strictly_ascending(const std::array<uint16_t, GLYPH_COUNT>& code_points)
{
    for (size_t i = 1; i < code_points.size(); i++)
        if (code_points[i - 1] >= code_points[i])
            return false;
    return true;
}
static_assert(strictly_ascending(GLYPH_CODE_POINTS), "glyph_for searches the code points in order");
static_assert(GLYPH_CODE_POINTS[REPLACEMENT_GLYPH] == '?');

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
        for (int r = 0; r < g.height; r++) {
            const int py = baseline_y + g.y_offset + r;
            if (py < 0 || py >= CANVAS_HEIGHT)
                continue;
            for (int c = 0; c < g.width; c++) {
                const int a = glyph_coverage(font, g, r * g.width + c);
                const int px = pen + g.x_offset + c;
                if (a == 0 || px < 0 || px >= CANVAS_WIDTH)
                    continue;
                blend_pixel(canvas_at(px, py), colour, a);
            }
        }
        pen += g.advance;
    }
}

void draw_text_centred(const FontDescriptor& font, int baseline_y, const char* text, int max_width,
                       uint32_t colour)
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
