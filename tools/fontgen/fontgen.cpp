// Rasterises the four compiled-in fonts of gridlaunch-ui with FreeType and writes them as C++
// tables in the GlyphRecord format of src/render/text.h, with the code points they carry.
// Build-time tool only: the program and its tests use the committed output and need neither
// FreeType nor the font files.
//
//   fontgen OUTPUT_DIR [FONT_DIR]   write OUTPUT_DIR/font_tables.cpp and OUTPUT_DIR/glyph_set.h
//                                   (and check the fonts against the targets)
//   fontgen --search [FONT_DIR]     list the faces, sizes and hinting modes that meet the targets
//
// FONT_DIR holds the DejaVu faces (Debian: fonts-dejavu-core), /usr/share/fonts/truetype/dejavu
// unless given.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* DEFAULT_FONT_DIR = "/usr/share/fonts/truetype/dejavu";
constexpr const char* FACES[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};

// The code points the fonts are made for, ascending. Every font must carry the core ones (the
// layouts are measured with them, and "?" stands in for every code point the fonts lack), which
// keep one byte of coverage per pixel. Of the rest, the fonts carry those that both faces draw,
// so that all four share one glyph set, at 4 bits per pixel to keep the program small.
struct CodePointRange {
    uint32_t first, last;
    bool core;
};
constexpr CodePointRange CODE_POINT_RANGES[] = {
    {0x0020, 0x007E, true},   // ASCII
    {0x00A0, 0x00FF, true},   // Latin-1
    {0x0100, 0x017F, false},  // Latin Extended-A
    {0x0370, 0x03FF, false},  // Greek
    {0x0400, 0x0482, false},  // Cyrillic, but for the combining marks U+0483-U+0489, which only
    {0x048A, 0x04FF, false},  // a shaping engine places over the letter before them
    {0x2010, 0x2025, false},  // dashes, quotation marks, daggers, bullets, leaders
    {0x2026, 0x2026, true},   // the ellipsis of shortened texts
    {0x2027, 0x2027, false},  // hyphenation point
    {0x2030, 0x203A, false},  // per mille, primes, single guillemets
    {0x20AC, 0x20AC, false},  // euro
    {0x2122, 0x2122, false},  // trade mark
};

// The figures each font must come within one pixel of, so that layouts measured against them
// behave alike whatever the glyph shapes.
struct Targets {
    int cap_height;  // "H"
    int x_height;    // "x"
    int descender;   // lowest y_offset + height over all glyphs
    int space, digit, question, ellipsis;
    int A, M, a, i, m, middle_dot;
    int min_x_offset;
};

enum class Hinting { none, light, normal, autohint, autohint_light };

const char* hinting_name(Hinting h)
{
    switch (h) {
    case Hinting::none: return "none";
    case Hinting::light: return "light";
    case Hinting::normal: return "normal";
    case Hinting::autohint: return "autohint";
    case Hinting::autohint_light: return "autohint-light";
    }
    return "?";
}

FT_Int32 load_flags(Hinting h)
{
    switch (h) {
    case Hinting::none: return FT_LOAD_NO_HINTING;
    case Hinting::light: return FT_LOAD_TARGET_LIGHT;
    case Hinting::normal: return FT_LOAD_TARGET_NORMAL;
    case Hinting::autohint: return FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT;
    case Hinting::autohint_light: return FT_LOAD_TARGET_LIGHT | FT_LOAD_FORCE_AUTOHINT;
    }
    return 0;
}

struct FontSetting {
    const char* name;
    int size;
    int line_height;
    Targets targets;
    // Chosen with --search: the face, the pixel size in 1/64 px and the hinting that meet the
    // targets (all four meet them with the faces' own TrueType hinting).
    const char* face;
    int pixel_size_64;
    Hinting hinting;
};

// In font_11 the small Greek digamma (U+03DD) reaches two pixels left of the pen, the Latin
// glyphs one at most.
const FontSetting fonts[] = {
    {"font_11", 11, 14, {8, 6, 3, 4, 7, 6, 11, 8, 9, 7, 3, 11, 4, -2}, "DejaVuSans.ttf", 11 * 64, Hinting::normal},
    {"font_13",
     13,
     17,
     {9, 7, 3, 5, 9, 8, 13, 10, 13, 9, 4, 14, 5, -1},
     "DejaVuSans-Bold.ttf",
     13 * 64,
     Hinting::normal},
    {"font_16",
     16,
     21,
     {12, 9, 4, 6, 12, 10, 17, 13, 17, 11, 6, 18, 6, -1},
     "DejaVuSans-Bold.ttf",
     17 * 64,
     Hinting::normal},
    {"font_26",
     26,
     33,
     {20, 15, 7, 10, 19, 16, 28, 22, 28, 19, 10, 29, 11, -2},
     "DejaVuSans-Bold.ttf",
     28 * 64,
     Hinting::normal},
};

bool is_core(uint32_t code_point)
{
    for (const CodePointRange& range : CODE_POINT_RANGES)
        if (code_point >= range.first && code_point <= range.last)
            return range.core;
    return false;
}

struct Glyph {
    uint32_t code_point;
    int advance;
    int width, height;
    int x_offset, y_offset;
    std::vector<uint8_t> coverage;
};

struct Rendered {
    std::vector<Glyph> glyphs;  // in the order of the glyph set
};

bool render_font(FT_Face face, int pixel_size_64, Hinting hinting, const std::vector<uint32_t>& glyph_set,
                 Rendered& out)
{
    if (FT_Set_Char_Size(face, 0, pixel_size_64, 72, 72) != 0)
        return false;
    out.glyphs.assign(glyph_set.size(), Glyph{});
    for (size_t index = 0; index < glyph_set.size(); index++) {
        Glyph& g = out.glyphs[index];
        g.code_point = glyph_set[index];
        FT_UInt ft_index = FT_Get_Char_Index(face, g.code_point);
        if (ft_index == 0) {
            fprintf(stderr, "fontgen: the font has no glyph for U+%04X\n", g.code_point);
            return false;
        }
        if (FT_Load_Glyph(face, ft_index, load_flags(hinting) | FT_LOAD_RENDER) != 0)
            return false;
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows != 0) {
            fprintf(stderr, "fontgen: unexpected pixel mode %d\n", bm.pixel_mode);
            return false;
        }
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);

        // Trim empty rows and columns so every stored row carries coverage.
        int top = 0, bottom = static_cast<int>(bm.rows) - 1;
        int left = 0, right = static_cast<int>(bm.width) - 1;
        auto at = [&](int r, int c) {
            return bm.buffer[r * bm.pitch + c];
        };
        auto row_empty = [&](int r) {
            for (int c = 0; c < static_cast<int>(bm.width); c++)
                if (at(r, c) != 0)
                    return false;
            return true;
        };
        auto column_empty = [&](int c) {
            for (int r = top; r <= bottom; r++)
                if (at(r, c) != 0)
                    return false;
            return true;
        };
        while (top <= bottom && row_empty(top))
            top++;
        while (bottom >= top && row_empty(bottom))
            bottom--;
        g.coverage.clear();
        if (top > bottom) {
            g.width = g.height = 0;
            g.x_offset = 0;
            g.y_offset = 0;
            continue;
        }
        while (left <= right && column_empty(left))
            left++;
        while (right >= left && column_empty(right))
            right--;

        // The bitmap starts at the pen and carries the left side bearing as blank columns, so
        // only a glyph reaching left of the pen has a negative x_offset.
        int ink_left = slot->bitmap_left + left;
        int first_column = ink_left >= 0 ? 0 : ink_left;
        int ink_right = slot->bitmap_left + right;  // inclusive
        g.x_offset = first_column;
        g.width = ink_right - first_column + 1;
        g.height = bottom - top + 1;
        g.y_offset = -(slot->bitmap_top - top);
        g.coverage.assign(static_cast<size_t>(g.width * g.height), 0);
        for (int r = 0; r < g.height; r++)
            for (int c = left; c <= right; c++)
                g.coverage[static_cast<size_t>(r * g.width + (slot->bitmap_left + c - first_column))] = at(top + r, c);
    }
    return true;
}

const Glyph& glyph(const Rendered& r, uint32_t cp)
{
    for (const Glyph& g : r.glyphs)
        if (g.code_point == cp)
            return g;
    return r.glyphs[31];
}

struct Measured {
    int cap_height, x_height, descender;
    int space, digit, question, ellipsis;
    int A, M, a, i, m, middle_dot;
    int min_x_offset;
    bool digits_common;
};

Measured measure(const Rendered& r)
{
    Measured m{};
    m.cap_height = -glyph(r, 'H').y_offset;
    m.x_height = -glyph(r, 'x').y_offset;
    m.descender = 0;
    m.min_x_offset = 0;
    for (const Glyph& g : r.glyphs) {
        if (g.height > 0 && g.y_offset + g.height > m.descender)
            m.descender = g.y_offset + g.height;
        if (g.x_offset < m.min_x_offset)
            m.min_x_offset = g.x_offset;
    }
    m.space = glyph(r, ' ').advance;
    m.digit = glyph(r, '0').advance;
    m.digits_common = true;
    for (uint32_t d = '0'; d <= '9'; d++)
        m.digits_common = m.digits_common && glyph(r, d).advance == m.digit;
    m.question = glyph(r, '?').advance;
    m.ellipsis = glyph(r, 0x2026).advance;
    m.A = glyph(r, 'A').advance;
    m.M = glyph(r, 'M').advance;
    m.a = glyph(r, 'a').advance;
    m.i = glyph(r, 'i').advance;
    m.m = glyph(r, 'm').advance;
    m.middle_dot = glyph(r, 0xB7).advance;
    return m;
}

// Largest distance from a target, and the sum of all distances, over the sample figures.
void score(const Measured& m, const Targets& t, int& worst, int& total)
{
    const int pairs[][2] = {
        {m.cap_height, t.cap_height},
        {m.x_height, t.x_height},
        {m.descender, t.descender},
        {m.space, t.space},
        {m.digit, t.digit},
        {m.question, t.question},
        {m.ellipsis, t.ellipsis},
        {m.A, t.A},
        {m.M, t.M},
        {m.a, t.a},
        {m.i, t.i},
        {m.m, t.m},
        {m.middle_dot, t.middle_dot},
    };
    worst = 0;
    total = 0;
    for (const auto& p : pairs) {
        int d = std::abs(p[0] - p[1]);
        worst = d > worst ? d : worst;
        total += d;
    }
    if (m.min_x_offset < t.min_x_offset) {
        worst = worst > 2 ? worst : 2;
        total += t.min_x_offset - m.min_x_offset;
    }
}

void print_measured(const char* label, const Measured& m)
{
    printf("%s cap %d x %d desc %d | space %d digit %d ? %d ... %d | A %d M %d a %d i %d m %d . %d"
           " | min x_offset %d%s\n",
           label, m.cap_height, m.x_height, m.descender, m.space, m.digit, m.question, m.ellipsis, m.A, m.M, m.a, m.i,
           m.m, m.middle_dot, m.min_x_offset, m.digits_common ? "" : " (digits differ)");
}

FT_Library library;

// Opens FONT_DIR/NAME; nullptr (with a message) when that fails.
FT_Face open_face(const char* dir, const char* name)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) {
        fprintf(stderr, "fontgen: cannot open %s\n", path);
        return nullptr;
    }
    return face;
}

// The code points of CODE_POINT_RANGES that both faces draw with an advance of their own. A
// glyph without one is a combining mark, which only a shaping engine places over the letter
// before it: left out, so it draws as "?" like every code point the fonts do not carry.
bool choose_glyph_set(const char* dir, std::vector<uint32_t>& glyph_set)
{
    FT_Face faces[2] = {open_face(dir, FACES[0]), open_face(dir, FACES[1])};
    bool ok = faces[0] != nullptr && faces[1] != nullptr;
    glyph_set.clear();
    for (const CodePointRange& range : CODE_POINT_RANGES) {
        for (uint32_t cp = range.first; ok && cp <= range.last; cp++) {
            bool drawn = true;
            for (FT_Face face : faces) {
                const FT_UInt index = FT_Get_Char_Index(face, cp);
                drawn = drawn && index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0 &&
                        face->glyph->advance.x > 0;
            }
            if (drawn) {
                glyph_set.push_back(cp);
            } else if (range.core) {
                fprintf(stderr, "fontgen: a face has no glyph for U+%04X\n", cp);
                ok = false;
            }
        }
    }
    for (FT_Face face : faces)
        if (face != nullptr)
            FT_Done_Face(face);
    // The replacement glyph keeps its index; the program pins it.
    if (ok && (glyph_set.size() <= 31 || glyph_set[31] != '?')) {
        fprintf(stderr, "fontgen: \"?\" is not glyph 31\n");
        ok = false;
    }
    return ok;
}

int search(const char* dir)
{
    const Hinting modes[] = {Hinting::none, Hinting::light, Hinting::normal, Hinting::autohint,
                             Hinting::autohint_light};
    std::vector<uint32_t> glyph_set;
    if (!choose_glyph_set(dir, glyph_set))
        return 1;
    for (const FontSetting& setting : fonts) {
        const Targets& t = setting.targets;
        Measured target{t.cap_height, t.x_height, t.descender, t.space, t.digit,      t.question,     t.ellipsis, t.A,
                        t.M,          t.a,        t.i,         t.m,     t.middle_dot, t.min_x_offset, true};
        printf("%s\n", setting.name);
        print_measured("  target                                     ", target);
        for (const char* face_name : FACES) {
            FT_Face face = open_face(dir, face_name);
            if (face == nullptr)
                return 1;
            for (Hinting h : modes) {
                for (int px64 = (setting.size - 3) * 64; px64 <= (setting.size + 4) * 64; px64 += 16) {
                    Rendered r;
                    if (!render_font(face, px64, h, glyph_set, r))
                        return 1;
                    Measured m = measure(r);
                    int worst = 0, total = 0;
                    score(m, t, worst, total);
                    if (worst > 1)
                        continue;
                    char label[96];
                    snprintf(label, sizeof label, "  %-19s %-14s %6.2f total %2d", face_name, hinting_name(h),
                             px64 / 64.0, total);
                    print_measured(label, m);
                }
            }
            FT_Done_Face(face);
        }
    }
    return 0;
}

// The bytes of a glyph's bitmap as the program reads them: one a pixel for the core glyphs;
// two pixels a byte for the others, each coverage rounded to the nearest of 0, 17, ..., 255.
std::vector<uint8_t> stored_coverage(const Glyph& g)
{
    if (is_core(g.code_point))
        return g.coverage;
    std::vector<uint8_t> packed((g.coverage.size() + 1) / 2, 0);
    for (size_t i = 0; i < g.coverage.size(); i++) {
        const unsigned level = (g.coverage[i] * 15u + 127u) / 255u;
        packed[i / 2] = static_cast<uint8_t>(packed[i / 2] | (i % 2 == 0 ? level << 4 : level));
    }
    return packed;
}

void write_font(FILE* out, const FontSetting& setting, const Rendered& r)
{
    fprintf(out, "\n// %s: %s, %.2f px, %s hinting.\n", setting.name, setting.face, setting.pixel_size_64 / 64.0,
            hinting_name(setting.hinting));
    fprintf(out, "const uint8_t %s_bitmap[] = {\n", setting.name);
    size_t offset = 0;
    std::vector<size_t> offsets;
    for (const Glyph& g : r.glyphs) {
        offsets.push_back(offset);
        if (g.coverage.empty())
            continue;
        const std::vector<uint8_t> bytes = stored_coverage(g);
        // Lines of one bitmap row; of two rows' pixels (in hex, one digit a pixel) at 4 bits.
        const bool four_bit = !is_core(g.code_point);
        const size_t line = static_cast<size_t>(g.width);
        for (size_t i = 0; i < bytes.size(); i++) {
            if (i % line == 0)
                fputs("   ", out);
            fprintf(out, four_bit ? " 0x%02X," : " %u,", bytes[i]);
            const bool line_ends = i % line == line - 1 || i + 1 == bytes.size();
            if (line_ends && i < line)
                fprintf(out, "  // U+%04X", g.code_point);
            if (line_ends)
                fputc('\n', out);
        }
        offset += bytes.size();
    }
    if (offset == 0)
        fputs("    0,\n", out);
    fputs("};\n\n", out);
    fprintf(out, "const GlyphRecord %s_glyphs[GLYPH_COUNT] = {\n", setting.name);
    for (size_t index = 0; index < r.glyphs.size(); index++) {
        const Glyph& g = r.glyphs[index];
        fprintf(out, "    {0x%04X, %d, %d, %d, %d, %d, %s, %zu},\n", g.code_point, g.advance, g.width, g.height,
                g.x_offset, g.y_offset, is_core(g.code_point) ? "COVERAGE_8_BIT" : "COVERAGE_4_BIT", offsets[index]);
    }
    fputs("};\n", out);
}

// Opens DIR/NAME for writing; nullptr (with a message) when that fails.
FILE* create_output(const char* dir, const char* name, char (&path)[1024])
{
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) {
        fprintf(stderr, "fontgen: output path too long\n");
        return nullptr;
    }
    FILE* out = fopen(path, "w");
    if (out == nullptr)
        perror(path);
    return out;
}

bool finish_output(FILE* out, const char* path)
{
    if (fclose(out) != 0) {
        perror(path);
        return false;
    }
    return true;
}

// The code points, ascending, for the program's glyph lookup: one table for all four fonts.
bool write_glyph_set(const char* output_dir, const std::vector<uint32_t>& glyph_set)
{
    char path[1024];
    FILE* out = create_output(output_dir, "glyph_set.h", path);
    if (out == nullptr)
        return false;
    fprintf(out,
            "// Generated by tools/fontgen from the DejaVu Sans faces; do not edit.\n"
            "// The code points every compiled-in font carries, ascending: glyph i of each font stands\n"
            "// for GLYPH_CODE_POINTS[i].\n"
            "// clang-format off\n"
            "#pragma once\n\n"
            "#include <array>\n"
            "#include <cstdint>\n\n"
            "inline constexpr int GLYPH_COUNT = %zu;\n"
            "inline constexpr std::array<uint16_t, GLYPH_COUNT> GLYPH_CODE_POINTS = {\n",
            glyph_set.size());
    for (size_t i = 0; i < glyph_set.size(); i++)
        fprintf(out, "%s0x%04X,%s", i % 12 == 0 ? "    " : " ", glyph_set[i],
                i % 12 == 11 || i + 1 == glyph_set.size() ? "\n" : "");
    fputs("};\n", out);
    return finish_output(out, path);
}

bool write_tables(const char* output_dir, const Rendered (&rendered)[4])
{
    char path[1024];
    FILE* out = create_output(output_dir, "font_tables.cpp", path);
    if (out == nullptr)
        return false;
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    fprintf(out,
            "// Generated by tools/fontgen with FreeType %d.%d.%d from the DejaVu Sans faces; do not edit.\n"
            "// DejaVu fonts are free: Bitstream Vera licence, DejaVu changes in the public domain.\n"
            "// clang-format off\n"
            "#include \"render/text.h\"\n\n"
            "namespace {\n",
            major, minor, patch);
    for (int f = 0; f < 4; f++)
        write_font(out, fonts[f], rendered[f]);
    fputs("\n}  // namespace\n\n", out);
    for (const FontSetting& setting : fonts)
        fprintf(out, "const FontDescriptor %s{%d, %d, GLYPH_COUNT, %s_glyphs, %s_bitmap};\n", setting.name,
                setting.size, setting.line_height, setting.name, setting.name);
    fputs("\nuint32_t font_bitmap_size(const FontDescriptor& font)\n{\n", out);
    for (const FontSetting& setting : fonts)
        fprintf(out, "    if (&font == &%s)\n        return sizeof %s_bitmap;\n", setting.name, setting.name);
    fputs("    return 0;\n}\n", out);
    return finish_output(out, path);
}

int generate(const char* dir, const char* output_dir)
{
    std::vector<uint32_t> glyph_set;
    if (!choose_glyph_set(dir, glyph_set))
        return 1;
    static Rendered rendered[4];
    bool ok = true;
    for (int f = 0; f < 4; f++) {
        const FontSetting& setting = fonts[f];
        Rendered& r = rendered[f];
        FT_Face face = open_face(dir, setting.face);
        if (face == nullptr)
            return 1;
        bool rendered_ok = render_font(face, setting.pixel_size_64, setting.hinting, glyph_set, r);
        FT_Done_Face(face);
        if (!rendered_ok)
            return 1;
        // The digits share one advance so that counting numbers do not make text jump.
        for (uint32_t d = '0'; d <= '9'; d++)
            r.glyphs[d - 0x20].advance = setting.targets.digit;
        Measured m = measure(r);
        int worst = 0, total = 0;
        score(m, setting.targets, worst, total);
        char label[64];
        snprintf(label, sizeof label, "%s (off by %d at most)", setting.name, worst);
        print_measured(label, m);
        if (worst > 1) {
            fprintf(stderr, "fontgen: %s misses its targets by more than a pixel\n", setting.name);
            ok = false;
        }
        for (const Glyph& g : r.glyphs) {
            if (g.code_point > 0xFFFF || g.advance < 0 || g.advance > 255 || g.width > 255 || g.height > 255 ||
                g.x_offset < -128 || g.y_offset < -128 || g.y_offset > 127) {
                fprintf(stderr, "fontgen: %s U+%04X does not fit a glyph record\n", setting.name, g.code_point);
                ok = false;
            }
        }
    }
    if (!ok)
        return 1;
    return write_glyph_set(output_dir, glyph_set) && write_tables(output_dir, rendered) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: fontgen OUTPUT_DIR [FONT_DIR]\n       fontgen --search [FONT_DIR]\n");
        return 1;
    }
    const char* dir = argc == 3 ? argv[2] : DEFAULT_FONT_DIR;
    if (FT_Init_FreeType(&library) != 0) {
        fprintf(stderr, "fontgen: cannot start FreeType\n");
        return 1;
    }
    // Pin the TrueType interpreter so FREETYPE_PROPERTIES in the environment cannot change the tables.
    FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
    FT_Property_Set(library, "truetype", "interpreter-version", &interpreter);
    int status = strcmp(argv[1], "--search") == 0 ? search(dir) : generate(dir, argv[1]);
    FT_Done_FreeType(library);
    return status;
}
