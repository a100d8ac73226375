// Text measuring and drawing: for any bytes, in every font, text_width is the sum of the glyph
// advances a model UTF-8 decoder finds, and draw_text_centred leaves exactly the canvas a model
// of the shortening, the centring and the clipped glyph drawing leaves.
#include <cstring>

#include "fuzz_files.h"
#include "render/canvas.h"
#include "render/text.h"

namespace {

const FontDescriptor* const FONTS[] = {&font_11, &font_13, &font_16, &font_26};

bool continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Code points of s, decoded by the rules of the decoder, for any bytes.
std::u32string model_decode(const std::string& s)
{
    std::u32string out;
    const auto* b = reinterpret_cast<const unsigned char*>(s.c_str());
    size_t i = 0;
    while (b[i] != 0) {
        if (b[i] < 0x80) {
            out += b[i++];
        } else if ((b[i] & 0xE0) == 0xC0 && continuation(b[i + 1])) {
            out += static_cast<char32_t>((b[i] & 0x1F) << 6 | (b[i + 1] & 0x3F));
            i += 2;
        } else if ((b[i] & 0xF0) == 0xE0 && continuation(b[i + 1]) && continuation(b[i + 2])) {
            out += static_cast<char32_t>((b[i] & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
            i += 3;
        } else {
            out += U'?';
            i++;
            while (b[i] != 0 && continuation(b[i]))
                i++;
        }
    }
    return out;
}

// The glyph whose record names c, found by looking at every record; "?" when none does.
const GlyphRecord& model_glyph(const FontDescriptor& font, char32_t c)
{
    for (int i = 0; i < font.glyph_count; i++)
        if (font.glyphs[i].code_point == c)
            return font.glyphs[i];
    return font.glyphs[31];
}

// Coverage of pixel i of g: a byte each, or two 4-bit levels a byte (the first one high).
int model_coverage(const FontDescriptor& font, const GlyphRecord& g, uint32_t i)
{
    const uint8_t* bytes = font.bitmap + g.bitmap_offset;
    if (g.coverage == COVERAGE_8_BIT)
        return bytes[i];
    return (i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 15) * 255 / 15;
}

int model_width(const FontDescriptor& font, const std::string& s)
{
    int width = 0;
    for (char32_t c : model_decode(s))
        width += model_glyph(font, c).advance;
    return width;
}

__attribute__((no_sanitize("coverage"))) void model_draw(Canvas& into, const FontDescriptor& font, int x, int baseline,
                                                         const std::string& s, uint32_t colour)
{
    int pen = x;
    for (char32_t c : model_decode(s)) {
        const GlyphRecord& g = model_glyph(font, c);
        for (int r = 0; r < g.height; r++) {
            for (int col = 0; col < g.width; col++) {
                const int a = model_coverage(font, g, static_cast<uint32_t>(r * g.width + col));
                const int px = pen + g.x_offset + col;
                const int py = baseline + g.y_offset + r;
                if (a != 0 && px >= 0 && px < 320 && py >= 0 && py < 240)
                    blend_pixel(into[static_cast<size_t>(py * 320 + px)], colour, a);
            }
        }
        pen += g.advance;
    }
}

// What draw_text_centred shows: the text cut to 511 bytes, shortened with an ellipsis to the
// longest whole-character prefix that fits (a prefix that leaves room for the whole ellipsis).
std::string model_shown(const FontDescriptor& font, const std::string& text, int max_width)
{
    const std::string kept = text.substr(0, 511);
    if (model_width(font, kept) <= max_width)
        return kept;
    for (size_t n = std::min<size_t>(kept.size() - 1, 508); n >= 1; n--) {
        if (continuation(static_cast<unsigned char>(kept[n])))
            continue;
        std::string candidate = kept.substr(0, n) + "\xE2\x80\xA6";
        if (model_width(font, candidate) <= max_width)
            return candidate;
    }
    return "\xE2\x80\xA6";
}

Canvas expected;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const FontDescriptor& font = *FONTS[data[0] & 3];
    // The screens' widths lie within 0-319; wider ones show whole texts too.
    const int max_width = data[1] | (data[0] >> 2 & 1) << 8;
    const int baseline = static_cast<int>(data[2]) * 2 - 100;
    const uint32_t colour = 0x00FFFFFF & (0x10305070u * data[3]);
    // Titles hold at most 159 bytes and the drawing keeps 511; a little beyond that is enough to
    // reach every cut, and longer texts would only repeat the shortening's quadratic search.
    const size_t length = std::min<size_t>(size - 4, 520);
    const std::string text(reinterpret_cast<const char*>(data + 4),
                           strnlen(reinterpret_cast<const char*>(data + 4), length));

    FUZZ_CHECK(text_width(font, text.c_str()) == model_width(font, text));

    canvas.fill(0x00123456);
    expected.fill(0x00123456);
    draw_text_centred(font, baseline, text.c_str(), max_width, colour);
    {
        const std::string shown = model_shown(font, text, max_width);
        const int width = model_width(font, shown);
        model_draw(expected, font, 160 - width / 2, baseline, shown, colour);
    }
    FUZZ_CHECK(canvas == expected);
    return 0;
}
