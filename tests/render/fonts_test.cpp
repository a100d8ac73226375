/*
 * Checks the four font tables against written-down figures: which glyphs they hold and in what
 * order, how the bitmaps are stored, and how the measured sizes and advances compare. The figures
 * array drives the per-font tests, while expected_code_points supplies the order that glyph
 * indices must follow. Tests that need one character look it up with record, and bitmap_bytes
 * turns a glyph's dimensions and coverage format into the length of its data. Local font lists
 * keep the order of figures, because an index into one is also used to name the font from the
 * other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "render/text.h"

namespace {

// The figures the layouts are built around; the glyph shapes may differ, these may not by more
// than a pixel (size, line height and the glyph set not at all).
struct FontFigures {
    const char* name;
    const FontDescriptor* font;
    int size, line_height;
    // Rows measured from the baseline: the first two upwards, from the tops of H and x, and
    // descender downwards to the lowest ink of any glyph in the font.
    int cap_height, x_height, descender;
    // These and the letters below are advances, the distance the pen moves, not the width of the
    // ink.
    int space, digit, question, ellipsis;
    int A, M, a, i, m, middle_dot;
    // A hard limit without the one-pixel tolerance: no glyph's ink may start further left of the
    // pen than this.
    int min_x_offset;
};

// In font_11 the small Greek digamma (U+03DD) reaches two pixels left of the pen.
const FontFigures figures[] = {
    {"font_11", &font_11, 11, 14, 8, 6, 3, 4, 7, 6, 11, 8, 9, 7, 3, 11, 4, -2},
    {"font_13", &font_13, 13, 17, 9, 7, 3, 5, 9, 8, 13, 10, 13, 9, 4, 14, 5, -1},
    {"font_16", &font_16, 16, 21, 12, 9, 4, 6, 12, 10, 17, 13, 17, 11, 6, 18, 6, -1},
    {"font_26", &font_26, 26, 33, 20, 15, 7, 10, 19, 16, 28, 22, 28, 19, 10, 29, 11, -2},
};

// Every code point the fonts carry, ascending: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic (but for the code points Unicode leaves unassigned and the combining Cyrillic marks),
// the general punctuation people type, the euro and the trade mark sign.
std::vector<uint32_t> expected_code_points()
{
    // Both ends are inclusive, so a lone code point is written twice. The order matters, because
    // the glyph tables are compared with this list index by index.
    const uint32_t ranges[][2] = {
        {0x0020, 0x007E}, {0x00A0, 0x017F}, {0x0370, 0x0377}, {0x037A, 0x037F}, {0x0384, 0x038A},
        {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03FF}, {0x0400, 0x0482}, {0x048A, 0x04FF},
        {0x2010, 0x2027}, {0x2030, 0x203A}, {0x20AC, 0x20AC}, {0x2122, 0x2122},
    };
    std::vector<uint32_t> code_points;
    for (const auto& range : ranges)
        for (uint32_t cp = range[0]; cp <= range[1]; cp++)
            code_points.push_back(cp);
    return code_points;
}

// ASCII, Latin-1 and the ellipsis keep their 8-bit coverage.
bool stored_at_8_bits(uint32_t code_point)
{
    return code_point <= 0xFF || code_point == 0x2026;
}

uint32_t bitmap_bytes(const GlyphRecord& g)
{
    const uint32_t pixels = static_cast<uint32_t>(g.width) * g.height;
    // Two 4-bit pixels share a byte, and rounding up happens once for the whole glyph, not per
    // row: 5x7 is 35 pixels, so 18 bytes.
    return g.coverage == COVERAGE_8_BIT ? pixels : (pixels + 1) / 2;
}

const GlyphRecord& record(const FontDescriptor& font, uint32_t code_point)
{
    for (int i = 0; i < font.glyph_count; i++)
        if (font.glyphs[i].code_point == code_point)
            return font.glyphs[i];
    ADD_FAILURE() << "no glyph for " << code_point;
    // The failure is already recorded; returning a real glyph gives callers a valid reference, so
    // the rest of the test can run.
    return font.glyphs[REPLACEMENT_GLYPH];
}

TEST(FontTables, CarryTheGlyphSetSizeAndLineHeight)
{
    for (const FontFigures& f : figures) {
        SCOPED_TRACE(f.name);
        const FontDescriptor& font = *f.font;
        EXPECT_EQ(font.size, f.size);
        EXPECT_EQ(font.line_height, f.line_height);
        const std::vector<uint32_t> code_points = expected_code_points();
        // The counts are asserted before the loop, which indexes all three tables up to
        // GLYPH_COUNT and would run past the end of a shorter one.
        ASSERT_EQ(code_points.size(), 740u);
        ASSERT_EQ(GLYPH_COUNT, 740);
        ASSERT_EQ(font.glyph_count, GLYPH_COUNT);
        for (int i = 0; i < GLYPH_COUNT; i++) {
            EXPECT_EQ(GLYPH_CODE_POINTS[i], code_points[i]) << "glyph " << i;
            EXPECT_EQ(font.glyphs[i].code_point, code_points[i]) << "glyph " << i;
            EXPECT_EQ(font.glyphs[i].coverage, stored_at_8_bits(code_points[i]) ? COVERAGE_8_BIT : COVERAGE_4_BIT)
                << "glyph " << i;
        }
        // REPLACEMENT_GLYPH is an index, not a code point. The list starts at 0x20, so '?' (0x3F)
        // sits at index 31.
        EXPECT_EQ(font.glyphs[REPLACEMENT_GLYPH].code_point, '?');
    }
}

TEST(FontTables, EveryGlyphLiesInsideItsBitmapAndOnlySpacesAreBlank)
{
    for (const FontFigures& f : figures) {
        SCOPED_TRACE(f.name);
        const FontDescriptor& font = *f.font;
        const uint32_t size = font_bitmap_size(font);
        ASSERT_GT(size, 0u);
        bool partial_coverage = false, partial_coverage_4_bit = false;
        for (int i = 0; i < GLYPH_COUNT; i++) {
            const GlyphRecord& g = font.glyphs[i];
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << g.code_point);
            // Space and no-break space carry an advance but no bitmap, so they skip the ink checks
            // below.
            const bool blank = g.code_point == 0x20 || g.code_point == 0xA0;
            if (blank) {
                EXPECT_EQ(g.height, 0);
                EXPECT_GT(g.advance, 0);
                continue;
            }
            ASSERT_GT(g.height, 0);
            ASSERT_GT(g.width, 0);
            const uint32_t bytes = bitmap_bytes(g);
            // This has to hold before the next line: the values are unsigned, and size -
            // bitmap_offset would wrap to a huge number for an offset past the end.
            ASSERT_LE(g.bitmap_offset, size);
            ASSERT_LE(bytes, size - g.bitmap_offset);
            EXPECT_LE(g.x_offset, 0);
            EXPECT_GE(g.x_offset, f.min_x_offset);
            EXPECT_LE(-g.y_offset, f.line_height) << "ink stays below the line above";
            int ink = 0;
            for (uint32_t b = 0; b < bytes; b++) {
                // For 4-bit glyphs only the high half of the byte is examined below: 0x70 counts
                // as partial coverage, 0xF0 does not. One such pixel anywhere in the font is
                // enough.
                const uint8_t byte = font.bitmap[g.bitmap_offset + b];
                ink += byte;
                if (g.coverage == COVERAGE_8_BIT)
                    partial_coverage = partial_coverage || (byte > 0 && byte < 255);
                else
                    partial_coverage_4_bit = partial_coverage_4_bit || (byte >> 4 > 0 && byte >> 4 < 15);
            }
            EXPECT_GT(ink, 0);
        }
        EXPECT_TRUE(partial_coverage) << "coverage is anti-aliased, not a 1-bit mask";
        EXPECT_TRUE(partial_coverage_4_bit) << "4-bit coverage is anti-aliased too";
    }
    // A value-initialised descriptor has no glyphs, and its bitmap size must come out as zero.
    EXPECT_EQ(font_bitmap_size(FontDescriptor{}), 0u);
}

TEST(FontTables, MeetTheSampleFiguresWithinAPixel)
{
    for (const FontFigures& f : figures) {
        SCOPED_TRACE(f.name);
        const FontDescriptor& font = *f.font;
        const GlyphRecord& H = record(font, 'H');
        const GlyphRecord& x = record(font, 'x');
        // y_offset is the top row relative to the baseline, negative upwards, so adding the height
        // gives the row just below the ink. An H of height 8 at -8 ends exactly at 0.
        EXPECT_EQ(H.y_offset + H.height, 0) << "H stands on the baseline";
        EXPECT_EQ(x.y_offset + x.height, 0) << "x stands on the baseline";
        EXPECT_LE(std::abs(-H.y_offset - f.cap_height), 1);
        EXPECT_LE(std::abs(-x.y_offset - f.x_height), 1);

        int descender = 0;
        for (int i = 0; i < GLYPH_COUNT; i++) {
            const GlyphRecord& g = font.glyphs[i];
            // Blank glyphs are left out. A glyph at -2 with height 5 reaches 3 rows below the
            // baseline.
            if (g.height > 0 && g.y_offset + g.height > descender)
                descender = g.y_offset + g.height;
        }
        EXPECT_LE(std::abs(descender - f.descender), 1);

        // The ten digits must agree exactly with each other; only their common advance has a pixel
        // of tolerance against the figures.
        const int digit = record(font, '0').advance;
        for (uint32_t d = '0'; d <= '9'; d++)
            EXPECT_EQ(record(font, d).advance, digit) << "digit " << static_cast<char>(d);

        const struct {
            uint32_t code_point;
            int advance;
        } samples[] = {
            {' ', f.space}, {'0', f.digit}, {'?', f.question}, {0x2026, f.ellipsis}, {'A', f.A},
            {'M', f.M},     {'a', f.a},     {'i', f.i},        {'m', f.m},           {0xB7, f.middle_dot},
        };
        for (const auto& s : samples)
            EXPECT_LE(std::abs(record(font, s.code_point).advance - s.advance), 1) << "U+" << std::hex << s.code_point;
    }
}

TEST(FontTables, CarryTheAddedScriptsAndPunctuationAtTheirAdvances)
{
    // Advances in font_11 / font_13 / font_16 / font_26.
    const struct {
        uint32_t code_point;
        // One advance per font, in the order of the fonts array below. Unlike the sample figures,
        // these must match exactly.
        int advance[4];
    } samples[] = {
        {0x0141, {6, 8, 11, 18}}, {0x03A9, {8, 11, 14, 24}},  {0x0416, {12, 16, 21, 34}},
        {0x20AC, {7, 9, 12, 19}}, {0x2014, {11, 13, 17, 28}}, {0x2019, {4, 5, 6, 11}},
    };
    const FontDescriptor* fonts[] = {&font_11, &font_13, &font_16, &font_26};
    for (const auto& s : samples)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(record(*fonts[k], s.code_point).advance, s.advance[k])
                << "U+" << std::hex << s.code_point << " in " << figures[k].name;
}

TEST(FontTables, GrowWithTheirSize)
{
    // The layouts rely on a bigger font being wider and taller for the same text.
    const FontDescriptor* fonts[] = {&font_11, &font_13, &font_16, &font_26};
    for (int k = 1; k < 4; k++) {
        EXPECT_GT(fonts[k]->line_height, fonts[k - 1]->line_height);
        EXPECT_GT(text_width(*fonts[k], "Switch off the MPC?"), text_width(*fonts[k - 1], "Switch off the MPC?"));
        // Offsets above the baseline are negative, so the taller H has the smaller y_offset.
        EXPECT_LT(record(*fonts[k], 'H').y_offset, record(*fonts[k - 1], 'H').y_offset);
    }
}

}  // namespace
