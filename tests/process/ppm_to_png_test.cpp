// The picture converter the demo and the screenshots use: one PPM to one PNG, and several PPMs
// tiled into one contact sheet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "process.h"
#include "tmpdir.h"

// A PNG reader of this file's own, whatever decoders the program is built with.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace {

// Runs the converter binary as a child process on tiny pictures in a temporary folder, then judges
// its exit status, its error text and the PNG it leaves. ppm and read_png both use 0xRRGGBB
// numbers, so an output pixel can be compared directly with the literal that went in. An
// unreadable PNG comes back as 0x0, so the size assertions must come before any use of at.
std::string ppm(int w, int h, const std::vector<uint32_t>& pixels)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (uint32_t p : pixels) {
        s += static_cast<char>(p >> 16);
        s += static_cast<char>(p >> 8 & 0xFF);
        s += static_cast<char>(p & 0xFF);
    }
    return s;
}

struct Png {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> pixels;
    // There is no bounds check: x must be below w and y below h.
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
};

Png read_png(const std::string& path)
{
    Png png;
    int channels = 0;
    // The last argument asks for three channels whatever the PNG stores, so the loop below can
    // step by 3 and ignore channels.
    unsigned char* data = stbi_load(path.c_str(), &png.w, &png.h, &channels, 3);
    if (!data)
        return png;
    for (int i = 0; i < png.w * png.h; i++)
        png.pixels.push_back(static_cast<uint32_t>(data[3 * i]) << 16 | static_cast<uint32_t>(data[3 * i + 1]) << 8 |
                             data[3 * i + 2]);
    stbi_image_free(data);
    return png;
}

ProcessResult convert(const std::vector<std::string>& args)
{
    std::vector<std::string> full{PPM_TO_PNG_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    ChildProcess child(full);
    return child.finish(10);
}

TEST(PpmToPng, OnePictureKeepsItsPixels)
{
    TempDir dir;
    dir.write("a.ppm", ppm(2, 1, {0xFF0000, 0x00FF80}));
    ProcessResult r = convert({dir.at("a.ppm"), dir.at("a.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    Png png = read_png(dir.at("a.png"));
    ASSERT_EQ(png.w, 2);
    ASSERT_EQ(png.h, 1);
    EXPECT_EQ(png.at(0, 0), 0xFF0000u);
    EXPECT_EQ(png.at(1, 0), 0x00FF80u);
}

// Three 2x1 pictures, two to a row: 8-pixel gaps on a grey ground, in reading order.
TEST(PpmToPng, ContactSheetTilesInReadingOrder)
{
    TempDir dir;
    dir.write("a.ppm", ppm(2, 1, {0xFF0000, 0x00FF00}));
    dir.write("b.ppm", ppm(2, 1, {0x0000FF, 0xFFFFFF}));
    dir.write("c.ppm", ppm(2, 1, {0x010203, 0x040506}));
    ProcessResult r = convert({"--sheet", "2", dir.at("sheet.png"), dir.at("a.ppm"), dir.at("b.ppm"), dir.at("c.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    Png sheet = read_png(dir.at("sheet.png"));
    // The gap also runs round the outside: 8 + 2 + 8 + 2 + 8 = 28 wide and 8 + 1 + 8 + 1 + 8 = 26
    // high.
    ASSERT_EQ(sheet.w, 28);
    ASSERT_EQ(sheet.h, 26);
    struct Spot {
        int x, y;
        uint32_t colour;
    };
    // The second column starts at 8 + 2 + 8 = 18, the second row at 8 + 1 + 8 = 17. Three pictures
    // leave the fourth cell empty, so (18, 17) shows the ground.
    const Spot spots[] = {
        {8, 8, 0xFF0000},  {9, 8, 0x00FF00},  {18, 8, 0x0000FF},  {19, 8, 0xFFFFFF},
        {8, 17, 0x010203}, {9, 17, 0x040506}, {0, 0, 0x606060},   {7, 8, 0x606060},
        {10, 8, 0x606060}, {8, 9, 0x606060},  {18, 17, 0x606060}, {27, 25, 0x606060},
    };
    for (const Spot& s : spots)
        EXPECT_EQ(sheet.at(s.x, s.y), s.colour) << s.x << "," << s.y;
}

TEST(PpmToPng, RefusesWhatItCannotReadAndWritesNothing)
{
    TempDir dir;
    // The header promises 2 * 1 * 3 = 6 bytes of pixels, but two follow.
    dir.write("short.ppm", "P6\n2 1\n255\n\x01\x02");
    dir.write("good.ppm", ppm(1, 1, {0x123456}));
    const std::vector<std::vector<std::string>> cases = {
        {dir.at("short.ppm"), dir.at("out.png")},
        {"--sheet", "2", dir.at("out.png"), dir.at("good.ppm"), dir.at("missing.ppm")},
        {"--sheet", "0", dir.at("out.png"), dir.at("good.ppm")},
    };
    for (const std::vector<std::string>& args : cases) {
        ProcessResult r = convert(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err, "") << args[0];
        // The cases share one output name, so a file left by an early case would fail the later
        // ones too.
        EXPECT_FALSE(file_exists(dir.at("out.png"))) << args[0];
    }
}

}  // namespace
