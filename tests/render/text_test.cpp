/*
 * Tests text rendering from the bottom up: UTF-8 decoding, glyph lookup, text widths and the
 * blending of one pixel, then whole strings drawn plainly, clipped, centred and shortened. The
 * drawing tests work on one shared canvas and compare it either with pixels computed from a
 * glyph's bitmap or with a snapshot of a simpler drawing. Order matters there: the canvas is
 * cleared, the reference drawn and copied, and the canvas cleared again before the call under
 * test. Most expected widths are sums of the fonts' own advances, but the mixed-script title and
 * the start positions of centred text are fixed numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/canvas.h"
#include "render/text.h"

namespace {

// One expected result of utf8_next: the code point it returns and how far it moves the cursor. A
// malformed sequence read as one "?" still counts all the bytes it swallows, so {'?', 4} is one
// character of four bytes.
struct Decoded {
    uint32_t code_point;
    size_t bytes;
};

struct Utf8Case {
    const char* text;
    std::vector<Decoded> expected;  // one per character, up to the NUL
};

TEST(Utf8Next, DecodesAndMovesTheCursorAsTheTableSays)
{
    // A hex escape takes in every hex digit that follows, so a letter such as "A" after "\x80"
    // needs a literal of its own; "\x80A" would be a single escape. As a worked row, E2 82 AC
    // carries the bits 0x2, 0x02 and 0x2C, and 0x2 << 12 | 0x02 << 6 | 0x2C is 0x20AC.
    const Utf8Case cases[] = {
        {"A~", {{'A', 1}, {'~', 1}}},
        {"\t\x7F", {{0x09, 1}, {0x7F, 1}}},
        {"\xC3\xA9t\xC3\xA9", {{0xE9, 2}, {'t', 1}, {0xE9, 2}}},
        {"\xC2\xA0\xC3\xBF", {{0xA0, 2}, {0xFF, 2}}},
        {"\xE2\x80\xA6", {{0x2026, 3}}},
        {"\xE2\x82\xAC", {{0x20AC, 3}}},
        // Overlong forms and surrogates decode as they stand.
        {"\xC0\x80", {{0x0000, 2}}},
        {"\xE0\x80\xAF", {{0x002F, 3}}},
        {"\xED\xA0\x80", {{0xD800, 3}}},
        // A four-byte sequence (an emoji) and longer ones are one "?" each.
        {"\xF0\x9F\x98\x80"
         "A",
         {{'?', 4}, {'A', 1}}},
        {"\xF8\x88\x80\x80\x80!", {{'?', 5}, {'!', 1}}},
        {"\xFF\x80Z", {{'?', 2}, {'Z', 1}}},
        // Stray continuation bytes: one "?" for the whole run.
        {"\x80"
         "A",
         {{'?', 1}, {'A', 1}}},
        {"\xBF\x80\x80"
         "A",
         {{'?', 3}, {'A', 1}}},
        // Lead bytes followed by something other than a continuation byte.
        {"\xC3"
         "A",
         {{'?', 1}, {'A', 1}}},
        {"\xE2"
         "AB",
         {{'?', 1}, {'A', 1}, {'B', 1}}},
        {"\xE2\x82"
         "A",
         {{'?', 2}, {'A', 1}}},
        {"\xC3\xC3\xA9", {{'?', 1}, {0xE9, 2}}},
        {"\xE2\xC3\xA9", {{'?', 1}, {0xE9, 2}}},
        // Cut off by the end of the string: the cursor stops on the NUL.
        {"\xC3", {{'?', 1}}},
        {"x\xE2", {{'x', 1}, {'?', 1}}},
        {"\xE2\x82", {{'?', 2}}},
        {"\xF0\x9F\x98", {{'?', 3}}},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const char* cursor = c.text;
        // One cursor runs through the whole string, so a character that takes too many or too few
        // bytes also upsets the ones after it.
        for (const Decoded& d : c.expected) {
            const char* before = cursor;
            // Stops before utf8_next is called on the terminating NUL, which happens when earlier
            // calls moved too far or the row lists too many characters.
            ASSERT_NE(*cursor, '\0') << "string ended early";
            EXPECT_EQ(utf8_next(&cursor), d.code_point);
            EXPECT_EQ(static_cast<size_t>(cursor - before), d.bytes);
        }
        // Catches a row that lists too few characters, which the loop above would pass.
        EXPECT_EQ(static_cast<size_t>(cursor - c.text), strlen(c.text)) << "cursor rests on the NUL";
    }
}

// The indexes run on across the gaps between the code point runs: 0x7E has 94 and the next carried
// one, 0xA0, has 95. Within a run the index grows with the code point, so 0xB7 has 95 + 0x17 =
// 118.
TEST(GlyphFor, FindsEveryCarriedCodePointAndReplacesEverythingElse)
{
    // The first and last code point of each run the fonts carry, and the glyph index each has.
    const std::pair<uint32_t, int> mapped[] = {
        {0x20, 0},     {'?', 31},     {'A', 33},     {0x7E, 94},    {0xA0, 95},    {0xB7, 118},   {0xE9, 168},
        {0xFF, 190},   {0x100, 191},  {0x141, 256},  {0x17F, 318},  {0x370, 319},  {0x377, 326},  {0x37A, 327},
        {0x37F, 332},  {0x384, 333},  {0x38A, 339},  {0x38C, 340},  {0x38E, 341},  {0x3A1, 360},  {0x3A3, 361},
        {0x3A9, 367},  {0x3FF, 453},  {0x400, 454},  {0x416, 476},  {0x482, 584},  {0x48A, 585},  {0x4FF, 702},
        {0x2010, 703}, {0x2014, 707}, {0x2019, 712}, {0x2026, 725}, {0x2027, 726}, {0x2030, 727}, {0x203A, 737},
        {0x20AC, 738}, {0x2122, 739},
    };
    // Between and around the runs: control characters, C1, the code points Unicode leaves
    // unassigned in Greek, the combining Cyrillic marks, the first code point after each block,
    // and code points whose low 16 bits are carried ones.
    const uint32_t replaced[] = {0x00,   0x09,   0x0A,   0x1F,    0x7F,    0x80,    0x9F,    0x180,   0x36F,
                                 0x378,  0x379,  0x380,  0x383,   0x38B,   0x38D,   0x3A2,   0x483,   0x489,
                                 0x500,  0x200F, 0x2028, 0x202F,  0x203B,  0x20AB,  0x20AD,  0x2121,  0x2123,
                                 0xD800, 0xFFFD, 0xFFFF, 0x10000, 0x10020, 0x1003F, 0x12026, 0x1F600, 0xFFFFFFFF};
    // The same indexes are expected of all four fonts, so their glyph tables must keep one common
    // order.
    for (const FontDescriptor* font : {&font_11, &font_13, &font_16, &font_26}) {
        for (const auto& [code_point, index] : mapped) {
            // Comparing addresses demands the very record in this font's table; an equal record
            // from elsewhere would fail.
            EXPECT_EQ(&glyph_for(*font, code_point), &font->glyphs[index]) << code_point;
            // Checks the table itself: the record at that index must also name the code point it
            // was looked up by.
            EXPECT_EQ(glyph_for(*font, code_point).code_point, code_point);
        }
        for (uint32_t code_point : replaced)
            EXPECT_EQ(&glyph_for(*font, code_point), &font->glyphs[REPLACEMENT_GLYPH]) << code_point;
    }
}

// Pixels the pen moves for one character. A code point the font does not carry gives the
// replacement glyph's advance, so a mistyped one here goes unnoticed.
int advance(const FontDescriptor& font, uint32_t code_point)
{
    return glyph_for(font, code_point).advance;
}

TEST(TextWidth, SumsTheAdvancesOfTheDecodedCharacters)
{
    const FontDescriptor& f = font_16;
    // What each malformed sequence or uncarried character adds to a width. It counts once per
    // character, not per byte: the row of three uncarried characters holds seven bytes and
    // measures 3 * q.
    const int q = advance(f, '?');
    // The "AV" row expects the plain sum of both advances, so no kerning may be applied between
    // letters.
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"A", advance(f, 'A')},
        {"AV", advance(f, 'A') + advance(f, 'V')},
        {"0123456789", 10 * advance(f, '0')},
        {"caf\xC3\xA9", advance(f, 'c') + advance(f, 'a') + advance(f, 'f') + advance(f, 0xE9)},
        {"  ", 2 * advance(f, ' ')},
        {"\xE2\x80\xA6", advance(f, 0x2026)},
        {"\xE2\x82\xAC", advance(f, 0x20AC)},
        {"\xC6\x80\xD4\x80\xE2\x80\xA8", 3 * q},  // U+0180, U+0500, U+2028
        {"\xF0\x9F\x98\x80", q},
        {"\t", q},
        {"\xC3"
         "A",
         q + advance(f, 'A')},
        {"A\xC3", advance(f, 'A') + q},
    };
    for (const auto& [text, width] : cases)
        EXPECT_EQ(text_width(f, text), width) << testing::PrintToString(std::string(text));
    // The digits share one advance, so a counting number keeps its width.
    EXPECT_EQ(text_width(font_13, "Auto start in 10 s"), text_width(font_13, "Auto start in 99 s"));
}

struct BlendCase {
    uint32_t pixel, colour;
    int alpha;
    uint32_t expected;
};

TEST(BlendPixel, MixesEachChannelRoundingDown)
{
    // Each channel is (pixel * (255 - alpha) + colour * alpha) / 255. Red over blue at 128 gives
    // 255 * 127 / 255 = 0x7F and 255 * 128 / 255 = 0x80. The sum is divided once: in the row at
    // alpha 77, channel 0x10 divided in two parts would give 11 + 4 = 15 and no longer 16.
    const BlendCase cases[] = {
        {0x000000, 0xFFFFFF, 186, 0xBABABA},       {0x8A8A94, 0x000000, 186, 0x252528},  // 37, 37, 40
        {0x000000, 0xFFFFFF, 1, 0x010101},         {0xFFFFFF, 0x000000, 1, 0xFEFEFE},
        {0x000000, 0x808080, 1, 0x000000},  // 128 / 255 rounds down to 0
        {0x102030, 0x102030, 77, 0x102030},        {0xFF0000, 0x0000FF, 128, 0x7F0080},
        {0x12345678, 0xFF00FF00, 254, 0x0000FE00},  // top bytes dropped
        {0x12345678, 0xFF00FF00, 255, 0xFF00FF00},  // alpha 255 stores all 32 bits
        {0x00000000, 0x00ABCDEF, 255, 0x00ABCDEF},
    };
    for (const BlendCase& c : cases) {
        // blend_pixel changes its first argument in place, so it gets a copy and the row stays
        // intact for the failure message.
        uint32_t pixel = c.pixel;
        blend_pixel(pixel, c.colour, c.alpha);
        EXPECT_EQ(pixel, c.expected) << std::hex << c.pixel << " " << c.colour << " " << std::dec << c.alpha;
    }
}

// Fixture for the tests that draw. The canvas is global and keeps its pixels from one test to the
// next, so a test that compares pixels must know what it was last filled with.
class TextDrawing : public testing::Test {
protected:
    void SetUp() override { fill(0); }
    static void fill(uint32_t colour) { canvas.fill(colour); }
    // A full copy, unaffected by later drawing. It lives on the heap, so a canvas-sized array
    // takes no stack space.
    static std::unique_ptr<Canvas> snapshot() { return std::make_unique<Canvas>(canvas); }
    // Compares all 32 bits of a pixel, the top byte included. Counting to the end lets a failure
    // show how far two drawings differ.
    static int differing_pixels(const Canvas& a, const Canvas& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++)
            n += a[i] != b[i];
        return n;
    }
    // The background must be the exact value the canvas was filled with; a glyph painted in that
    // same value would count as no change.
    static int changed_pixels(uint32_t background)
    {
        int n = 0;
        for (uint32_t p : canvas)
            n += p != background;
        return n;
    }
};

// White on black makes the coverage readable: each channel becomes 255 * a / 255 = a, so a
// coverage of 0x80 must leave 0x808080.
TEST_F(TextDrawing, WhiteOnBlackReproducesTheCoverageAtTheGlyphsPlace)
{
    const FontDescriptor& f = font_26;
    const std::pair<const char*, uint32_t> glyphs[] = {{"A", 'A'}, {"g", 'g'}, {"J", 'J'}, {"\xC3\x85", 0xC5}};
    for (const auto& [text, code_point] : glyphs) {
        fill(0);
        const int pen = 40, baseline = 100;
        draw_text(f, pen, baseline, text, 0xFFFFFF);
        const GlyphRecord& g = glyph_for(f, code_point);
        SCOPED_TRACE(text);
        int painted = 0;
        for (int y = 0; y < CANVAS_HEIGHT; y++) {
            for (int x = 0; x < CANVAS_WIDTH; x++) {
                // Turns a canvas position into a column and row of the glyph's bitmap, whose
                // corner lies at the pen plus x_offset and the baseline plus y_offset. With an
                // x_offset of 2 and the pen at 40, x 42 is column 0.
                const int c = x - pen - g.x_offset, r = y - baseline - g.y_offset;
                uint32_t expected = 0;
                // Bounds both indexes before the bitmap is read. Outside the box the pixel must
                // still be black, so stray painting anywhere on the canvas fails too.
                if (c >= 0 && c < g.width && r >= 0 && r < g.height)
                    expected = 0x010101u * f.bitmap[g.bitmap_offset + static_cast<uint32_t>(r * g.width + c)];
                ASSERT_EQ(canvas_at(x, y), expected) << "x " << x << " y " << y;
                painted += expected != 0;
            }
        }
        // A glyph with an empty bitmap would match a black canvas, so the comparison needs proof
        // that something was painted.
        EXPECT_GT(painted, 20);
    }
}

TEST_F(TextDrawing, BlendsThroughBlendPixelAndMovesThePenByTheAdvance)
{
    const FontDescriptor& f = font_16;
    fill(0x8A8A94);
    draw_text(f, 20, 60, "AV", 0x000000);
    // Must be taken before the next fill, which wipes this drawing.
    auto both = snapshot();

    fill(0x8A8A94);
    draw_text(f, 20, 60, "A", 0x000000);
    // Places "V" by hand where the single call should have left the pen after "A".
    draw_text(f, 20 + advance(f, 'A'), 60, "V", 0x000000);
    EXPECT_EQ(differing_pixels(*both, canvas), 0);

    // Fully covered pixels take the colour; partial ones the rounded-down mix.
    const GlyphRecord& g = glyph_for(f, 'A');
    // The loop needs one pixel of each kind, since full coverage stores the colour while partial
    // coverage goes through the division.
    bool saw_full = false, saw_partial = false;
    for (int r = 0; r < g.height; r++) {
        for (int c = 0; c < g.width; c++) {
            const int a = f.bitmap[g.bitmap_offset + static_cast<uint32_t>(r * g.width + c)];
            // Zero coverage leaves the background as it is and says nothing about blending.
            if (a == 0)
                continue;
            // The text is black, so its share of the mix is 0 and only the dimmed background
            // remains. For a coverage of 186 that is 138 * 69 / 255 = 37.
            const uint32_t red = static_cast<uint32_t>(0x8A * (255 - a) / 255);
            const uint32_t blue = static_cast<uint32_t>(0x94 * (255 - a) / 255);
            fill(0x8A8A94);
            draw_text(f, 20, 60, "A", 0x000000);
            // The background's red and green are both 0x8A, so the red result serves for green as
            // well.
            ASSERT_EQ(canvas_at(20 + g.x_offset + c, 60 + g.y_offset + r), red << 16 | red << 8 | blue);
            saw_full = saw_full || a == 255;
            saw_partial = saw_partial || a != 255;
            // Leaves the whole test, not just the loops, once both kinds were checked. Reaching
            // the end below therefore means failure, and checks added after the loops would be
            // skipped.
            if (saw_full && saw_partial)
                return;
        }
    }
    ADD_FAILURE() << "glyph A has no full or no partial coverage";
}

// Draws the text once in full and expects each other position to show the same picture shifted,
// cut at the edges. A pixel that wrapped round to the opposite side would land where the shifted
// picture is black.
TEST_F(TextDrawing, ClipsAtEveryEdgeWithoutWrapping)
{
    const FontDescriptor& f = font_26;
    const char* text = "Wg\xC3\x85j";  // wide, descending, accented, reaching left
    // The reference has to fit on the canvas completely. Whatever it lost at an edge would also be
    // missing from the expected pictures.
    const int pen = 100, baseline = 120;
    draw_text(f, pen, baseline, text, 0xFFFFFF);
    auto whole = snapshot();
    ASSERT_GT(changed_pixels(0), 100);

    // Some positions cut the text at one edge or at a corner, others put it wholly outside, where
    // the canvas must stay black.
    const std::pair<int, int> positions[] = {
        {-30, 120}, {-5, 120}, {290, 120}, {310, 120},  {319, 120}, {100, 10},  {100, 0},   {100, 230},
        {100, 245}, {-20, 5},  {305, 250}, {-400, 120}, {400, 120}, {100, -60}, {100, 400}, {-1000, -1000},
    };
    for (const auto& [x, y] : positions) {
        SCOPED_TRACE(testing::Message() << "pen " << x << " baseline " << y);
        fill(0);
        draw_text(f, x, y, text, 0xFFFFFF);
        const int dx = x - pen, dy = y - baseline;
        for (int py = 0; py < CANVAS_HEIGHT; py++) {
            for (int px = 0; px < CANVAS_WIDTH; px++) {
                // Finds the pixel of the reference that should appear here. With the pen at 290,
                // dx is 190, so px 300 must equal the reference at 110.
                const int sx = px - dx, sy = py - dy;
                const bool inside = sx >= 0 && sx < CANVAS_WIDTH && sy >= 0 && sy < CANVAS_HEIGHT;
                // The range check comes first because the shifted position can be negative or past
                // the end. Pixels are stored row by row, hence sy * CANVAS_WIDTH + sx.
                const uint32_t expected = inside ? (*whole)[static_cast<size_t>(sy * CANVAS_WIDTH + sx)] : 0;
                ASSERT_EQ(canvas_at(px, py), expected) << "at " << px << "," << py;
            }
        }
    }
}

TEST_F(TextDrawing, EmptyStringsDrawNothing)
{
    // A background other than black, so that painting black pixels would be noticed as well.
    fill(0x123456);
    draw_text(font_16, 10, 50, "", 0xFFFFFF);
    draw_text_centred(font_16, 50, "", 300, 0xFFFFFF);
    EXPECT_EQ(changed_pixels(0x123456), 0);
}

TEST_F(TextDrawing, ReplacementGlyphsDrawAsQuestionMarks)
{
    // A mix of well-formed characters the font does not carry and malformed bytes; each must show
    // as a single "?".
    for (const char* odd :
         {"\t", "\xC2\x85", "\xC6\x80", "\xD4\x80", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\x80", "\xC3"}) {
        fill(0);
        draw_text(font_16, 30, 50, "a?b", 0xFFFFFF);
        auto expected = snapshot();
        fill(0);
        // The "b" directly behind the odd bytes shows that a broken sequence does not swallow the
        // next letter: after a lone C3, "b" is no continuation byte and must be drawn.
        std::string text = std::string("a") + odd + "b";
        draw_text(font_16, 30, 50, text.c_str(), 0xFFFFFF);
        EXPECT_EQ(differing_pixels(*expected, canvas), 0) << testing::PrintToString(std::string(odd));
    }
}

// A glyph written out as text. One hex digit per pixel can describe only coverages that are
// multiples of 17: D is 13 * 17 = 221, or 0xDD. The rows of one picture must have equal length, as
// the test takes the width from the first.
struct GlyphPicture {
    const char* text;
    int left, top;                  // the bitmap's corner relative to the pen and the baseline
    std::vector<const char*> rows;  // one hex digit a pixel: the coverage / 17
};

TEST_F(TextDrawing, DrawsTheAddedLettersAndPunctuationAtTheirCoverage)
{
    const GlyphPicture pictures[] = {
        {"\xC5\x81",
         -1,
         -8,  // Ł
         {"00D30000", "00D30000", "00D49200", "00DD4000", "08F30000", "03D30000", "00D30000", "00DFFFF2"}},
        {"\xCE\xA9",
         0,
         -8,  // Ω
         {"019EFC40", "0CA216E3", "5D00008B", "7A00004D", "6B00005C", "2E2000B7", "05C208B0", "9FFA4FFF"}},
        {"\xD0\x96",
         0,
         -8,  // Ж
         {"3D30097005D2", "04D309704D20", "004D2973D300", "001DDBAEB000", "00896FF5B600", "03D10A802D10",
          "0C50097007A0", "7A00097000C5"}},
        {"\xE2\x82\xAC",
         0,
         -8,  // €
         {"019EE90", "0992163", "DFFFF30", "0F20000", "DFFF600", "0B60000", "05D3163", "006DE80"}},
        {"\xE2\x80\x94", 0, -3, {"7FFFFFFFFF7"}},  // em dash
        {"\xE2\x80\x99", 0, -8, {"097", "0C1"}},   // right single quotation mark
    };
    // font_11, white on black: a pixel of coverage digit d holds 0x111111 * d, all others stay 0.
    const int pen = 40, baseline = 30;
    for (const GlyphPicture& p : pictures) {
        SCOPED_TRACE(testing::PrintToString(std::string(p.text)));
        fill(0);
        draw_text(font_11, pen, baseline, p.text, 0xFFFFFF);
        for (int y = 0; y < CANVAS_HEIGHT; y++) {
            for (int x = 0; x < CANVAS_WIDTH; x++) {
                // Rows above the baseline have a negative top. With baseline 30 and top -8, row 0
                // lies at y 22 and row 7 at y 29.
                const int r = y - baseline - p.top, c = x - pen - p.left;
                uint32_t expected = 0;
                if (r >= 0 && r < static_cast<int>(p.rows.size()) && c >= 0 &&
                    c < static_cast<int>(strlen(p.rows[0]))) {
                    const char digit = p.rows[static_cast<size_t>(r)][c];
                    // Expects upper-case digits: 'D' - 'A' + 10 is 13, which gives 0xDDDDDD.
                    expected = 0x111111u * static_cast<uint32_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
                }
                ASSERT_EQ(canvas_at(x, y), expected) << "x " << x << " y " << y;
            }
        }
    }
}

// What draw_text_centred must produce: the given text drawn plainly at 160 - width / 2.
std::unique_ptr<Canvas> plain_centred(const FontDescriptor& font, int baseline, const char* text)
{
    canvas.fill(0);
    // The division drops the half pixel of an odd width, so 101 pixels start at 160 - 50 = 110.
    draw_text(font, 160 - text_width(font, text) / 2, baseline, text, 0xFFFFFF);
    auto result = std::make_unique<Canvas>(canvas);
    // Callers draw the text under test right after this call without clearing, so the canvas must
    // be black again when it returns.
    canvas.fill(0);
    return result;
}

// A text, the widest it may be, and the text that must appear in its place; where text and shown
// are equal, nothing may be shortened.
struct CentredCase {
    const char* text;
    int max_width;
    const char* shown;
};

TEST_F(TextDrawing, CentredTextIsShortenedOnlyWhenWiderThanTheLimit)
{
    const FontDescriptor& f = font_16;
    // The limits are measured from the font, which puts them exactly on the edge: at cut5 five
    // digits and the ellipsis just fit, and one pixel less costs a digit.
    const int digits = text_width(f, "0123456789");
    const int cut5 = text_width(f, "01234\xE2\x80\xA6");
    const int ae3 = text_width(f, "\xC3\x86\xC3\x86\xC3\x86\xE2\x80\xA6");
    // A kept prefix cut inside "Æ" would read "ÆÆ?…", narrower than "ÆÆÆ…".
    const int ae2_split = text_width(f, "\xC3\x86\xC3\x86?\xE2\x80\xA6");
    // If "?" were not narrower than "Æ", three whole letters would fit within ae2_split and the
    // row that expects two would be wrong.
    ASSERT_LT(advance(f, '?'), advance(f, 0xC6));
    const CentredCase cases[] = {
        {"0123456789", digits, "0123456789"},
        {"0123456789", 320, "0123456789"},
        {"0123456789", digits - 1, "01234567\xE2\x80\xA6"},
        {"0123456789", cut5, "01234\xE2\x80\xA6"},
        {"0123456789", cut5 - 1, "0123\xE2\x80\xA6"},
        {"\xC3\x86\xC3\x86\xC3\x86\xC3\x86", ae3, "\xC3\x86\xC3\x86\xC3\x86\xE2\x80\xA6"},
        {"\xC3\x86\xC3\x86\xC3\x86\xC3\x86", ae2_split, "\xC3\x86\xC3\x86\xE2\x80\xA6"},
        {"\xC3\x86\xC3\x86\xC3\x86\xC3\x86", ae3 - 1, "\xC3\x86\xC3\x86\xE2\x80\xA6"},
        // Nothing fits: the ellipsis alone, even when it is wider than the limit.
        {"\xC3\x86", 5, "\xE2\x80\xA6"},
        {"W", 1, "\xE2\x80\xA6"},
        {"AB", 0, "\xE2\x80\xA6"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3, "\xE2\x80\xA6"},
    };
    // These two checks hold up the row with limit digits - 1: eight digits and the ellipsis must
    // fit, nine must not. That is so when the ellipsis is at least as wide as one digit and
    // narrower than two.
    ASSERT_GE(digits - 1, text_width(f, "01234567\xE2\x80\xA6"));
    ASSERT_LT(digits - 1, text_width(f, "012345678\xE2\x80\xA6"));
    for (const CentredCase& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(c.text)) << " in " << c.max_width);
        auto expected = plain_centred(f, 100, c.shown);
        draw_text_centred(f, 100, c.text, c.max_width, 0xFFFFFF);
        EXPECT_EQ(differing_pixels(*expected, canvas), 0);
        // Two blank canvases would also be equal, so something must have been drawn.
        EXPECT_GT(changed_pixels(0), 0);
    }
}

TEST_F(TextDrawing, MeasuresAndShortensTitlesMixingScripts)
{
    const char* title = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE2\x80\x94 "
                        "\xD0\x96\xD0\xB0\xD1\x80-\xD0\xBF\xD1\x82\xD0\xB8\xD1\x86\xD0\xB0";  // Ωμέγα — Жар-птица
    // Fixed pixel counts, so a change to the advance of a glyph in this title must be matched
    // here.
    EXPECT_EQ(text_width(font_11, title), 118);
    EXPECT_EQ(text_width(font_13, title), 153);
    EXPECT_EQ(text_width(font_16, title), 198);
    EXPECT_EQ(text_width(font_26, title), 327);

    const char* greek = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";  // Ωμέγα
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string pti = "\xD0\xBF\xD1\x82\xD0\xB8";
    // The width belongs to the shown text and may fall short of the limit, since whole characters
    // are dropped. A blank before the ellipsis is kept: at 99 the dash no longer fits, and the
    // word, its blank and the ellipsis take 83 pixels.
    const struct {
        int max_width;
        std::string shown;
        int width;
    } cases[] = {
        {198, title, 198},
        {197, std::string(greek) + " \xE2\x80\x94 \xD0\x96\xD0\xB0\xD1\x80-" + pti + ellipsis, 191},
        {127, std::string(greek) + " \xE2\x80\x94 \xD0\x96" + ellipsis, 127},
        {100, std::string(greek) + " \xE2\x80\x94" + ellipsis, 100},
        {99, std::string(greek) + " " + ellipsis, 83},
        // Wide enough for "Ωμέγα ?…", which a cut inside the dash's three bytes would show.
        {93, std::string(greek) + " " + ellipsis, 83},
        {82, std::string(greek) + ellipsis, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "in " << c.max_width);
        // Checks the row itself, so a wrong entry shows up apart from a wrong drawing.
        EXPECT_EQ(text_width(font_16, c.shown.c_str()), c.width);
        auto expected = plain_centred(font_16, 100, c.shown.c_str());
        draw_text_centred(font_16, 100, title, c.max_width, 0xFFFFFF);
        EXPECT_EQ(differing_pixels(*expected, canvas), 0);
        EXPECT_GT(changed_pixels(0), 0);
    }
}

// Builds a text of exactly `width` pixels in font_16 from repeated digits and one filler glyph.
std::string text_of_width(int width)
{
    const int digit = advance(font_16, '0');
    // Starts with as many digits as fit and gives them up one by one until a single glyph fills
    // the rest. If a digit were 10 pixels wide, 101 would first need a filler of 1 pixel, then
    // with nine digits one of 11.
    for (int digits = width / digit; digits >= 0; digits--) {
        const int rest = width - digits * digit;
        if (rest == 0)
            return std::string(static_cast<size_t>(digits), '0');
        for (char c = '!'; c <= '~'; c++)
            if (advance(font_16, static_cast<uint32_t>(c)) == rest)
                return std::string(static_cast<size_t>(digits), '0') + c;
    }
    // No combination matched. The caller notices because the empty text does not have the
    // requested width.
    return "";
}

TEST_F(TextDrawing, CentredTextStartsAt160MinusHalfItsWidth)
{
    // The starts are written out, not computed as in plain_centred, so the rounding is pinned down
    // on its own: 101 and 100 both start at 110, 99 starts at 160 - 49 = 111.
    const std::pair<int, int> cases[] = {{101, 110}, {100, 110}, {99, 111}, {12, 154}, {13, 154}};
    for (const auto& [width, start] : cases) {
        const std::string text = text_of_width(width);
        ASSERT_EQ(text_width(font_16, text.c_str()), width) << "cannot build a " << width << "-pixel text";
        canvas.fill(0);
        draw_text(font_16, start, 150, text.c_str(), 0xFFFFFF);
        auto expected = snapshot();
        canvas.fill(0);
        // The limit of 320 exceeds all widths in the table, so no shortening interferes.
        draw_text_centred(font_16, 150, text.c_str(), 320, 0xFFFFFF);
        EXPECT_EQ(differing_pixels(*expected, canvas), 0) << width << " pixels wide";
    }
}

TEST_F(TextDrawing, CentredTextKeepsAtMost511Bytes)
{
    const FontDescriptor& f = font_11;
    // 600 narrow letters: only 511 are kept, which moves the start to 160 - 511 * advance / 2.
    const std::string long_text(600, 'i');
    auto expected = plain_centred(f, 50, std::string(511, 'i').c_str());
    // The huge limit keeps shortening by width out of play, leaving just the cut by bytes.
    draw_text_centred(f, 50, long_text.c_str(), 100000, 0xFFFFFF);
    EXPECT_EQ(differing_pixels(*expected, canvas), 0);

    // A character split by the cut draws as "?".
    const std::string split = std::string(510, 'i') + "\xC3\xA9" + "tail";
    expected = plain_centred(f, 50, (std::string(510, 'i') + "?").c_str());
    draw_text_centred(f, 50, split.c_str(), 100000, 0xFFFFFF);
    EXPECT_EQ(differing_pixels(*expected, canvas), 0);

    // Shortening such a long text ends in a whole ellipsis, even where a prefix longer than 508
    // bytes would fit the limit but leave no room in the buffer for all three bytes of "…".
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string wide_end = std::string(509, 'i') + "WWWW";
    const struct {
        // A reference to a string declared above, which has to outlive this table.
        const std::string& text;
        // Letters left before the ellipsis. With 508 of them, the three bytes of the ellipsis
        // bring the text to exactly 511 bytes.
        size_t kept;
    } shortened[] = {{long_text, 300}, {wide_end, 508}};
    for (const auto& c : shortened) {
        const std::string shown = std::string(c.kept, 'i') + ellipsis;
        const int limit = text_width(f, shown.c_str());
        // Only the first 511 bytes count towards the width, here 509 narrow letters and two "W"
        // for wide_end. If those fitted the limit, no shortening would be due and the expected
        // picture would be wrong.
        ASSERT_GT(text_width(f, c.text.substr(0, 511).c_str()), limit);
        expected = plain_centred(f, 50, shown.c_str());
        draw_text_centred(f, 50, c.text.c_str(), limit, 0xFFFFFF);
        EXPECT_EQ(differing_pixels(*expected, canvas), 0) << c.kept << " letters kept";
    }
}

}  // namespace
