// Rasterises the four compiled-in fonts of gridlaunch-ui with FreeType and writes them as C++
// tables in the GlyphRecord format of src/render/text.h. Build-time tool only: the program and
// its tests use the committed output and need neither FreeType nor the font file.
//
//   fontgen OUTPUT.cpp [FONT_DIR]   write the tables (and check them against the targets)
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
constexpr int GLYPHS = 192;

uint32_t code_point_of(int index)
{
    if (index < 95)
        return static_cast<uint32_t>(0x20 + index);
    if (index < 191)
        return static_cast<uint32_t>(0x41 + index);
    return 0x2026;
}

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
    // targets (all four meet them exactly with the faces' own TrueType hinting).
    const char* face;
    int pixel_size_64;
    Hinting hinting;
};

const FontSetting fonts[] = {
    {"font_11", 11, 14, {8, 6, 3, 4, 7, 6, 11, 8, 9, 7, 3, 11, 4, -1}, "DejaVuSans.ttf", 11 * 64, Hinting::normal},
    {"font_13", 13, 17, {9, 7, 3, 5, 9, 8, 13, 10, 13, 9, 4, 14, 5, -1}, "DejaVuSans-Bold.ttf", 13 * 64,
     Hinting::normal},
    {"font_16", 16, 21, {12, 9, 4, 6, 12, 10, 17, 13, 17, 11, 6, 18, 6, -1}, "DejaVuSans-Bold.ttf", 17 * 64,
     Hinting::normal},
    {"font_26", 26, 33, {20, 15, 7, 10, 19, 16, 28, 22, 28, 19, 10, 29, 11, -2}, "DejaVuSans-Bold.ttf", 28 * 64,
     Hinting::normal},
};

struct Glyph {
    uint32_t code_point;
    int advance;
    int width, height;
    int x_offset, y_offset;
    std::vector<uint8_t> coverage;
};

struct Rendered {
    Glyph glyphs[GLYPHS];
};

bool render_font(FT_Face face, int pixel_size_64, Hinting hinting, Rendered& out)
{
    if (FT_Set_Char_Size(face, 0, pixel_size_64, 72, 72) != 0)
        return false;
    for (int index = 0; index < GLYPHS; index++) {
        Glyph& g = out.glyphs[index];
        g.code_point = code_point_of(index);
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
        auto at = [&](int r, int c) { return bm.buffer[r * bm.pitch + c]; };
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
                g.coverage[static_cast<size_t>(r * g.width + (slot->bitmap_left + c - first_column))] =
                    at(top + r, c);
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
        {m.cap_height, t.cap_height}, {m.x_height, t.x_height}, {m.descender, t.descender},
        {m.space, t.space},           {m.digit, t.digit},       {m.question, t.question},
        {m.ellipsis, t.ellipsis},     {m.A, t.A},               {m.M, t.M},
        {m.a, t.a},                   {m.i, t.i},               {m.m, t.m},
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
           label, m.cap_height, m.x_height, m.descender, m.space, m.digit, m.question, m.ellipsis, m.A,
           m.M, m.a, m.i, m.m, m.middle_dot, m.min_x_offset, m.digits_common ? "" : " (digits differ)");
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

int search(const char* dir)
{
    const Hinting modes[] = {Hinting::none, Hinting::light, Hinting::normal, Hinting::autohint,
                             Hinting::autohint_light};
    for (const FontSetting& setting : fonts) {
        const Targets& t = setting.targets;
        Measured target{t.cap_height, t.x_height, t.descender, t.space, t.digit, t.question, t.ellipsis,
                        t.A, t.M, t.a, t.i, t.m, t.middle_dot, t.min_x_offset, true};
        printf("%s\n", setting.name);
        print_measured("  target                                     ", target);
        for (const char* face_name : FACES) {
            FT_Face face = open_face(dir, face_name);
            if (face == nullptr)
                return 1;
            for (Hinting h : modes) {
                for (int px64 = (setting.size - 3) * 64; px64 <= (setting.size + 4) * 64; px64 += 16) {
                    static Rendered r;
                    if (!render_font(face, px64, h, r))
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
        for (int row = 0; row < g.height; row++) {
            fputs("   ", out);
            for (int c = 0; c < g.width; c++)
                fprintf(out, " %u,", g.coverage[static_cast<size_t>(row * g.width + c)]);
            if (row == 0)
                fprintf(out, "  // U+%04X", g.code_point);
            fputc('\n', out);
        }
        offset += g.coverage.size();
    }
    if (offset == 0)
        fputs("    0,\n", out);
    fputs("};\n\n", out);
    fprintf(out, "const GlyphRecord %s_glyphs[GLYPH_COUNT] = {\n", setting.name);
    for (int index = 0; index < GLYPHS; index++) {
        const Glyph& g = r.glyphs[index];
        fprintf(out, "    {0x%04X, %d, %d, %d, %d, %d, 0, %zu},\n", g.code_point, g.advance, g.width, g.height,
                g.x_offset, g.y_offset, offsets[static_cast<size_t>(index)]);
    }
    fputs("};\n", out);
}

int generate(const char* dir, const char* output_path)
{
    static Rendered rendered[4];
    bool ok = true;
    for (int f = 0; f < 4; f++) {
        const FontSetting& setting = fonts[f];
        Rendered& r = rendered[f];
        FT_Face face = open_face(dir, setting.face);
        if (face == nullptr)
            return 1;
        bool rendered_ok = render_font(face, setting.pixel_size_64, setting.hinting, r);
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
            if (g.advance < 0 || g.advance > 255 || g.width > 255 || g.height > 255 || g.x_offset < -128 ||
                g.y_offset < -128 || g.y_offset > 127) {
                fprintf(stderr, "fontgen: %s U+%04X does not fit a glyph record\n", setting.name, g.code_point);
                ok = false;
            }
        }
    }
    if (!ok)
        return 1;

    FILE* out = fopen(output_path, "w");
    if (out == nullptr) {
        perror(output_path);
        return 1;
    }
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
        fprintf(out, "const FontDescriptor %s{%d, %d, GLYPH_COUNT, %s_glyphs, %s_bitmap};\n", setting.name, setting.size,
                setting.line_height, setting.name, setting.name);
    fputs("\nuint32_t font_bitmap_size(const FontDescriptor& font)\n{\n", out);
    for (const FontSetting& setting : fonts)
        fprintf(out, "    if (&font == &%s)\n        return sizeof %s_bitmap;\n", setting.name, setting.name);
    fputs("    return 0;\n}\n", out);
    if (fclose(out) != 0) {
        perror(output_path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: fontgen OUTPUT.cpp [FONT_DIR]\n       fontgen --search [FONT_DIR]\n");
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
