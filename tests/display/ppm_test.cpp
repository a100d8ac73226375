#include <gtest/gtest.h>

#include "capture.h"
#include "render_fixtures.h"
#include "display/ppm.h"
#include "render/canvas.h"
#include "tmpdir.h"

using namespace std::string_literals;

namespace {

const std::string HEADER = "P6\n320 240\n255\n";

TEST(PpmSnapshot, OneColourCanvas)
{
    TempDir dir;
    // The top byte is not part of the picture: both canvases give the same file.
    for (uint32_t colour : {0x00FF8000u, 0xABFF8000u}) {
        canvas.fill(colour);
        write_ppm_snapshot(dir.at("one.ppm").c_str());
        std::string bytes = read_file(dir.at("one.ppm"));
        ASSERT_EQ(bytes.size(), 15u + 3 * 76800);
        EXPECT_EQ(bytes.substr(0, 15), HEADER);
        std::string pixels;
        for (int i = 0; i < 76800; i++)
            pixels += "\xFF\x80\x00"s;
        EXPECT_TRUE(bytes.substr(15) == pixels) << std::hex << colour;
    }
}

TEST(PpmSnapshot, PixelsInCanvasOrderRedGreenBlue)
{
    TempDir dir;
    for (int i = 0; i < CANVAS_PIXELS; i++)
        canvas[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 0x010203u & 0xFFFFFF;
    std::string path = dir.at("order.ppm");
    write_ppm_snapshot(path.c_str());
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 230415u);
    for (int i = 0; i < CANVAS_PIXELS; i++) {
        uint32_t p = canvas[static_cast<size_t>(i)];
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 15 + 3 * i);
        ASSERT_EQ(b[0], p >> 16) << i;
        ASSERT_EQ(b[1], p >> 8 & 0xFF) << i;
        ASSERT_EQ(b[2], p & 0xFF) << i;
    }
}

TEST(PpmSnapshot, ReplacesAnOlderFile)
{
    TempDir dir;
    std::string path = dir.write("old.ppm", std::string(500000, 'x'));
    canvas.fill(0);
    write_ppm_snapshot(path.c_str());
    EXPECT_EQ(read_file(path).size(), 230415u);
}

TEST(PpmSnapshot, UnwritablePathIsSkippedSilently)
{
    TempDir dir;
    std::string path = dir.at("no/such/dir/x.ppm");
    FdCapture log(2);
    write_ppm_snapshot(path.c_str());
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(log.text(), "");
}

}  // namespace
