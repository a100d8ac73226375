// The decoders behind load_picture: the JPEG reduction choice, PNG pixels against the earlier
// decoder for every colour type and bit depth, reduced JPEGs against a full decode, and the
// files that broke the earlier decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <jpeglib.h>
#include <png.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include "capture.h"
#include "hostile_jpeg.h"
#include "hostile_png.h"
#include "loaded_picture.h"
#include "render/canvas.h"
#include "render/picture.h"
#include "render/picture_decode.h"
#include "render/picture_fit.h"
#include "render_fixtures.h"
#include "tmpdir.h"

// The earlier decoder, as the program used it, for the PNG and BMP comparisons only.
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_LINEAR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

TEST(JpegReduction, LargestReductionThatStillCoversTheFit)
{
    const struct {
        int w, h, denominator;
    } cases[] = {
        {1, 1, 1},       {320, 240, 1},   {321, 241, 1},   {100, 400, 1},
        {638, 478, 1},                                      // halved: 319x239, one short of 320x240
        {639, 479, 2},                                      // halved and rounded up: 320x240
        {640, 480, 2},   {641, 481, 2},   {640, 100, 2},    // fits as 320x50
        {1276, 956, 2},                                     // quartered: 319x239
        {1279, 959, 4},  {1280, 960, 4},  {2552, 1912, 4},  // an eighth: 319x239
        {2553, 1913, 8},                                    // an eighth: 319.1 x 239.1, rounded up to 320x240
        {2560, 1920, 8}, {4000, 3000, 8}, {6000, 4000, 8}, {20000, 100, 8},  // a 320x2 strip on the screen
        {100, 20000, 8}, {300, 2000, 8},                                     // 36x240 from 38x250
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_dct_denominator(c.w, c.h), c.denominator) << c.w << "x" << c.h;
}

// --- PNG ------------------------------------------------------------------------------------

struct PngFixture {
    int colour_type;
    int depth;
    bool interlaced;
    bool transparency;  // a tRNS chunk
};

std::string png_name(const PngFixture& f)
{
    return "type" + std::to_string(f.colour_type) + "-" + std::to_string(f.depth) + (f.interlaced ? "-adam7" : "") +
           (f.transparency ? "-trns" : "");
}

int png_channels(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Writes a w x h PNG of the fixture's layout, rows as packed as the format stores them.
bool write_png_layout(const std::string& path, int w, int h, const PngFixture& fx, const std::vector<uint8_t>& packed,
                      const std::vector<png_color>& palette)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), fx.depth, fx.colour_type,
                 fx.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (fx.colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_byte alphas[256];
    for (int i = 0; i < 256; i++)
        alphas[i] = static_cast<png_byte>(i * 7);
    png_color_16 key{};
    key.gray = 1;
    key.red = 1;
    key.green = 2;
    key.blue = 3;
    if (fx.transparency)
        png_set_tRNS(png, info, alphas, fx.colour_type == PNG_COLOR_TYPE_PALETTE ? static_cast<int>(palette.size()) : 0,
                     &key);
    png_write_info(png, info);
    size_t stride = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(packed.data() + stride * static_cast<size_t>(y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

size_t packed_stride(int w, const PngFixture& fx)
{
    return (static_cast<size_t>(w) * png_channels(fx.colour_type) * fx.depth + 7) / 8;
}

std::vector<png_color> test_palette(int depth)
{
    std::vector<png_color> palette(size_t{1} << depth);
    for (size_t i = 0; i < palette.size(); i++)
        palette[i] = {static_cast<png_byte>(i * 37 + 5), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 11)};
    return palette;
}

std::vector<uint8_t> stb_rgb(const std::string& path, int& w, int& h)
{
    int n = 0;
    stbi_uc* p = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!p)
        return {};
    std::vector<uint8_t> out(p, p + static_cast<size_t>(w) * h * 3);
    stbi_image_free(p);
    return out;
}

const PngFixture ALL_LAYOUTS[] = {
    {PNG_COLOR_TYPE_GRAY, 1, false, false},       {PNG_COLOR_TYPE_GRAY, 2, false, false},
    {PNG_COLOR_TYPE_GRAY, 4, false, false},       {PNG_COLOR_TYPE_GRAY, 8, false, false},
    {PNG_COLOR_TYPE_GRAY, 16, false, false},      {PNG_COLOR_TYPE_GRAY, 8, false, true},
    {PNG_COLOR_TYPE_GRAY, 16, false, true},       {PNG_COLOR_TYPE_GRAY, 2, true, true},
    {PNG_COLOR_TYPE_RGB, 8, false, false},        {PNG_COLOR_TYPE_RGB, 16, false, false},
    {PNG_COLOR_TYPE_RGB, 8, false, true},         {PNG_COLOR_TYPE_RGB, 16, true, true},
    {PNG_COLOR_TYPE_PALETTE, 1, false, false},    {PNG_COLOR_TYPE_PALETTE, 2, false, false},
    {PNG_COLOR_TYPE_PALETTE, 4, false, false},    {PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {PNG_COLOR_TYPE_PALETTE, 8, false, true},     {PNG_COLOR_TYPE_PALETTE, 4, true, true},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false},  {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
    {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
};

TEST(PngLayouts, EveryColourTypeAndDepthGivesTheEarlierDecodersPixels)
{
    TempDir dir;
    for (const PngFixture& fx : ALL_LAYOUTS) {
        SCOPED_TRACE(png_name(fx));
        std::vector<uint8_t> packed = noise_rgb(1, static_cast<int>(packed_stride(320, fx) * 240), 77);
        packed.resize(packed_stride(320, fx) * 240);
        std::string path = dir.at(png_name(fx) + ".png");
        ASSERT_TRUE(write_png_layout(path, 320, 240, fx, packed, test_palette(fx.depth)));
        int w = 0, h = 0;
        std::vector<uint8_t> expected = stb_rgb(path, w, h);
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 240);
        Loaded l;
        load(path, l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(l.log, "");
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++)
                ASSERT_EQ(at(*l.picture, x, y), rgb_at(expected, 320, x, y)) << x << "," << y;
    }
}

TEST(PngLayouts, SamplesBecomeTheseBytes)
{
    // The first pixels of a 320x240 image in each layout, and what the screen must show.
    const struct {
        PngFixture fx;
        std::vector<uint8_t> first_bytes;
        std::vector<uint32_t> pixels;
    } cases[] = {
        // 16 bits to 8 by the high byte, never rounded: 0x12FF stays 0x12.
        {{PNG_COLOR_TYPE_GRAY, 16, false, false}, {0x12, 0xFF, 0xAB, 0x00}, {0x121212, 0xABABAB}},
        {{PNG_COLOR_TYPE_RGB, 16, false, false}, {0xAB, 0x01, 0xCD, 0x80, 0xEF, 0xFF}, {0xABCDEF}},
        // Low bit depths spread over 0-255: 1 bit to 0 or 255, 2 bits in steps of 0x55, 4 of 0x11.
        {{PNG_COLOR_TYPE_GRAY, 1, false, false}, {0xA0}, {0xFFFFFF, 0, 0xFFFFFF, 0}},
        {{PNG_COLOR_TYPE_GRAY, 2, false, false}, {0x1B}, {0, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        {{PNG_COLOR_TYPE_GRAY, 4, false, false}, {0x3C}, {0x333333, 0xCCCCCC}},
        // Alpha dropped, colour kept as stored, transparent or not.
        {{PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}, {0x40, 0x00, 0x41, 0xFF}, {0x404040, 0x414141}},
        {{PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, {0x10, 0x99, 0x20, 0x99, 0x30, 0x99, 0, 0}, {0x102030}},
        // Palette entries i: (i * 37 + 5, 255 - i, i * 11); a transparency chunk changes nothing.
        {{PNG_COLOR_TYPE_PALETTE, 8, false, true}, {0, 3, 255}, {0x05FF00, 0x74FC21, 0xE000F5}},
        {{PNG_COLOR_TYPE_PALETTE, 2, false, false}, {0x1B}, {0x05FF00, 0x2AFE0B, 0x4FFD16, 0x74FC21}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(png_name(c.fx));
        std::vector<uint8_t> packed(packed_stride(320, c.fx) * 240, 0);
        std::copy(c.first_bytes.begin(), c.first_bytes.end(), packed.begin());
        std::string path = dir.at("p.png");
        ASSERT_TRUE(write_png_layout(path, 320, 240, c.fx, packed, test_palette(c.fx.depth)));
        Loaded l;
        load(path, l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        for (size_t i = 0; i < c.pixels.size(); i++)
            EXPECT_EQ(l.picture->pixels[i], c.pixels[i]) << i;
    }
}

TEST(PngLayouts, InterlacedAndPlainPicturesOfOtherSizesFitAlike)
{
    // Interlaced rows are complete only after the last pass; the fit must see the same rows a
    // plain file gives, at sizes that enlarge, reduce and reduce unevenly.
    const struct {
        int w, h;
    } sizes[] = {{97, 61}, {333, 250}, {640, 480}, {7, 5}, {1000, 37}};
    TempDir dir;
    for (const auto& size : sizes)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + (interlaced ? " interlaced" : ""));
            PngFixture fx{PNG_COLOR_TYPE_RGB_ALPHA, 16, interlaced, false};
            std::vector<uint8_t> packed = noise_rgb(1, static_cast<int>(packed_stride(size.w, fx) * size.h), 5);
            packed.resize(packed_stride(size.w, fx) * static_cast<size_t>(size.h));
            std::string path = dir.at("i.png");
            ASSERT_TRUE(write_png_layout(path, size.w, size.h, fx, packed, {}));
            int w = 0, h = 0;
            std::vector<uint8_t> rgb = stb_rgb(path, w, h);
            ASSERT_EQ(w, size.w);
            Loaded l;
            load(path, l);
            ASSERT_NE(l.picture, nullptr) << l.log;
            for (int y = 0; y < 240; y++)
                for (int x = 0; x < 320; x++)
                    ASSERT_EQ(at(*l.picture, x, y), reference_fit_pixel(rgb, w, h, x, y)) << x << "," << y;
        }
}

TEST(PngLayouts, PanoramaBecomesAStripAndTallPicturesTakeLittleMemory)
{
    TempDir dir;
    // 20000x100 fits as 320x2 at rows 119 and 120.
    ASSERT_TRUE(write_png(dir.at("wide.png"), 20000, 100, 3, flat_rgb(20000, 100, 0x336699)));
    Loaded wide;
    load(dir.at("wide.png"), wide);
    ASSERT_NE(wide.picture, nullptr) << wide.log;
    for (int x : {0, 160, 319}) {
        EXPECT_EQ(at(*wide.picture, x, 118), LETTERBOX_COLOUR);
        EXPECT_EQ(at(*wide.picture, x, 119), 0x336699u);
        EXPECT_EQ(at(*wide.picture, x, 120), 0x336699u);
        EXPECT_EQ(at(*wide.picture, x, 121), LETTERBOX_COLOUR);
    }

    // 1500x4000 RGB is 18 MB decoded whole; row by row it needs two rows and libpng's own.
    ASSERT_TRUE(write_png(dir.at("tall.png"), 1500, 4000, 3, flat_rgb(1500, 4000, 0x102030)));
    reset_decoder_peak();
    Loaded tall;
    load(dir.at("tall.png"), tall);
    ASSERT_NE(tall.picture, nullptr) << tall.log;
    EXPECT_EQ(at(*tall.picture, 160, 120), 0x102030u);
    EXPECT_EQ(at(*tall.picture, 0, 120), LETTERBOX_COLOUR);
    EXPECT_LT(decoder_peak_bytes(), size_t{256} << 10);
}

// A chunk with its length and checksum.
std::string png_chunk(const char* type, const std::string& data)
{
    std::string body = std::string(type, 4) + data;
    std::string out;
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<char>(n >> s));
    out += body;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<char>(crc >> s));
    return out;
}

TEST(PngLayouts, EmptyFirstDataChunkAndWrongChecksumsStillShow)
{
    // 2x1 RGB: (1, 2, 3) and (250, 251, 252), filter byte 0, stored in a zlib stream that the
    // file splits over an empty first IDAT and a second one.
    std::string raw("\x00\x01\x02\x03\xFA\xFB\xFC", 7);
    std::vector<Bytef> z(64);
    uLongf zlen = z.size();
    ASSERT_EQ(compress(z.data(), &zlen, reinterpret_cast<const Bytef*>(raw.data()), raw.size()), Z_OK);
    std::string ihdr("\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00\x00", 13);
    std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr);
    std::string data(reinterpret_cast<const char*>(z.data()), zlen);
    std::string split = head + png_chunk("IDAT", "") + png_chunk("IDAT", data) + png_chunk("IEND", "");
    // The earlier decoder never checked chunk checksums; pictures it showed keep showing.
    std::string bad_crc = head + png_chunk("IDAT", data) + png_chunk("IEND", "");
    bad_crc[bad_crc.size() - 16] ^= 0x55;
    // Nor did it look for the end chunk after the last data.
    std::string no_end = head + png_chunk("IDAT", data);

    TempDir dir;
    for (const std::string& bytes : {split, bad_crc, no_end}) {
        write_bytes(dir.at("e.png"), bytes);
        Loaded l;
        load(dir.at("e.png"), l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(l.log, "");
        // 2x1 fits as 320x160 at rows 40-199: the left half near (1, 2, 3), the right near
        // (250, 251, 252).
        EXPECT_EQ(at(*l.picture, 0, 40), 0x010203u);
        EXPECT_EQ(at(*l.picture, 319, 199), 0xFAFBFCu);
        EXPECT_EQ(at(*l.picture, 0, 39), LETTERBOX_COLOUR);
    }
}

// --- BMP ------------------------------------------------------------------------------------

// A file of size bytes that holds head at its start and zeros (a hole) after it.
void write_sparse(const std::string& path, const std::string& head, off_t size)
{
    write_bytes(path, head);
    ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

// A 24-bit BMP header for w x h pixels; a negative h stores the rows top first.
std::string bmp_header(int32_t w, int32_t h)
{
    std::string b("BM", 2);
    auto le = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    le(0, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(static_cast<uint32_t>(w), 4);
    le(static_cast<uint32_t>(h), 4);
    le(1, 2);
    le(24, 2);
    for (int i = 0; i < 6; i++)
        le(0, 4);
    return b;
}

TEST(BmpLoading, TopDownRowsAndTheAreaLimit)
{
    TempDir dir;
    // 2x2 top first: red, green / blue, white; each row padded to 8 bytes; stored as B, G, R.
    std::string top_down = bmp_header(2, -2) + std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8) +
                           std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);
    write_bytes(dir.at("t.bmp"), top_down);
    Loaded l;
    load(dir.at("t.bmp"), l);
    ASSERT_NE(l.picture, nullptr) << l.log;
    // 2x2 fills 240x240 at columns 40-279; the corners show the four pixels.
    EXPECT_EQ(at(*l.picture, 40, 0), 0xFF0000u);
    EXPECT_EQ(at(*l.picture, 279, 0), 0x00FF00u);
    EXPECT_EQ(at(*l.picture, 40, 239), 0x0000FFu);
    EXPECT_EQ(at(*l.picture, 279, 239), 0xFFFFFFu);

    // A header of no pixels at all has nothing to fit.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        write_bytes(dir.at("empty.bmp"), bmp_header(w, h) + std::string(64, '\x11'));
        Loaded empty;
        load(dir.at("empty.bmp"), empty);
        EXPECT_EQ(empty.picture, nullptr) << w << "x" << h;
        EXPECT_EQ(empty.log.substr(0, 30), "gridlaunch-ui: cannot decode /") << w << "x" << h;
    }

    // A file shorter than the rows its header declares: refused at once instead of filled in
    // row by row, whether it lacks one byte or claims 6 million rows in 118 bytes.
    std::vector<uint8_t> rgb = noise_rgb(160, 120, 9);
    ASSERT_TRUE(write_bmp(dir.at("whole.bmp"), 160, 120, rgb));
    std::string whole = read_file(dir.at("whole.bmp"));
    ASSERT_EQ(whole.size(), 54u + 160 * 120 * 3);
    const struct {
        const char* what;
        std::string bytes;
    } short_files[] = {
        {"one byte short", whole.substr(0, whole.size() - 1)},
        {"8 x 6291462 rows", bmp_header(8, 6291462) + std::string(64, '\x22')},
        {"8 x 6291462 rows top first", bmp_header(8, -6291462) + std::string(64, '\x22')},
    };
    for (const auto& c : short_files) {
        write_bytes(dir.at("short.bmp"), c.bytes);
        Loaded s;
        load(dir.at("short.bmp"), s);
        EXPECT_EQ(s.picture, nullptr) << c.what;
        EXPECT_EQ(s.log, "gridlaunch-ui: cannot decode " + dir.at("short.bmp") + ": truncated\n") << c.what;
    }
    Loaded complete;
    load(dir.at("whole.bmp"), complete);
    ASSERT_NE(complete.picture, nullptr) << complete.log;
    EXPECT_EQ(at(*complete.picture, 0, 0), rgb_at(rgb, 160, 0, 0));

    // Ten pixels wide and 16777210 rows top first: past the area limit, whatever the sign.
    for (int32_t h : {16777210, -16777210}) {
        write_bytes(dir.at("tall.bmp"), bmp_header(10, h) + std::string(64, '\x11'));
        reset_decoder_peak();
        Loaded tall;
        load(dir.at("tall.bmp"), tall);
        EXPECT_EQ(tall.picture, nullptr) << h;
        EXPECT_EQ(tall.log, "gridlaunch-ui: cannot decode " + dir.at("tall.bmp") +
                                ": too large (10x16777210, 167772100 pixels; at most 67108864)\n")
            << h;
        EXPECT_LT(decoder_peak_bytes(), size_t{1} << 20) << h;
    }
}

// A BMP made byte by byte: a header of header_size bytes (12, 40, 56, 108 or 124), the masks
// after a 40- or 56-byte header when bitfields is set, a palette, then the stored rows (bottom
// row first unless top_down), each padded to 4 bytes.
struct BmpLayout {
    const char* name;
    int header_size;
    int bpp;
    int compression;  // 0 plain, 3 bitfields
    uint32_t masks[4];
    int palette;  // entries
};

std::string bmp_file(const BmpLayout& l, int w, int h, bool top_down, const std::vector<uint8_t>& rows)
{
    std::string b;
    auto le = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    bool trailing_masks = l.compression == 3 && (l.header_size == 40 || l.header_size == 56);
    uint32_t offset = static_cast<uint32_t>(14 + l.header_size + (trailing_masks ? 12 : 0) +
                                            l.palette * (l.header_size == 12 ? 3 : 4));
    b += "BM";
    le(offset + static_cast<uint32_t>(rows.size()), 4);
    le(0, 4);
    le(offset, 4);
    le(static_cast<uint32_t>(l.header_size), 4);
    if (l.header_size == 12) {
        le(static_cast<uint32_t>(w), 2);
        le(static_cast<uint32_t>(h), 2);
        le(1, 2);
        le(static_cast<uint32_t>(l.bpp), 2);
    } else {
        le(static_cast<uint32_t>(w), 4);
        le(static_cast<uint32_t>(top_down ? -h : h), 4);
        le(1, 2);
        le(static_cast<uint32_t>(l.bpp), 2);
        le(static_cast<uint32_t>(l.compression), 4);
        le(static_cast<uint32_t>(rows.size()), 4);
        le(2835, 4);
        le(2835, 4);
        le(static_cast<uint32_t>(l.palette), 4);
        le(0, 4);
        if (l.header_size >= 108)
            for (uint32_t m : l.masks)
                le(m, 4);
        while (b.size() < 14 + static_cast<size_t>(l.header_size))
            b.push_back('\0');
        if (trailing_masks)
            for (int i = 0; i < 3; i++)
                le(l.masks[i], 4);
    }
    for (int i = 0; i < l.palette; i++) {
        b.push_back(static_cast<char>(i * 7));
        b.push_back(static_cast<char>(255 - i));
        b.push_back(static_cast<char>(i * 13 + 1));
        if (l.header_size != 12)
            b.push_back('\0');
    }
    b.append(reinterpret_cast<const char*>(rows.data()), rows.size());
    return b;
}

size_t bmp_stride(int w, int bpp)
{
    return (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
}

std::vector<uint8_t> stb_bmp_rgb(const std::string& bytes, int& w, int& h, std::string& reason)
{
    int n = 0;
    stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                       &w, &h, &n, 3);
    if (!p) {
        reason = stbi_failure_reason();
        return {};
    }
    std::vector<uint8_t> out(p, p + static_cast<size_t>(w) * h * 3);
    stbi_image_free(p);
    return out;
}

const BmpLayout BMP_LAYOUTS[] = {
    {"1-bit", 40, 1, 0, {}, 2},
    {"4-bit", 40, 4, 0, {}, 16},
    {"8-bit", 40, 8, 0, {}, 256},
    {"8-bit V5", 124, 8, 0, {}, 256},
    {"16-bit 5-5-5", 40, 16, 0, {}, 0},
    {"16-bit 5-6-5 bit fields", 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 0},
    {"16-bit 4-4-4-4 V4", 108, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0},
    {"24-bit", 40, 24, 0, {}, 0},
    {"24-bit OS/2", 12, 24, 0, {}, 0},
    {"24-bit V5", 124, 24, 0, {}, 0},
    {"24-bit V3", 56, 24, 0, {}, 0},
    {"32-bit", 40, 32, 0, {}, 0},
    {"32-bit V4 with alpha", 108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0},
    {"32-bit bit fields, red on top", 40, 32, 3, {0xFF000000u, 0xFF0000, 0xFF00, 0}, 0},
    {"32-bit bit fields, 3-bit channels", 56, 32, 3, {0x7u << 20, 0x7u << 10, 0x7, 0}, 0},
};

TEST(BmpLayouts, EveryLayoutAndSizeGivesTheEarlierDecodersFit)
{
    // Sizes that keep, enlarge, reduce and reduce unevenly, with rows that need padding. The
    // reductions read only the sampled rows and columns, which depends on the bit depth alone:
    // they go through the first layout of each depth, the header and mask variants through the
    // small sizes.
    const struct {
        int w, h;
        bool every_layout;
    } sizes[] = {{320, 240, true}, {97, 61, true},    {333, 250, true},  {1000, 37, true},
                 {7, 5, true},     {640, 480, false}, {1001, 777, false}};
    TempDir dir;
    for (const BmpLayout& l : BMP_LAYOUTS) {
        const bool first_of_depth = std::find_if(std::begin(BMP_LAYOUTS), &l,
                                                 [&l](const BmpLayout& o) { return o.bpp == l.bpp; }) == &l;
        for (const auto& size : sizes)
            for (bool top_down : {false, true}) {
                if ((top_down && l.header_size == 12) || (!size.every_layout && !first_of_depth))
                    continue;
                SCOPED_TRACE(std::string(l.name) + " " + std::to_string(size.w) + "x" + std::to_string(size.h) +
                             (top_down ? " top down" : ""));
                const size_t stride = bmp_stride(size.w, l.bpp);
                std::vector<uint8_t> rows = noise_rgb(1, static_cast<int>(stride * static_cast<size_t>(size.h) / 3 + 1),
                                                      41);
                rows.resize(stride * static_cast<size_t>(size.h));
                std::string bytes = bmp_file(l, size.w, size.h, top_down, rows);
                int w = 0, h = 0;
                std::string why;
                std::vector<uint8_t> expected = stb_bmp_rgb(bytes, w, h, why);
                ASSERT_EQ(w, size.w) << why;
                ASSERT_EQ(h, size.h);
                write_bytes(dir.at("l.bmp"), bytes);
                Loaded loaded;
                load(dir.at("l.bmp"), loaded);
                ASSERT_NE(loaded.picture, nullptr) << loaded.log;
                EXPECT_EQ(loaded.log, "");
                const ReferenceFit fit(w, h);
                for (int y = 0; y < 240; y++)
                    for (int x = 0; x < 320; x++) {
                        const int c = x - fit.ox, r = y - fit.oy;
                        const bool letterbox = c < 0 || c >= fit.dw || r < 0 || r >= fit.dh;
                        ASSERT_EQ(at(*loaded.picture, x, y),
                                  letterbox ? 0x0A0A0Cu : reference_pixel(expected, w, h, fit, c, r))
                            << x << "," << y;
                    }
            }
    }
}

TEST(BmpLayouts, SamplesBecomeTheseColours)
{
    // The first pixels of a 320x240 file of each layout, and what the screen must show. The
    // palette's entry i is (i * 13 + 1, 255 - i, i * 7).
    const struct {
        BmpLayout layout;
        std::vector<uint8_t> first_bytes;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {{"1-bit", 40, 1, 0, {}, 2}, {0xA0}, {0x0EFE07, 0x01FF00, 0x0EFE07, 0x01FF00}},
        {{"4-bit", 40, 4, 0, {}, 16}, {0x3F}, {0x28FC15, 0xC4F069}},
        // An index past a short palette is black.
        {{"8-bit, 3 entries", 40, 8, 0, {}, 3}, {2, 200}, {0x1BFD0E, 0}},
        // 5 bits spread over 8 by repeating the top bits: 0x1F is 0xFF, 0x10 is 0x84.
        {{"16-bit 5-5-5", 40, 16, 0, {}, 0}, {0x1F, 0x42}, {0x8484FF}},
        {{"16-bit 5-6-5", 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 0}, {0xE0, 0x07}, {0x00FF00}},
        {{"24-bit", 40, 24, 0, {}, 0}, {0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC}, {0x332211, 0xCCBBAA}},
        // Alpha is dropped, transparent or not.
        {{"32-bit", 40, 32, 0, {}, 0}, {0x11, 0x22, 0x33, 0x00}, {0x332211}},
        {{"32-bit red on top", 40, 32, 3, {0xFF000000u, 0xFF0000, 0xFF00, 0}, 0}, {0x00, 0x33, 0x22, 0x11}, {0x112233}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        std::vector<uint8_t> rows(bmp_stride(320, c.layout.bpp) * 240, 0);
        std::copy(c.first_bytes.begin(), c.first_bytes.end(), rows.begin());
        write_bytes(dir.at("s.bmp"), bmp_file(c.layout, 320, 240, true, rows));
        Loaded l;
        load(dir.at("s.bmp"), l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        for (size_t i = 0; i < c.pixels.size(); i++)
            EXPECT_EQ(l.picture->pixels[i], c.pixels[i]) << i;
    }
}

TEST(BmpLayouts, RefusedAsTheEarlierDecoderRefusedThem)
{
    std::vector<uint8_t> rows(bmp_stride(16, 32) * 16, 0);
    auto with = [&rows](BmpLayout l) {
        return bmp_file(l, 16, 16, false, rows);
    };
    auto patched = [](std::string b, size_t at, std::string bytes) {
        return b.replace(at, bytes.size(), bytes);
    };
    const BmpLayout plain24{"24", 40, 24, 0, {}, 0};
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"embedded JPEG", with({"", 40, 24, 4, {}, 0}), "BMP JPEG/PNG"},
        {"bit fields at 24 bits", with({"", 40, 24, 3, {1, 2, 4, 0}, 0}), "bad BMP"},
        {"the same mask thrice", with({"", 40, 16, 3, {0x1F, 0x1F, 0x1F, 0}, 0}), "bad BMP"},
        {"two planes", patched(with(plain24), 26, std::string("\x02", 1)), "bad BMP"},
        {"a 64-byte header", patched(with(plain24), 14, std::string("\x40", 1)), "unknown image type"},
        {"pixels after a gap", patched(with(plain24), 10, std::string("\x40", 1)), "bad offset"},
        {"palette of 300 entries", with({"", 40, 8, 0, {}, 300}), "invalid"},
        {"2 bits a pixel", with({"", 40, 2, 0, {}, 4}), "bad bpp"},
        {"no green", with({"", 40, 16, 3, {0x7C00, 0, 0x1F, 0}, 0}), "bad masks"},
        {"a 9-bit channel", with({"", 108, 32, 3, {0x1FF, 0xFE00, 0xFF0000, 0}, 0}), "bad masks"},
        {"48 bits a pixel", with({"", 124, 48, 0, {}, 0}), "bad masks"},
        {"wider than 2^24", patched(with(plain24), 18, std::string("\x01\x00\x00\x01", 4)), "too large"},
    };
    // The earlier decoder's reason, and the program's own, which gives the numbers.
    const std::string own_too_large = "too large (16777217x16; at most 16777216 pixels a side)";
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int w = 0, h = 0;
        std::string stb_reason;
        EXPECT_TRUE(stb_bmp_rgb(c.bytes, w, h, stb_reason).empty());
        EXPECT_EQ(stb_reason, c.reason);
        write_bytes(dir.at("r.bmp"), c.bytes);
        Loaded l;
        load(dir.at("r.bmp"), l);
        EXPECT_EQ(l.picture, nullptr);
        const std::string reason = std::string(c.reason) == "too large" ? own_too_large : c.reason;
        EXPECT_EQ(l.log, "gridlaunch-ui: cannot decode " + dir.at("r.bmp") + ": " + reason + "\n");
    }
}

uint32_t palette_colour(int i)
{
    return static_cast<uint32_t>((i * 13 + 1) & 0xFF) << 16 | static_cast<uint32_t>(255 - i) << 8 |
           static_cast<uint32_t>((i * 7) & 0xFF);
}

TEST(BmpLayouts, RunLengthCodedFilesShowTheirRuns)
{
    // 320x240, bottom row first, so file row k is screen row 239 - k and the fit is a copy.
    // Runs, pixels as they are (padded to even bytes), ends of lines, a jump, the end of the
    // bitmap; what no code reaches is palette entry 0.
    auto bytes = [](std::initializer_list<int> v) {
        std::vector<uint8_t> out;
        for (int b : v)
            out.push_back(static_cast<uint8_t>(b));
        return out;
    };
    std::vector<uint8_t> rle8 = bytes({100, 5,  0,  3,  1,  2,  3, 0, 217, 9, 0, 0,  // row 0
                                       10,  7,  0,  0,                               // row 1
                                       0,   2,  50, 1,  20, 4,  0, 0,                // row 2 jumps to row 3
                                       255, 11, 65, 12, 10, 13, 0, 0,                // row 4, 10 past the edge
                                       255, 15, 64, 16, 1,  14, 0, 0,                // row 5, one at the last column
                                       0,   1});
    std::vector<uint8_t> rle4 = bytes({7,   0x12, 0,  5,    0x34, 0x56, 0x70, 0, 255, 0x88, 53, 0x9A, 0, 0,  // row 0
                                       0,   0,                                                               // row 1
                                       255, 0xBB, 64, 0xCC, 1,    0xDD, 0,    0,  // row 2, one at the last column
                                       0,   1});
    const struct {
        const char* what;
        BmpLayout layout;
        std::vector<uint8_t> data;
        std::vector<std::pair<std::pair<int, int>, int>> pixels;  // (x, y) and palette entry
    } cases[] = {
        {"RLE8", {"", 40, 8, 1, {}, 256}, rle8, {{{0, 239}, 5},    {{99, 239}, 5},   {{100, 239}, 1},  {{101, 239}, 2},
                                                 {{102, 239}, 3},  {{103, 239}, 9},  {{319, 239}, 9},  {{9, 238}, 7},
                                                 {{10, 238}, 0},   {{0, 237}, 0},    {{49, 236}, 0},   {{50, 236}, 4},
                                                 {{69, 236}, 4},   {{70, 236}, 0},   {{254, 235}, 11}, {{255, 235}, 12},
                                                 {{319, 235}, 12}, {{318, 234}, 16}, {{319, 234}, 14}, {{0, 0}, 0}}},
        {"RLE4",
         {"", 40, 4, 2, {}, 16},
         rle4,
         {{{0, 239}, 1},
          {{1, 239}, 2},
          {{6, 239}, 1},
          {{7, 239}, 3},
          {{8, 239}, 4},
          {{11, 239}, 7},
          {{12, 239}, 8},
          {{266, 239}, 8},
          {{267, 239}, 9},
          {{268, 239}, 10},
          {{319, 239}, 9},
          {{0, 238}, 0},
          {{318, 237}, 12},
          {{319, 237}, 13}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool top_down : {false, true}) {
            write_bytes(dir.at("rle.bmp"), bmp_file(c.layout, 320, 240, top_down, c.data));
            reset_decoder_peak();
            Loaded l;
            load(dir.at("rle.bmp"), l);
            ASSERT_NE(l.picture, nullptr) << l.log;
            EXPECT_EQ(l.log, "");
            // Top down, file row k is screen row k.
            for (const auto& [at_xy, entry] : c.pixels) {
                int y = top_down ? 239 - at_xy.second : at_xy.second;
                EXPECT_EQ(at(*l.picture, at_xy.first, y), palette_colour(entry)) << at_xy.first << "," << y;
            }
            EXPECT_LT(decoder_peak_bytes(), size_t{256} << 10);
        }
    }

    // Codes at the wrong depth are refused; runs that never end stop at the read cap.
    TempDir more;
    write_bytes(more.at("deep.bmp"), bmp_file({"", 40, 4, 1, {}, 16}, 320, 240, false, rle8));
    Loaded deep;
    load(more.at("deep.bmp"), deep);
    EXPECT_EQ(deep.picture, nullptr);
    EXPECT_EQ(deep.log, "gridlaunch-ui: cannot decode " + more.at("deep.bmp") + ": bad BMP\n");
    write_bytes(more.at("endless.bmp"),
                bmp_file({"", 40, 8, 1, {}, 256}, 320, 240, false, std::vector<uint8_t>(65 << 20, 1)));
    Loaded endless;
    load(more.at("endless.bmp"), endless);
    EXPECT_EQ(endless.picture, nullptr);
    EXPECT_EQ(endless.log,
              "gridlaunch-ui: cannot decode " + more.at("endless.bmp") + ": stopped reading after 64 MiB\n");
}

TEST(BmpLayouts, HugePicturesReadOnlyTheRowsTheScreenNeeds)
{
    // 8192x8192 at 1 bit (8 MB, a hole on the disk) and 4000x3000 at 24 bits bottom up: a few
    // rows of them pass through memory.
    TempDir dir;
    const struct {
        BmpLayout layout;
        int w, h;
        uint32_t colour;  // of every pixel: palette entry 0, or the rows' zeros
        int first_row, last_row;
    } cases[] = {
        {{"1-bit", 40, 1, 0, {}, 2}, 8192, 8192, 0x01FF00, 0, 239},
        {{"24-bit", 40, 24, 0, {}, 0}, 4000, 3000, 0x000000, 0, 239},
        // 65.5 MB of rows, just within the read cap, fitted as one line at row 119.
        {{"32-bit", 40, 32, 0, {}, 0}, 102400, 160, 0x000000, 119, 119},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        std::string head = bmp_file(c.layout, c.w, c.h, false, {});
        std::string path = dir.at("huge.bmp");
        write_sparse(path, head, static_cast<off_t>(head.size() + bmp_stride(c.w, c.layout.bpp) * c.h));
        reset_decoder_peak();
        Loaded l;
        load(path, l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(at(*l.picture, 160, c.first_row), c.colour);
        EXPECT_EQ(at(*l.picture, 160, c.last_row), c.colour);
        EXPECT_LT(decoder_peak_bytes(), size_t{80} << 10);
        unlink(path.c_str());
    }
}

// --- JPEG -----------------------------------------------------------------------------------

// Writes a JPEG with libjpeg: components 1 (grey), 3 (RGB, 4:2:0 unless full_chroma) or 4
// (CMYK); progressive with the library's own scan script, with one scan per coefficient, or
// with the script given.
struct JpegOptions {
    int components = 3;
    bool full_chroma = false;
    bool progressive = false;
    bool scan_per_coefficient = false;
    bool arithmetic = false;
    // A progressive scan script of its own, and restart markers every so many MCUs.
    std::vector<jpeg_scan_info> script = {};
    unsigned restart_interval = 0;
    int quality = 92;
    // APPn markers written after the frame's start, each as (n, payload).
    std::vector<std::pair<int, std::string>> markers = {};
};

// A scan of coefficients first to last (in zigzag order) of the components (0 Y, 1 Cb, 2 Cr).
jpeg_scan_info scan_of(std::initializer_list<int> components, int first, int last)
{
    jpeg_scan_info s{};
    for (int c : components)
        s.component_index[s.comps_in_scan++] = c;
    s.Ss = first;
    s.Se = last;
    return s;
}

bool write_jpeg(const std::string& path, int w, int h, const std::vector<uint8_t>& pixels, const JpegOptions& o)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.full_chroma)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.arith_code = o.arithmetic;
    cinfo.restart_interval = o.restart_interval;
    std::vector<jpeg_scan_info> scans;
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    if (o.scan_per_coefficient) {
        // The DC of every component, then each AC coefficient of each component on its own:
        // a valid script of 1 + 3 x 63 scans.
        jpeg_scan_info dc{};
        dc.comps_in_scan = 3;
        dc.component_index[0] = 0;
        dc.component_index[1] = 1;
        dc.component_index[2] = 2;
        scans.push_back(dc);
        for (int c = 0; c < 3; c++)
            for (int k = 1; k < 64; k++) {
                jpeg_scan_info s{};
                s.comps_in_scan = 1;
                s.component_index[0] = c;
                s.Ss = k;
                s.Se = k;
                scans.push_back(s);
            }
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    if (!o.script.empty()) {
        cinfo.scan_info = o.script.data();
        cinfo.num_scans = static_cast<int>(o.script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& [n, payload] : o.markers)
        jpeg_write_marker(&cinfo, JPEG_APP0 + n, reinterpret_cast<const JOCTET*>(payload.data()),
                          static_cast<unsigned>(payload.size()));
    size_t stride = static_cast<size_t>(w) * o.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return fclose(f) == 0;
}

// Every pixel decoded at full size by libjpeg, RGB.
std::vector<uint8_t> full_jpeg_decode(const std::string& path, int& w, int& h)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return {};
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    w = static_cast<int>(cinfo.output_width);
    h = static_cast<int>(cinfo.output_height);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return rgb;
}

// Photo-like: slow waves of light and colour, a little fine detail.
std::vector<uint8_t> photo_rgb(int w, int h, int components)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * components);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double u = static_cast<double>(x) / w;
            double v = static_cast<double>(y) / h;
            double fine = 6 * std::sin(x * 0.05) * std::cos(y * 0.07);
            double ch[4] = {120 + 90 * std::sin(5 * u + 2 * v) + fine, 110 + 80 * std::cos(4 * v - 3 * u) + fine,
                            100 + 70 * std::sin(7 * u * v) + fine, 140 + 60 * std::cos(3 * u)};
            uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * components];
            for (int c = 0; c < components; c++)
                p[c] = static_cast<uint8_t>(std::clamp(ch[c], 0.0, 255.0));
        }
    return out;
}

TEST(JpegLoading, ReducedDecodeStaysCloseToAFullDecodeAndTheSameFit)
{
    const struct {
        int w, h;
        JpegOptions o;
    } cases[] = {
        {4000, 3000, {}},               // an eighth
        {2553, 1913, {}},               // an eighth, rounded up
        {1280, 960, {3, true}},         // a quarter, full chroma
        {1000, 750, {3, false, true}},  // a half, progressive
        {20000, 100, {}},               // an eighth of a panorama
        {300, 2000, {1}},               // an eighth, grey
        {333, 250, {}},                 // no reduction: exactly the full decode's fit
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string path = dir.at("photo.jpg");
        ASSERT_TRUE(write_jpeg(path, c.w, c.h, photo_rgb(c.w, c.h, c.o.components), c.o));
        int w = 0, h = 0;
        std::vector<uint8_t> full = full_jpeg_decode(path, w, h);
        ASSERT_EQ(w, c.w);
        Loaded l;
        load(path, l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(l.log, "");
        EXPECT_EQ(jpeg_warnings_last_load(), 0);
        double sum = 0;
        int covered = 0;
        int worst = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                uint32_t want = reference_fit_pixel(full, w, h, x, y);
                uint32_t got = at(*l.picture, x, y);
                // The letterbox is where the full-size fit puts it, to the pixel.
                ASSERT_EQ(got == LETTERBOX_COLOUR, want == LETTERBOX_COLOUR) << x << "," << y;
                if (want == LETTERBOX_COLOUR)
                    continue;
                covered++;
                for (int shift : {16, 8, 0}) {
                    int d = std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF));
                    sum += d;
                    worst = std::max(worst, d);
                }
            }
        double mean = sum / (3.0 * covered);
        RecordProperty("mean_difference_" + std::to_string(c.w), std::to_string(mean));
        EXPECT_LT(mean, 1.5) << "worst channel difference " << worst;
        if (c.w == 333) {
            EXPECT_EQ(sum, 0);
        }
    }
}

TEST(JpegLoading, ProgressiveScansAreReadAsFarAsTheReducedOutputNeeds)
{
    // The same pixels and quality coded baseline and progressive hold the same coefficients. At
    // 1/8 the screen shows only each luma block's DC and the chroma's 2x2 reduction (4:2:0), all
    // at full precision after the ninth of the library's ten scans: the tenth, the last
    // refinement of the luma's higher frequencies, is not read, and the picture is the baseline
    // one to the bit.
    TempDir dir;
    std::vector<uint8_t> rgb = photo_rgb(2560, 1920, 3);
    JpegOptions progressive;
    progressive.progressive = true;
    ASSERT_TRUE(write_jpeg(dir.at("b.jpg"), 2560, 1920, rgb, {}));
    ASSERT_TRUE(write_jpeg(dir.at("p.jpg"), 2560, 1920, rgb, progressive));
    Loaded baseline;
    load(dir.at("b.jpg"), baseline);
    ASSERT_NE(baseline.picture, nullptr) << baseline.log;
    Loaded l;
    load(dir.at("p.jpg"), l);
    ASSERT_NE(l.picture, nullptr) << l.log;
    EXPECT_EQ(jpeg_scans_last_load(), 9);
    EXPECT_EQ(jpeg_warnings_last_load(), 0);
    EXPECT_EQ(memcmp(l.picture->pixels, baseline.picture->pixels, sizeof(Picture)), 0);

    // At 1/4 every scan counts.
    std::vector<uint8_t> quarter_rgb = photo_rgb(1280, 960, 3);
    ASSERT_TRUE(write_jpeg(dir.at("q.jpg"), 1280, 960, quarter_rgb, progressive));
    Loaded quarter;
    load(dir.at("q.jpg"), quarter);
    ASSERT_NE(quarter.picture, nullptr) << quarter.log;
    EXPECT_EQ(jpeg_scans_last_load(), 10);

    // At 1/4 the luma's 2x2 inverse DCT reads rows and columns 0, 1, 3, 5 and 7: a last scan of
    // luma AC 6-63 still changes the screen after AC 1-5 came whole.
    JpegOptions split;
    split.script = {scan_of({0, 1, 2}, 0, 0), scan_of({1}, 1, 63), scan_of({2}, 1, 63), scan_of({0}, 1, 5),
                    scan_of({0}, 6, 63)};
    ASSERT_TRUE(write_jpeg(dir.at("qb.jpg"), 1280, 960, quarter_rgb, {}));
    ASSERT_TRUE(write_jpeg(dir.at("qs.jpg"), 1280, 960, quarter_rgb, split));
    Loaded quarter_baseline;
    load(dir.at("qb.jpg"), quarter_baseline);
    ASSERT_NE(quarter_baseline.picture, nullptr) << quarter_baseline.log;
    Loaded quarter_split;
    load(dir.at("qs.jpg"), quarter_split);
    ASSERT_NE(quarter_split.picture, nullptr) << quarter_split.log;
    EXPECT_EQ(jpeg_scans_last_load(), 5);
    EXPECT_EQ(memcmp(quarter_split.picture->pixels, quarter_baseline.picture->pixels, sizeof(Picture)), 0);
}

TEST(JpegLoading, CmykIsShownAsItsInksTimesBlack)
{
    // Adobe CMYK stores inverted inks: each of C, M and Y times K / 255.
    TempDir dir;
    std::vector<uint8_t> cmyk(64 * 48 * 4);
    for (size_t i = 0; i < cmyk.size(); i += 4) {
        cmyk[i] = 200;
        cmyk[i + 1] = 100;
        cmyk[i + 2] = 50;
        cmyk[i + 3] = 128;
    }
    JpegOptions o;
    o.components = 4;
    o.quality = 98;
    ASSERT_TRUE(write_jpeg(dir.at("cmyk.jpg"), 64, 48, cmyk, o));
    Loaded l;
    load(dir.at("cmyk.jpg"), l);
    ASSERT_NE(l.picture, nullptr) << l.log;
    uint32_t p = at(*l.picture, 160, 120);
    EXPECT_NEAR(static_cast<int>(p >> 16), 100, 2);
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 50, 2);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 25, 2);

    // Flat inks at quality 100 come through the decoder unchanged, so the product's rounding
    // shows to the unit: full ink times full black is 255.
    const struct {
        uint8_t c, m, y, k;
        uint32_t rgb;
    } flat[] = {
        {255, 255, 255, 255, 0xFFFFFF},
        {255, 255, 255, 200, 0xC8C8C8},
        {255, 0, 128, 255, 0xFF0080},
        {0, 0, 0, 0, 0x000000},
    };
    for (const auto& c : flat) {
        SCOPED_TRACE(testing::Message() << int{c.c} << " " << int{c.m} << " " << int{c.y} << " " << int{c.k});
        for (size_t i = 0; i < cmyk.size(); i += 4) {
            cmyk[i] = c.c;
            cmyk[i + 1] = c.m;
            cmyk[i + 2] = c.y;
            cmyk[i + 3] = c.k;
        }
        o.quality = 100;
        ASSERT_TRUE(write_jpeg(dir.at("flat.jpg"), 64, 48, cmyk, o));
        Loaded flat_picture;
        load(dir.at("flat.jpg"), flat_picture);
        ASSERT_NE(flat_picture.picture, nullptr) << flat_picture.log;
        for (auto [x, y] : {std::pair{0, 0}, std::pair{160, 120}, std::pair{319, 239}})
            EXPECT_EQ(at(*flat_picture.picture, x, y), c.rgb) << std::hex << at(*flat_picture.picture, x, y);
    }
}

TEST(JpegLoading, DamagedAndHostileFiles)
{
    TempDir dir;
    std::vector<uint8_t> rgb = photo_rgb(640, 480, 3);
    ASSERT_TRUE(write_jpeg(dir.at("many-scans.jpg"), 640, 480, rgb, {3, true, false, true}));
    ASSERT_TRUE(write_jpeg(dir.at("good.jpg"), 640, 480, rgb, {}));
    FILE* f = fopen(dir.at("good.jpg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string whole(1 << 20, '\0');
    whole.resize(fread(whole.data(), 1, whole.size(), f));
    fclose(f);

    const struct {
        const char* what;
        std::string bytes;
        const char* reason;  // nullptr: the picture loads
    } cases[] = {
        // Each of these wrote past a table or decoded with undefined tables in the earlier decoder.
        {"huffman table past its end", std::string("\xff\xd8\xff\xc4\x00\x17\x01\xff\xd9", 9),
         "Bogus Huffman table definition"},
        {"progressive scan without tables",
         std::string("\xff\xd8\xff\xc2\x00\x11\x08\x13\x08\x00\x08\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xda"
                     "\x00\x08\x01\x02",
                     27),
         "Quantization table 0x01 was not defined"},
        {"190 progressive scans", "", "too many progressive scans"},
        {"only the start marker", std::string("\xff\xd8", 2), "JPEG datastream contains no image"},
        // Cut in half, or with a marker in the middle of its data: the rest is filled in, and
        // one line says so.
        {"truncated", whole.substr(0, whole.size() / 2), nullptr},
        {"damaged", whole.substr(0, whole.size() / 2) + "\xff\xd5" + whole.substr(whole.size() / 2 + 2), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = std::string(c.what) == "190 progressive scans" ? dir.at("many-scans.jpg") : dir.at("x.jpg");
        if (!c.bytes.empty())
            write_bytes(path, c.bytes);
        Loaded l;
        load(path, l);
        if (!c.reason) {
            ASSERT_NE(l.picture, nullptr) << l.log;
            EXPECT_EQ(l.log, "gridlaunch-ui: " + path + ": " +
                                 (std::string(c.what) == "truncated"
                                      ? "picture data ends early, the rest is drawn grey"
                                      : "damaged picture data, drawn as far as it could be read") +
                                 "\n");
            EXPECT_GE(jpeg_warnings_last_load(), 1);
            continue;
        }
        EXPECT_EQ(l.picture, nullptr);
        EXPECT_EQ(l.log, "gridlaunch-ui: cannot decode " + path + ": " + c.reason + "\n");
    }
    // The same scans within the limit's reach decode: the library's own ten-scan script, and
    // one of exactly 100 scans (the last one the chroma's, which the screen needs).
    ASSERT_TRUE(write_jpeg(dir.at("progressive.jpg"), 640, 480, rgb, {3, false, true}));
    Loaded ok;
    load(dir.at("progressive.jpg"), ok);
    EXPECT_NE(ok.picture, nullptr) << ok.log;
    JpegOptions hundred{3, true};
    hundred.script = {scan_of({0, 1, 2}, 0, 0)};
    for (int k = 1; k < 64; k++)
        hundred.script.push_back(scan_of({0}, k, k));
    for (int k = 1; k < 35; k++)
        hundred.script.push_back(scan_of({1}, k, k));
    hundred.script.push_back(scan_of({1}, 35, 63));
    hundred.script.push_back(scan_of({2}, 1, 63));
    ASSERT_EQ(hundred.script.size(), 100u);
    ASSERT_TRUE(write_jpeg(dir.at("hundred.jpg"), 640, 480, rgb, hundred));
    Loaded at_limit;
    load(dir.at("hundred.jpg"), at_limit);
    ASSERT_NE(at_limit.picture, nullptr) << at_limit.log;
    EXPECT_EQ(at_limit.log, "");
    EXPECT_EQ(jpeg_scans_last_load(), 100);
}

// --- EXIF orientation -------------------------------------------------------------------------

// An EXIF block whose first directory holds the given entries (tag, type, count, value), in
// Intel ("II") or Motorola ("MM") byte order.
struct ExifEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

// The directory is written straight after the TIFF header unless placed, where zeros move it to
// the offset the header names.
std::string exif_block(bool little, const std::vector<ExifEntry>& entries, uint32_t directory = 8, bool placed = false)
{
    std::string b("Exif\0\0", 6);
    auto put = [&b, little](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b.push_back(static_cast<char>(v >> (8 * (little ? i : bytes - 1 - i)) & 0xFF));
    };
    b += little ? "II" : "MM";
    put(42, 2);
    put(directory, 4);
    if (placed)
        b.append(directory - 8, '\0');
    put(static_cast<uint32_t>(entries.size()), 2);
    for (const ExifEntry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        // A SHORT sits in the first two bytes of the value field.
        if (e.type == 3) {
            put(e.value, 2);
            put(0, 2);
        } else {
            put(e.value, 4);
        }
    }
    put(0, 4);
    return b;
}

std::string orientation_block(bool little, uint32_t value)
{
    // Other tags around it, as cameras write them: the make (ASCII, an offset) before, and the
    // resolution unit after.
    return exif_block(little, {{0x010F, 2, 6, 0x40}, {0x0112, 3, 1, value}, {0x0128, 3, 1, 2}});
}

// Quadrants of red, green, blue and white (top left, top right, bottom left, bottom right).
std::vector<uint8_t> quadrants(int w, int h)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t c = colours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    return rgb;
}

// Within 4 of the colour on each channel: the encoder's own rounding.
::testing::AssertionResult near_colour(uint32_t got, uint32_t want)
{
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) > 4)
            return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
    return ::testing::AssertionSuccess();
}

TEST(JpegOrientation, EachOfTheEightIsDrawnUpright)
{
    constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;
    // The upright picture's quadrants (top left, top right, bottom left, bottom right) for a
    // stored picture of R G over B W.
    const struct {
        int orientation;
        uint32_t tl, tr, bl, br;
    } cases[] = {
        {1, R, G, B, W}, {2, G, R, W, B}, {3, W, B, G, R}, {4, B, W, R, G},
        {5, R, B, G, W}, {6, B, R, W, G}, {7, W, G, B, R}, {8, G, W, R, B},
    };
    TempDir dir;
    // 64x32 is fitted from the full decode, 1024x512 from a quarter, 4096x2048 from an eighth.
    for (int w : {64, 1024, 4096})
        for (const auto& c : cases)
            for (bool little : {true, false}) {
                SCOPED_TRACE(std::to_string(w) + " wide, orientation " + std::to_string(c.orientation) +
                             (little ? " II" : " MM"));
                if (w == 4096 && !little)
                    continue;
                JpegOptions o;
                o.full_chroma = true;
                o.quality = 100;
                o.markers = {{1, orientation_block(little, static_cast<uint32_t>(c.orientation))}};
                std::string path = dir.at("o.jpg");
                ASSERT_TRUE(write_jpeg(path, w, w / 2, quadrants(w, w / 2), o));
                Loaded l;
                load(path, l);
                ASSERT_NE(l.picture, nullptr) << l.log;
                EXPECT_EQ(l.log, "");
                EXPECT_EQ(jpeg_orientation_last_load(), c.orientation);
                if (c.orientation <= 4) {
                    // 2:1 fits as 320x160 at rows 40-199.
                    EXPECT_EQ(at(*l.picture, 160, 39), LETTERBOX_COLOUR);
                    EXPECT_EQ(at(*l.picture, 160, 200), LETTERBOX_COLOUR);
                    EXPECT_TRUE(near_colour(at(*l.picture, 80, 80), c.tl));
                    EXPECT_TRUE(near_colour(at(*l.picture, 240, 80), c.tr));
                    EXPECT_TRUE(near_colour(at(*l.picture, 80, 160), c.bl));
                    EXPECT_TRUE(near_colour(at(*l.picture, 240, 160), c.br));
                } else {
                    // Upright 1:2 fits as 120x240 at columns 100-219.
                    EXPECT_EQ(at(*l.picture, 99, 120), LETTERBOX_COLOUR);
                    EXPECT_EQ(at(*l.picture, 220, 120), LETTERBOX_COLOUR);
                    EXPECT_NE(at(*l.picture, 100, 120), LETTERBOX_COLOUR);
                    EXPECT_TRUE(near_colour(at(*l.picture, 130, 60), c.tl));
                    EXPECT_TRUE(near_colour(at(*l.picture, 190, 60), c.tr));
                    EXPECT_TRUE(near_colour(at(*l.picture, 130, 180), c.bl));
                    EXPECT_TRUE(near_colour(at(*l.picture, 190, 180), c.br));
                }
            }
}

TEST(JpegOrientation, TurnedPicturesAreTheFitOfTheTurnedImage)
{
    // Exact pixels: the upright image of a turned 97x61 noise picture, fitted step by step.
    TempDir dir;
    std::vector<uint8_t> stored = noise_rgb(97, 61, 31);
    JpegOptions o;
    o.markers = {{1, orientation_block(true, 6)}};
    ASSERT_TRUE(write_jpeg(dir.at("n.jpg"), 97, 61, stored, o));
    int w = 0, h = 0;
    std::vector<uint8_t> full = full_jpeg_decode(dir.at("n.jpg"), w, h);
    ASSERT_EQ(w, 97);
    // Orientation 6: upright (x, y) is stored (y, 60 - x).
    std::vector<uint8_t> upright(full.size());
    for (int y = 0; y < 97; y++)
        for (int x = 0; x < 61; x++)
            memcpy(&upright[(static_cast<size_t>(y) * 61 + x) * 3], &full[(static_cast<size_t>(60 - x) * 97 + y) * 3],
                   3);
    Loaded l;
    load(dir.at("n.jpg"), l);
    ASSERT_NE(l.picture, nullptr) << l.log;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(at(*l.picture, x, y), reference_fit_pixel(upright, 61, 97, x, y)) << x << "," << y;
}

TEST(JpegOrientation, MissingOrUnreadableExifIsUpright)
{
    const struct {
        const char* what;
        std::vector<std::pair<int, std::string>> markers;
        int orientation;
    } cases[] = {
        {"no EXIF", {}, 1},
        {"orientation 0", {{1, orientation_block(true, 0)}}, 1},
        {"orientation 9", {{1, orientation_block(false, 9)}}, 1},
        {"orientation as a LONG", {{1, exif_block(true, {{0x0112, 4, 1, 6}})}}, 1},
        {"directory past the block", {{1, exif_block(true, {{0x0112, 3, 1, 6}}, 4000)}}, 1},
        {"entries past the block", {{1, exif_block(true, {{0x0112, 3, 1, 6}}).substr(0, 24)}}, 1},
        // Without the next directory's offset the entry ends where the block does.
        {"entry at the block's end", {{1, exif_block(true, {{0x0112, 3, 1, 6}}).substr(0, 28)}}, 6},
        {"not TIFF", {{1, std::string("Exif\0\0XX\0\x2a\0\0\0\x08", 14)}}, 1},
        {"too short", {{1, std::string("Exif\0\0II", 8)}}, 1},
        // XMP is also an APP1; the EXIF block after it counts, and only the first EXIF block.
        {"XMP first", {{1, "http://ns.adobe.com/xap/1.0/\0<x/>"}, {1, orientation_block(true, 8)}}, 8},
        {"two EXIF blocks", {{1, orientation_block(true, 3)}, {1, orientation_block(true, 6)}}, 3},
        {"in APP2", {{2, orientation_block(true, 6)}}, 1},
        // A whole 65533-byte marker, its orientation past the first 60000 bytes.
        {"largest marker", {{1, exif_block(true, {{0x0112, 3, 1, 5}}, 60000, true).append(65533 - 60024, '\0')}}, 5},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JpegOptions o;
        o.markers = c.markers;
        ASSERT_TRUE(write_jpeg(dir.at("e.jpg"), 64, 32, quadrants(64, 32), o));
        reset_decoder_peak();
        Loaded l;
        load(dir.at("e.jpg"), l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(l.log, "");
        EXPECT_EQ(jpeg_orientation_last_load(), c.orientation);
        // The EXIF block is read into one 64 KiB buffer, whatever the file holds.
        EXPECT_LT(decoder_peak_bytes(), size_t{96} << 10);
    }
}

// --- what a picture may cost ------------------------------------------------------------------

TEST(PictureLimits, CostlyHeadersAreRefusedBeforeDecoding)
{
    // The header is read up to the first data chunk.
    std::string IDAT_START;
    put_be32(IDAT_START, 20);
    IDAT_START += "IDAT" + std::string(28, 'x');
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        // 128 bytes asking for 8192x8192 4:4:4 progressive: 384 MiB of coefficients.
        {"progressive 8192x8192 4:4:4", crafted_progressive_jpeg(8192, 8192, 3, 1, 0),
         "too large for a JPEG of several scans (384 MiB of coefficients, at most 72)"},
        {"grey progressive 8192x8192, 100 scans", crafted_progressive_jpeg(8192, 8192, 1, 100, 1),
         "too large for a JPEG of several scans (128 MiB of coefficients, at most 72)"},
        // 4096x4096 grey keeps 32 MiB; each scan visits its 262144 blocks, so the 46th is refused
        // before it is decoded, long before the 5000th.
        {"grey progressive 4096x4096, 5000 scans", crafted_progressive_jpeg(4096, 4096, 1, 5000, 1),
         "scans too costly (more than 12 million blocks to decode)"},
        {"16-bit RGBA PNG 8192x8192", png_head(8192, 8192, 16, 6) + IDAT_START,
         "too large (536 MB of pixel data, at most 100)"},
        {"interlaced PNG 8192x8192", png_head(8192, 8192, 8, 2, true) + IDAT_START,
         "too large (402 MB of pixel data over its passes, at most 100)"},
        {"1-bit grey PNG 8192x8192", png_head(8192, 8192, 1, 0) + IDAT_START,
         "too large (201 MB of pixel data, at most 100)"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.at("costly");
        write_bytes(path, c.bytes);
        reset_decoder_peak();
        Loaded l;
        load(path, l);
        EXPECT_EQ(l.picture, nullptr);
        EXPECT_EQ(l.log, "gridlaunch-ui: cannot decode " + path + ": " + c.reason + "\n");
        EXPECT_LT(decoder_peak_bytes(), size_t{1} << 20);
    }
    ASSERT_EQ(cases[0].bytes.size(), 128u);
}

TEST(PictureLimits, WhatCamerasAndPhonesMakeStillLoads)
{
    TempDir dir;
    // A 24-megapixel progressive 4:2:0 photo in the library's ten scans: 69 MiB of coefficients.
    // Gradients with a little grain: quick to make, and coded as a photo would be.
    std::vector<uint8_t> photo(size_t{6000} * 4000 * 3);
    for (size_t i = 0; i < photo.size(); i++)
        photo[i] = static_cast<uint8_t>(i / 3 % 6000 / 24 + i / 18000 / 16 + (i * 2654435761u >> 29));
    JpegOptions progressive;
    progressive.progressive = true;
    ASSERT_TRUE(write_jpeg(dir.at("p.jpg"), 6000, 4000, photo, progressive));
    // 24 megapixels of 8-bit RGBA, and of RGB interlaced at 16 megapixels.
    PngFixture rgba{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    ASSERT_TRUE(write_png_layout(dir.at("a.png"), 6000, 4000, rgba, std::vector<uint8_t>(6000 * 4000 * 4, 0x40), {}));
    PngFixture adam7{PNG_COLOR_TYPE_RGB, 8, true, false};
    ASSERT_TRUE(write_png_layout(dir.at("i.png"), 4000, 4000, adam7, std::vector<uint8_t>(4000 * 4000 * 3, 0x80), {}));
    photo.clear();
    photo.shrink_to_fit();
    for (const char* name : {"p.jpg", "a.png", "i.png"}) {
        SCOPED_TRACE(name);
        Loaded l;
        load(dir.at(name), l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(l.log, "");
    }
}

TEST(PictureLimits, ReadsStopAtTheCap)
{
    // Sparse files: gigabytes on paper, nothing on the disk.
    std::string private_chunks = png_head(1, 1);
    put_be32(private_chunks, 0x7FFFFFFFu);
    private_chunks += "prVt";
    std::string soi("\xFF\xD8", 2);
    const struct {
        const char* what;
        std::string head;
        off_t size;
    } cases[] = {
        {"PNG with a 2 GiB private chunk, of 4 GiB", private_chunks, off_t{4} << 30},
        {"JPEG with 1 GiB of zeros before its first marker", soi, off_t{1} << 30},
        // 8192x8192 at 24 bits: its rows run on to 192 MiB, far past the cap.
        {"BMP of 256 MiB", bmp_file({"24-bit", 40, 24, 0, {}, 0}, 8192, 8192, false, {}), off_t{256} << 20},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.at("sparse");
        write_sparse(path, c.head, c.size);
        Loaded l;
        load(path, l);
        EXPECT_EQ(l.picture, nullptr);
        EXPECT_EQ(l.log, "gridlaunch-ui: cannot decode " + path + ": stopped reading after 64 MiB\n");
        unlink(path.c_str());
    }

    // 4 GiB of APP15 markers of 65535 bytes each, written where the first 70 MiB of them start.
    std::string path = dir.at("markers.jpg");
    write_sparse(path, soi, off_t{4} << 30);
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (off_t at = 2; at < (off_t{70} << 20); at += 65537)
        ASSERT_EQ(pwrite(fd, "\xFF\xEF\xFF\xFF", 4, at), 4);
    close(fd);
    Loaded markers;
    load(path, markers);
    EXPECT_EQ(markers.picture, nullptr);
    EXPECT_EQ(markers.log, "gridlaunch-ui: cannot decode " + path + ": stopped reading after 64 MiB\n");
    unlink(path.c_str());

    // The same markers within the cap are passed over, and the picture after them shows.
    std::vector<uint8_t> rgb = photo_rgb(64, 48, 3);
    JpegOptions o;
    for (int i = 0; i < 100; i++)
        o.markers.push_back({15, std::string(65533, '\0')});
    ASSERT_TRUE(write_jpeg(dir.at("many.jpg"), 64, 48, rgb, o));
    Loaded many;
    load(dir.at("many.jpg"), many);
    ASSERT_NE(many.picture, nullptr) << many.log;
    EXPECT_EQ(many.log, "");

    // A file of exactly 64 MiB is not cut: markers up to a picture whose last 100 bytes are
    // missing, so the decoder reads to the file's end and shows what it holds.
    ASSERT_TRUE(write_jpeg(dir.at("small.jpg"), 64, 48, rgb, {}));
    std::string body = read_file(dir.at("small.jpg")).substr(2);
    body.resize(body.size() - 100);
    const off_t cap = off_t{64} << 20;
    path = dir.at("exact.jpg");
    write_sparse(path, soi, cap);
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    off_t at = 2;
    for (off_t left = cap - static_cast<off_t>(body.size()) - at; left > 0;) {
        // Each APP15 marker is 4 to 65537 bytes long.
        off_t n = std::min<off_t>(left, 65537);
        if (left - n > 0 && left - n < 4)
            n -= 4;
        const char head[4] = {'\xFF', '\xEF', static_cast<char>((n - 2) >> 8), static_cast<char>((n - 2) & 0xFF)};
        ASSERT_EQ(pwrite(fd, head, 4, at), 4);
        at += n;
        left -= n;
    }
    ASSERT_EQ(pwrite(fd, body.data(), body.size(), at), static_cast<ssize_t>(body.size()));
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, cap);
    Loaded exact;
    load(path, exact);
    ASSERT_NE(exact.picture, nullptr) << exact.log;
    EXPECT_EQ(exact.log, "gridlaunch-ui: " + path + ": picture data ends early, the rest is drawn grey\n");
    EXPECT_GE(jpeg_warnings_last_load(), 1);
    unlink(path.c_str());
}

TEST(PictureLimits, AGrowingFileIsReadAsFarAsItReachedWhenOpened)
{
    // Half of a progressive photo and 1 MiB of bytes that hold no marker: the decoder reads on
    // to the end, looking for the next scan. While it loads, every read of the file makes it
    // grow by 256 KiB, so a loader that reads past the size the file had at open never finds
    // its end.
    TempDir dir;
    JpegOptions o;
    o.progressive = true;
    ASSERT_TRUE(write_jpeg(dir.at("whole.jpg"), 640, 480, photo_rgb(640, 480, 3), o));
    std::string whole = read_file(dir.at("whole.jpg"));
    std::string start = whole.substr(0, whole.size() / 2) + std::string(1 << 20, '\x5A');
    write_bytes(dir.at("still.jpg"), start);
    Loaded still;
    load(dir.at("still.jpg"), still);
    ASSERT_NE(still.picture, nullptr) << still.log;
    int still_warnings = jpeg_warnings_last_load();

    std::string path = dir.at("growing.jpg");
    write_bytes(path, start);
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        std::string chunk(1 << 18, '\x5A');
        char events[4096];
        for (int appended = 0; fd >= 0 && !stop && appended < 512;) {
            pollfd p{watch, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0 || read(watch, events, sizeof events) <= 0)
                continue;
            if (write(fd, chunk.data(), chunk.size()) < 0)
                break;
            appended++;
        }
        if (fd >= 0)
            close(fd);
    });
    Loaded growing;
    load(path, growing);
    stop = true;
    writer.join();
    close(watch);
    ASSERT_NE(growing.picture, nullptr) << growing.log;
    EXPECT_EQ(growing.log, "gridlaunch-ui: " + path + ": picture data ends early, the rest is drawn grey\n");
    EXPECT_EQ(jpeg_warnings_last_load(), still_warnings);
    EXPECT_EQ(memcmp(growing.picture->pixels, still.picture->pixels, sizeof(Picture)), 0);
}

// --- What a decode may cost -------------------------------------------------------------------

TEST(PictureBudget, UnusedChunksArePassedOverUninflated)
{
    // The 2x1 picture of EmptyFirstDataChunkAndWrongChecksumsStillShow, behind chunks that each
    // hold 1 MiB of text or palette suggestions: a decoder that reads them takes a 1 MiB buffer
    // for each (and inflates the compressed ones, seconds for a thousand of them).
    std::string raw("\x00\x01\x02\x03\xFA\xFB\xFC", 7);
    std::vector<Bytef> z(64);
    uLongf zlen = z.size();
    ASSERT_EQ(compress(z.data(), &zlen, reinterpret_cast<const Bytef*>(raw.data()), raw.size()), Z_OK);
    std::string ihdr("\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00\x00", 13);
    std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr);
    std::string tail = png_chunk("IDAT", std::string(reinterpret_cast<const char*>(z.data()), zlen)) +
                       png_chunk("IEND", "");

    std::string text(1 << 20, 'a');
    std::vector<Bytef> packed(compressBound(text.size()));
    uLongf packed_len = packed.size();
    ASSERT_EQ(compress(packed.data(), &packed_len, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    std::string deflated(reinterpret_cast<const char*>(packed.data()), packed_len);
    // 174762 entries of 6 bytes: red, green, blue, alpha, frequency.
    std::string suggestions = std::string("palette\0\x08", 9) + std::string(174762 * 6, '\x10');
    const struct {
        const char* type;
        std::string data;
        int count;
    } cases[] = {
        {"zTXt", std::string("Comment\0\0", 9) + deflated, 16},
        {"iTXt", std::string("Comment\0\x01\0\0\0", 12) + deflated, 16},
        {"tEXt", std::string("Comment\0", 8) + text, 2},
        {"sPLT", suggestions, 2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::string bytes = head;
        for (int i = 0; i < c.count; i++)
            bytes += png_chunk(c.type, c.data);
        write_bytes(dir.at("t.png"), bytes + tail);
        reset_decoder_peak();
        Loaded l;
        load(dir.at("t.png"), l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(l.log, "");
        EXPECT_EQ(at(*l.picture, 0, 40), 0x010203u);
        EXPECT_EQ(at(*l.picture, 319, 199), 0xFAFBFCu);
        EXPECT_LT(decoder_peak_bytes(), size_t{1} << 20);
    }
}

TEST(PictureBudget, ScansTheScreenNeverShowsAreNotDecoded)
{
    // Coded baseline, the same pixels and quality hold the same coefficients as every
    // progressive script of them; the baseline picture is the whole decode. At 1/8 (2560x1920)
    // the luma and 4:4:4 chroma show only their DC, so their AC scans are passed over; 4:2:0
    // chroma is reduced 2x2 and every one of its scans is read. At 1/4 every scan counts.
    auto scan = [](std::initializer_list<int> components, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        for (int c : components)
            s.component_index[s.comps_in_scan++] = c;
        s.Ss = ss;
        s.Se = se;
        s.Ah = ah;
        s.Al = al;
        return s;
    };
    // Spectral selection and successive approximation, DC included: the luma's AC comes in two
    // bands and a refinement, the chroma's AC whole.
    std::vector<jpeg_scan_info> own = {
        scan({0, 1, 2}, 0, 0, 0, 2), scan({0}, 1, 9, 0, 1),       scan({1}, 1, 63, 0, 0),      scan({2}, 1, 63, 0, 0),
        scan({0}, 10, 63, 0, 1),     scan({0, 1, 2}, 0, 0, 2, 1), scan({0, 1, 2}, 0, 0, 1, 0), scan({0}, 1, 63, 1, 0),
    };
    const struct {
        const char* what;
        int w, h, components;
        bool full_chroma;
        std::vector<jpeg_scan_info> script;
        unsigned restart_interval;
        int read, skipped;
    } cases[] = {
        // The library's ten scans: the luma's AC scans 2, 5 and 6 passed over, the tenth unread.
        {"4:2:0, the library's script", 2560, 1920, 3, false, {}, 0, 9, 3},
        {"4:2:0 with restart markers", 2560, 1920, 3, false, {}, 4, 9, 3},
        // Complete after the seventh, the DC's refinement; every AC scan before it passed over.
        {"4:4:4, the library's script", 2560, 1920, 3, true, {}, 0, 7, 5},
        // DC, two AC bands, an AC refinement, the DC's refinement: the three AC scans passed over.
        {"greyscale, the library's script", 2560, 1920, 1, false, {}, 0, 5, 3},
        {"4:2:0, own script", 2560, 1920, 3, false, own, 0, 7, 2},
        {"4:2:0 at 1/4", 1280, 960, 3, false, {}, 0, 10, 0},
    };
    TempDir dir;
    std::vector<uint8_t> colour = photo_rgb(2560, 1920, 3);
    std::vector<uint8_t> grey = photo_rgb(2560, 1920, 1);
    std::vector<uint8_t> quarter = photo_rgb(1280, 960, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t>& pixels = c.w == 1280 ? quarter : c.components == 1 ? grey : colour;
        JpegOptions baseline;
        baseline.components = c.components;
        baseline.full_chroma = c.full_chroma;
        JpegOptions progressive = baseline;
        progressive.progressive = true;
        progressive.script = c.script;
        progressive.restart_interval = c.restart_interval;
        ASSERT_TRUE(write_jpeg(dir.at("b.jpg"), c.w, c.h, pixels, baseline));
        ASSERT_TRUE(write_jpeg(dir.at("p.jpg"), c.w, c.h, pixels, progressive));
        Loaded whole;
        load(dir.at("b.jpg"), whole);
        ASSERT_NE(whole.picture, nullptr) << whole.log;
        Loaded l;
        load(dir.at("p.jpg"), l);
        ASSERT_NE(l.picture, nullptr) << l.log;
        EXPECT_EQ(jpeg_scans_last_load(), c.read);
        EXPECT_EQ(jpeg_scans_skipped_last_load(), c.skipped);
        EXPECT_EQ(jpeg_warnings_last_load(), 0) << l.log;
        EXPECT_EQ(memcmp(l.picture->pixels, whole.picture->pixels, sizeof(Picture)), 0);
    }
}

// Sets the decode budget for one test, and puts the program's back.
struct DecodeBudget {
    explicit DecodeBudget(int64_t ns) { set_picture_decode_budget_ns(ns); }
    ~DecodeBudget() { set_picture_decode_budget_ns(PICTURE_DECODE_BUDGET_NS); }
};

TEST(PictureBudget, ADecodeStopsCleanlyWhenItsBudgetIsSpent)
{
    // Each picture loads within the program's budget and needs more than 1 ms of counted work:
    // with that budget its decode stops part way, gives back what it took and says why.
    TempDir dir;
    JpegOptions progressive;
    progressive.progressive = true;
    JpegOptions arithmetic;
    arithmetic.arithmetic = true;
    std::vector<uint8_t> photo = photo_rgb(2048, 1536, 3);
    ASSERT_TRUE(write_png(dir.at("noise.png"), 640, 480, 3, noise_rgb(640, 480, 5)));
    ASSERT_TRUE(write_png_layout(dir.at("adam7.png"), 640, 480, {PNG_COLOR_TYPE_RGB, 8, true, false},
                                 noise_rgb(640, 480, 6), {}));
    ASSERT_TRUE(write_jpeg(dir.at("baseline.jpg"), 2048, 1536, photo, JpegOptions{}));
    ASSERT_TRUE(write_jpeg(dir.at("progressive.jpg"), 2048, 1536, photo, progressive));
    ASSERT_TRUE(write_jpeg(dir.at("arithmetic.jpg"), 2048, 1536, photo, arithmetic));
    BmpLayout rgb24{"24-bit", 40, 24, 0, {}, 0};
    write_sparse(dir.at("rows.bmp"), bmp_file(rgb24, 4000, 3000, false, {}),
                 static_cast<off_t>(54 + bmp_stride(4000, 24) * 3000));
    // 320x100000 in runs of 64 pixels: 1.2 MB of run-length coded data.
    std::vector<uint8_t> runs;
    for (int y = 0; y < 100000; y++) {
        for (int i = 0; i < 5; i++)
            runs.insert(runs.end(), {64, static_cast<uint8_t>(y + i)});
        runs.insert(runs.end(), {0, 0});
    }
    write_bytes(dir.at("rle.bmp"), bmp_file({"RLE8", 40, 8, 1, {}, 256}, 320, 100000, false, runs));

    for (const char* name :
         {"noise.png", "adam7.png", "baseline.jpg", "progressive.jpg", "arithmetic.jpg", "rows.bmp", "rle.bmp"}) {
        SCOPED_TRACE(name);
        std::string path = dir.at(name);
        Loaded whole;
        load(path, whole);
        ASSERT_NE(whole.picture, nullptr) << whole.log;
        EXPECT_EQ(whole.log, "");
        DecodeBudget lowered(1'000'000);
        Loaded stopped;
        load(path, stopped);
        EXPECT_EQ(stopped.picture, nullptr);
        EXPECT_EQ(stopped.log, "gridlaunch-ui: cannot decode " + path + ": takes longer than 0.001 s\n");
    }
}

}  // namespace
