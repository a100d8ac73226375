/*
 * Checks what a picture file turns into once it has been fitted to the 320x240 screen, and what is
 * logged when it cannot be used. The usual path is to build pixel or byte data, write it under a
 * temporary name, load that path, then compare the resulting pixels and log text with values
 * worked out independently. Expected colours are 0xRRGGBB words, and screen area outside the
 * fitted picture must hold LETTERBOX_COLOUR. Two kinds of failure are kept apart: missing paths,
 * directories and FIFOs give no picture and no message, while content that cannot be decoded gives
 * no picture and one logged line. The decoder's peak memory is a shared counter, so tests that
 * measure it reset it just before loading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "fifo.h"
#include "hostile_png.h"
#include "loaded_picture.h"
#include "render/canvas.h"
#include "render/picture.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

// A 320x240 source maps one to one onto the screen, so exact equality is required: any resampling
// or shift by a pixel would disturb the noise.
TEST(LoadPicture, ScreenSizedPngComesOutUnchanged)
{
    TempDir dir;
    std::vector<uint8_t> rgb = noise_rgb(320, 240, 7);
    ASSERT_TRUE(write_png(dir.at("p.png"), 320, 240, 3, rgb));
    Loaded l;
    load(dir.at("p.png"), l);
    ASSERT_NE(l.picture, nullptr);
    EXPECT_EQ(l.log, "");
    // ASSERT inside the loops ends the test at the first wrong pixel, so a broken loader reports
    // one coordinate instead of up to 76800.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(at(*l.picture, x, y), rgb_at(rgb, 320, x, y)) << x << "," << y;
}

TEST(LoadPicture, DoubleSizeBecomesTheRoundedMeanOfEachBlock)
{
    TempDir dir;
    std::vector<uint8_t> rgb = noise_rgb(640, 480, 11);
    ASSERT_TRUE(write_png(dir.at("big.png"), 640, 480, 3, rgb));
    Loaded l;
    load(dir.at("big.png"), l);
    ASSERT_NE(l.picture, nullptr);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            uint32_t expected = 0;
            // The channels are averaged separately, red at shift 16 down to blue at shift 0, so
            // that no carry passes from one into the next.
            for (int shift = 16; shift >= 0; shift -= 8) {
                uint32_t sum = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        sum += rgb_at(rgb, 640, 2 * x + dx, 2 * y + dy) >> shift & 0xFF;
                // Adding 2 before dividing by 4 rounds to nearest: a sum of 6 (mean 1.5) gives 8 /
                // 4 = 2. The largest sum, 1020, gives 1022 / 4 = 255, so the result stays within
                // its byte without a mask.
                expected |= (sum + 2) / 4 << shift;  // a mean ending in .5 rounds up
            }
            ASSERT_EQ(at(*l.picture, x, y), expected) << x << "," << y;
        }
}

TEST(LoadPicture, HalfSizeIsEnlargedWithEdgesRepeated)
{
    // Red follows the column and green the row, so interpolation is linear and each target
    // value is the source coordinate it maps to, rounded: c / 2 in both directions.
    TempDir dir;
    std::vector<uint8_t> rgb(160 * 120 * 3);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++) {
            uint8_t* p = &rgb[static_cast<size_t>(y * 160 + x) * 3];
            // Columns stop at 159 and rows at 119, so both fit a byte without wrapping and a
            // colour names its source pixel. The constant blue shows whether a channel is
            // disturbed.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 0x33;
        }
    ASSERT_TRUE(write_png(dir.at("small.png"), 160, 120, 3, rgb));
    Loaded l;
    load(dir.at("small.png"), l);
    ASSERT_NE(l.picture, nullptr);
    // Pixel centres map as x / 2 - 0.25. Target 1 falls at 0.25 and rounds to 0, target 2 at 0.75
    // and rounds to 1, both equal to the integer x / 2. Target 0 falls at -0.25, outside the
    // image, which is where the repeated edge is needed.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(at(*l.picture, x, y),
                      static_cast<uint32_t>(x / 2) << 16 | static_cast<uint32_t>(y / 2) << 8 | 0x33)
                << x << "," << y;
}

TEST(LoadPicture, EnlargingWeighsTheFourNeighbours)
{
    // One red dot of 160 at (5, 5) in a black 160x120 image: the target pixels around (10.5, 10.5)
    // take it with weights 0.75 or 0.25 along each axis.
    TempDir dir;
    std::vector<uint8_t> rgb = flat_rgb(160, 120, 0);
    // With 160 as the dot's value, the products of the weights come out whole, so the expected
    // values don't depend on rounding.
    rgb[static_cast<size_t>(5 * 160 + 5) * 3] = 160;
    ASSERT_TRUE(write_png(dir.at("dot.png"), 160, 120, 3, rgb));
    Loaded l;
    load(dir.at("dot.png"), l);
    ASSERT_NE(l.picture, nullptr);
    // The weights multiply across the axes: 160 * 0.75 * 0.75 = 90 at (10, 10), 160 * 0.25 * 0.75
    // = 30 at (12, 10) and 160 * 0.25 * 0.25 = 10 at (9, 9). Columns 8 and 13 are already out of
    // the dot's reach and must stay black.
    const struct {
        int x, y;
        uint32_t red;
    } cases[] = {{9, 9, 10},   {10, 10, 90}, {11, 11, 90}, {10, 11, 90}, {12, 12, 10},
                 {12, 10, 30}, {9, 10, 30},  {8, 10, 0},   {13, 13, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(at(*l.picture, c.x, c.y), c.red << 16) << c.x << "," << c.y;
}

TEST(LoadPicture, KeepsTheAspectRatioOnTheLetterbox)
{
    // The bounds are inclusive. For 100x400 the height limits the scale to 240 / 400 = 0.6, so the
    // picture is 60 columns wide and starts at (320 - 60) / 2 = 130, ending at 189.
    const struct {
        int w, h;
        int first_col, last_col, first_row, last_row;
    } cases[] = {
        {100, 400, 130, 189, 0, 239},
        {1, 1, 40, 279, 0, 239},
        {640, 240, 0, 319, 60, 179},
        {32, 24, 0, 319, 0, 239},
        // 5 rows at 45.71 each make 228.57, rounded to 229: 5 letterbox rows above, 6 below.
        {7, 5, 0, 319, 5, 233},
        // Shown at its own size between an odd 81 columns of letterbox: 40 on the left, 41 on the right.
        {239, 240, 40, 278, 0, 239},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // A flat colour keeps its value under any weighting, so this test depends only on where
        // the picture's edges fall, not on the scaling arithmetic.
        ASSERT_TRUE(write_png(dir.at("a.png"), c.w, c.h, 3, flat_rgb(c.w, c.h, 0x336699)));
        Loaded l;
        load(dir.at("a.png"), l);
        ASSERT_NE(l.picture, nullptr);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                bool covered = x >= c.first_col && x <= c.last_col && y >= c.first_row && y <= c.last_row;
                ASSERT_EQ(at(*l.picture, x, y), covered ? 0x336699u : LETTERBOX_COLOUR) << x << "," << y;
            }
    }
}

TEST(LoadPicture, ScalesThatAreNotPowersOfTwoFollowTheStepByStepArithmetic)
{
    // The sizes cover both directions: 333x250 and 480x360 are reduced, the other three enlarged.
    // The fixed seeds make a failure repeatable.
    const struct {
        int w, h;
        uint32_t seed;
    } cases[] = {{333, 250, 21}, {480, 360, 22}, {123, 77, 23}, {97, 61, 24}, {7, 5, 26}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint8_t> rgb = noise_rgb(c.w, c.h, c.seed);
        ASSERT_TRUE(write_png(dir.at("odd.png"), c.w, c.h, 3, rgb));
        Loaded l;
        load(dir.at("odd.png"), l);
        ASSERT_NE(l.picture, nullptr);
        // The expected placement and pixels come from the reference in the fixtures, not from the
        // loader, so a change to the loader's rounding must be matched there or this test fails.
        const ReferenceFit fit(c.w, c.h);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                // The reference works in coordinates relative to the fitted picture's top left
                // corner. They are negative in the letterbox to the left and above, hence the
                // checks at both ends.
                const int cx = x - fit.ox, ry = y - fit.oy;
                const bool covered = cx >= 0 && cx < fit.dw && ry >= 0 && ry < fit.dh;
                const uint32_t expected = covered ? reference_pixel(rgb, c.w, c.h, fit, cx, ry) : LETTERBOX_COLOUR;
                ASSERT_EQ(at(*l.picture, x, y), expected) << x << "," << y;
            }
    }
}

TEST(LoadPicture, OtherFormatsAndChannelLayouts)
{
    TempDir dir;
    std::vector<uint8_t> rgb = noise_rgb(320, 240, 3);

    ASSERT_TRUE(write_bmp(dir.at("p.bmp"), 320, 240, rgb));
    Loaded bmp;
    load(dir.at("p.bmp"), bmp);
    ASSERT_NE(bmp.picture, nullptr);
    // Both samples lie away from the centre, so rows or columns read in reverse order would
    // compare different noise pixels.
    EXPECT_EQ(at(*bmp.picture, 17, 201), rgb_at(rgb, 320, 17, 201));
    EXPECT_EQ(at(*bmp.picture, 319, 0), rgb_at(rgb, 320, 319, 0));

    // Grey comes back as grey RGB.
    std::vector<uint8_t> grey(320 * 240);
    // 251 does not divide the row length of 320, so the pattern shifts from row to row and a wrong
    // row shows up as well as a wrong column.
    for (size_t i = 0; i < grey.size(); i++)
        grey[i] = static_cast<uint8_t>(i % 251);
    ASSERT_TRUE(write_png(dir.at("g.png"), 320, 240, 1, grey));
    Loaded g;
    load(dir.at("g.png"), g);
    ASSERT_NE(g.picture, nullptr);
    // Multiplying by 0x010101 copies the grey value into the three channels. Index 3 * 320 + 100 =
    // 1060 holds 1060 % 251 = 56, or 0x38, so 0x383838 is expected.
    EXPECT_EQ(at(*g.picture, 100, 3), 0x010101u * grey[3 * 320 + 100]);

    // Alpha is dropped, not composited: fully transparent pixels keep their stored colour.
    std::vector<uint8_t> rgba(320 * 240 * 4);
    for (size_t i = 0; i < 320 * 240; i++) {
        rgba[i * 4] = 0xC0;
        rgba[i * 4 + 1] = static_cast<uint8_t>(i);
        rgba[i * 4 + 2] = 0x11;
        rgba[i * 4 + 3] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 128);
    }
    ASSERT_TRUE(write_png(dir.at("alpha.png"), 320, 240, 4, rgba));
    Loaded a;
    load(dir.at("alpha.png"), a);
    ASSERT_NE(a.picture, nullptr);
    // Pixels 0 and 3 are fully transparent and the others half transparent; 76799 is the last
    // pixel. Blending with a background or scaling by alpha would alter the red of 0xC0.
    for (int i : {0, 1, 2, 3, 1000, 76799})
        EXPECT_EQ(a.picture->pixels[i], 0xC00011u | static_cast<uint32_t>(i & 0xFF) << 8) << i;

    // A JPEG of one colour decodes to nearly that colour.
    ASSERT_TRUE(write_jpg(dir.at("p.jpg"), 320, 240, flat_rgb(320, 240, 0x4080C0), 95));
    Loaded j;
    load(dir.at("p.jpg"), j);
    ASSERT_NE(j.picture, nullptr);
    uint32_t p = at(*j.picture, 160, 120);
    // JPEG is lossy, so each channel may be off by 2. The top byte is no colour and must be
    // exactly zero.
    EXPECT_NEAR(static_cast<int>(p >> 16), 0x40, 2);
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 0x80, 2);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xC0, 2);
    EXPECT_EQ(p >> 24, 0u);
}

TEST(LoadPicture, RawFramesAreTakenByExtensionAndLength)
{
    TempDir dir;
    std::string frame(307200, '\0');
    for (size_t i = 0; i < 76800; i++) {
        // The odd multiplier gives 76800 different 24-bit colours, so a misplaced pixel cannot go
        // unnoticed. The top byte is set to 0xFF here and absent from the expected pixels, which
        // proves that the loader clears it.
        uint32_t word = 0xFF000000u | static_cast<uint32_t>(i * 40503u & 0xFFFFFF);
        memcpy(&frame[i * 4], &word, 4);
    }
    // The extension counts in any mix of case. Surplus bytes after the first 307200 are ignored,
    // but a file even one byte short is refused, with its actual length in the message.
    const struct {
        const char* name;
        std::string bytes;
        bool usable;
        const char* log;  // after "cannot decode PATH: "
    } cases[] = {
        {"frame.RAW", frame, true, nullptr},
        {"frame.raw", frame + std::string(100, '\x7F'), true, nullptr},
        {"short.raw", frame.substr(0, 307199), false,
         "a raw frame of 307199 bytes, 307200 needed (320x240, 4 bytes a pixel)"},
        {"empty.Raw", "", false, "a raw frame of 0 bytes, 307200 needed (320x240, 4 bytes a pixel)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir.at(c.name), c.bytes);
        Loaded l;
        load(dir.at(c.name), l);
        EXPECT_EQ(l.log, c.log ? "gridlaunch-ui: cannot decode " + dir.at(c.name) + ": " + c.log + "\n" : "");
        ASSERT_EQ(l.picture != nullptr, c.usable);
        if (!l.picture)
            continue;
        for (size_t i = 0; i < 76800; i++)
            ASSERT_EQ(l.picture->pixels[i], static_cast<uint32_t>(i * 40503u & 0xFFFFFF)) << i;
    }
    // The same bytes under another name go to the decoder, which does not know them.
    write_bytes(dir.at("frame.bin"), frame);
    Loaded other;
    load(dir.at("frame.bin"), other);
    EXPECT_EQ(other.picture, nullptr);
    EXPECT_EQ(other.log, "gridlaunch-ui: cannot decode " + dir.at("frame.bin") + ": unknown image type\n");
}

TEST(LoadPicture, MissingFilesFailWithoutAMessage)
{
    TempDir dir;
    for (const char* name : {"none.png", "none.raw", "none", "dir.jpg"}) {
        // A directory exists but is no picture; it must be passed over as quietly as a name that
        // isn't there.
        if (std::string(name) == "dir.jpg")
            dir.mkdir(name);
        Loaded l;
        load(dir.at(name), l);
        EXPECT_EQ(l.picture, nullptr) << name;
        EXPECT_EQ(l.log, "") << name;
    }
}

TEST(LoadPicture, FifosUnderPictureNamesAreRefusedWithoutWaiting)
{
    TempDir dir;
    // One name takes the decoder's path and the other the raw frame's, so both ways of opening a
    // file are covered.
    for (const char* name : {"splash-dark.png", "screen.raw"}) {
        HeldFifo fifo(dir.at(name), std::string(1000, 'x'));
        ASSERT_TRUE(fifo.ready()) << name;
        Loaded l;
        // Opening or reading a FIFO can block until another process acts, which would hang the
        // caller, so the load has to return while the FIFO is still held.
        EXPECT_TRUE(returns_while_held(fifo, [&] { load(dir.at(name), l); })) << name;
        EXPECT_EQ(l.picture, nullptr) << name;
        EXPECT_EQ(l.log, "") << name;
    }
}

// A one-pixel GIF: a format the decoder is built without, whatever the file is called.
const std::string GIF_1X1("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                          "\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                          "\x02\x02\x44\x01\x00\x3b",
                          43);

TEST(LoadPicture, UnknownFormatsNameTheDecodersReason)
{
    TempDir dir;
    // The same bytes fail alike under a matching, a misleading and a missing extension: apart from
    // raw frames, content decides the format and not the name.
    for (const char* name : {"anim.gif", "gridlaunch.png", "noext"}) {
        write_bytes(dir.at(name), GIF_1X1);
        Loaded l;
        load(dir.at(name), l);
        EXPECT_EQ(l.picture, nullptr);
        EXPECT_EQ(l.log, "gridlaunch-ui: cannot decode " + dir.at(name) + ": unknown image type\n");
    }
}

TEST(LoadPicture, HostileHeadersFailCleanlyWithoutTakingMemory)
{
    const struct {
        const char* what;
        std::string bytes;
        // A null reason leaves the wording open: only the prefix and the single line are then
        // checked.
        const char* reason;
    } cases[] = {
        // 69 bytes: 1x1 pixels and an IDAT said to be almost 2 GiB long, read as far as it goes.
        {"huge IDAT", huge_idat_png(), "Read Error"},
        {"IDAT past 2 GiB", crafted_png(1, 1, 0xFFFFFFF0u, std::string(28, 'x')), nullptr},
        {"16384 x 16384", crafted_png(16384, 16384, 20, std::string(28, 'x')),
         "too large (16384x16384, 268435456 pixels; at most 67108864)"},
        {"9000 x 9000", crafted_png(9000, 9000, 20, std::string(28, 'x')),
         "too large (9000x9000, 81000000 pixels; at most 67108864)"},
        {"wider than the decoder's own limit", crafted_png(1u << 20, 1, 20, std::string(28, 'x')), "Invalid IHDR data"},
    };
    ASSERT_EQ(cases[0].bytes.size(), 69u);
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir.at("evil.png"), c.bytes);
        // Without the reset, the peak could still hold the figure of an earlier case or test.
        reset_decoder_peak();
        Loaded l;
        load(dir.at("evil.png"), l);
        EXPECT_EQ(l.picture, nullptr);
        std::string prefix = "gridlaunch-ui: cannot decode " + dir.at("evil.png") + ": ";
        EXPECT_EQ(l.log.substr(0, prefix.size()), prefix);
        if (c.reason) {
            EXPECT_EQ(l.log, prefix + c.reason + "\n");
        }
        EXPECT_EQ(std::count(l.log.begin(), l.log.end(), '\n'), 1);
        // The limit is 1 MiB, far below what the headers claim. The 9000x9000 image would take 81
        // MB even at one byte a pixel, so it has to be refused before its pixels are allocated.
        EXPECT_LT(decoder_peak_bytes(), size_t{1} << 20);
    }
}

TEST(LoadPicture, FailureReasonIsNotTakenFromAnEarlierFile)
{
    TempDir dir;
    // The order matters: the GIF fails first and leaves its reason behind, then the PNG fails for
    // another cause. Its message must not repeat the GIF's.
    write_bytes(dir.at("a.gif"), GIF_1X1);
    write_bytes(dir.at("b.png"), crafted_png(1, 1, 0xFFFFFFF0u, std::string(28, 'x')));
    Loaded first;
    load(dir.at("a.gif"), first);
    Loaded second;
    load(dir.at("b.png"), second);
    EXPECT_EQ(second.log.find("unknown image type"), std::string::npos) << second.log;
}

TEST(LoadPicture, TwentyFourMegapixelPhotoStillLoads)
{
    TempDir dir;
    const int w = 6000, h = 4000;
    // The cast comes first so that the product, 72,000,000 bytes, is computed in size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
        }
    ASSERT_TRUE(write_jpg(dir.at("photo.jpg"), w, h, rgb, 95));
    // clear() alone keeps the capacity; shrink_to_fit() asks for the 72 MB of source pixels to be
    // given back before the photo is decoded.
    rgb.clear();
    rgb.shrink_to_fit();
    reset_decoder_peak();
    Loaded l;
    load(dir.at("photo.jpg"), l);
    ASSERT_NE(l.picture, nullptr) << l.log;
    EXPECT_EQ(l.log, "");
    // 6000x4000 fits as 320x213 between 13 letterbox rows above and 14 below.
    EXPECT_EQ(at(*l.picture, 160, 12), LETTERBOX_COLOUR);
    // Rows 13 and 225 are the picture's first and last. Testing the rows on either side of both
    // edges pins the height to 213, and needs no exact colours from a lossy format.
    EXPECT_NE(at(*l.picture, 160, 13), LETTERBOX_COLOUR);
    EXPECT_NE(at(*l.picture, 160, 225), LETTERBOX_COLOUR);
    EXPECT_EQ(at(*l.picture, 160, 226), LETTERBOX_COLOUR);
    EXPECT_LT(decoder_peak_bytes(), DECODER_BUDGET_BYTES);
    // Stores the measured peak in the test report, so its distance from the budget can be followed
    // even while the test passes.
    RecordProperty("decoder_peak_bytes", std::to_string(decoder_peak_bytes()));
}

}  // namespace
