// Render mode on a storage tree made by the test: which snapshot files appear, in which order,
// and what they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hostile_jpeg.h"
#include "hostile_png.h"
#include "process.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

// Builds storage trees in temporary folders, runs the program on them and checks exit status, log
// lines and the bytes of the PPM snapshots. Most tests start from make_storage, whose three menu
// entries give menu_0 to menu_2 and start_0 to start_2, and go through render, which supplies the
// common arguments. pixel reads a snapshot and picture_pixel a source picture, both as 0xRRGGBB,
// so the two can be compared. Neither checks bounds, so a snapshot has to be whole before it is
// sampled.
constexpr size_t SNAPSHOT_BYTES = 15 + 230400;

// Red follows the column, green the row and blue their XOR, so a shifted or flipped picture shows
// up in the samples. Red wraps at column 256. Only the top-left pixel depends on the argument, and
// the half splash pictures are expected to use that pixel as their fill.
std::vector<uint8_t> gradient_rgb(uint8_t top_left_grey)
{
    std::vector<uint8_t> rgb(320 * 240 * 3);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            uint8_t* p = &rgb[static_cast<size_t>(y * 320 + x) * 3];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x ^ y);
        }
    rgb[0] = rgb[1] = rgb[2] = top_left_grey;
    return rgb;
}

void write_screen_png(const std::string& path, const std::vector<uint8_t>& rgb)
{
    // A fatal assertion in a helper returns from the helper only: the calling test is marked as
    // failed but runs on.
    ASSERT_TRUE(write_png(path, 320, 240, 3, rgb));
}

// Two OS folders besides the stock entry; "Alpha" sorts before "beta".
void make_storage(const TempDir& storage)
{
    storage.mkdir("gridlaunch");
    // beta has neither a name file nor a picture, so its menu screen is the one that shows the
    // template.
    storage.write("mods/beta/autorun.sh", "#!/bin/sh\n");
    storage.write("mods/alpha/autorun.sh", "#!/bin/sh\n");
    storage.write("mods/alpha/gridlaunch.txt", "Alpha\n");
    // One flat colour at full screen size, so a snapshot pixel that no bar or text covers must be
    // exactly 0x336699.
    write_screen_png(storage.at("mods/alpha/gridlaunch.png"), flat_rgb(320, 240, 0x336699));
}

uint32_t pixel(const std::string& ppm, int x, int y)
{
    // Skips the 15 header bytes, then three bytes per pixel in rows of 320.
    const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + 15 + (y * 320 + x) * 3);
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

uint32_t picture_pixel(const std::vector<uint8_t>& rgb, int x, int y)
{
    const uint8_t* p = &rgb[static_cast<size_t>(y * 320 + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

ProcessResult render(const TempDir& storage, const std::string& out, std::vector<std::string> extra = {})
{
    // make_storage creates nothing called no-stock-binary, so these runs name a stock program that
    // is not there.
    std::vector<std::string> args{"--render",     out,           "--autorun",
                                  storage.path(), "--stock-bin", storage.at("no-stock-binary")};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_gridlaunch(args);
}

TEST(RenderMode, WritesEveryScreenInSequence)
{
    TempDir storage;
    make_storage(storage);
    TempDir out;
    ProcessResult r = render(storage, out.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // Writing order: the menu and starting screen of each entry in turn, then the two closing
    // screens. The folder listing is compared with a sorted copy, while this order is kept for the
    // time check below.
    const std::vector<std::string> sequence{"menu_0.ppm", "start_0.ppm", "menu_1.ppm",  "start_1.ppm",
                                            "menu_2.ppm", "start_2.ppm", "confirm.ppm", "off.ppm"};
    std::vector<std::string> sorted = sequence;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(folder_names(out.path()), sorted) << "no splash pictures without splash files";

    long long previous = 0;
    for (const std::string& name : sequence) {
        SCOPED_TRACE(name);
        std::string bytes = read_file(out.at(name));
        ASSERT_EQ(bytes.size(), SNAPSHOT_BYTES);
        EXPECT_EQ(bytes.substr(0, 15), "P6\n320 240\n255\n");
        struct stat st {};
        ASSERT_EQ(stat(out.at(name).c_str(), &st), 0);
        // Seconds and nanoseconds are joined into one number. The comparison allows equal times,
        // because two files written within one tick of the file system's clock carry the same
        // stamp.
        long long written = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        EXPECT_GE(written, previous) << "written after the one before it";
        previous = written;
    }

    std::string menu = read_file(out.at("menu_1.ppm"));
    std::string start = read_file(out.at("start_1.ppm"));
    EXPECT_EQ(pixel(menu, 160, 120), 0x336699u) << "entry 1 is Alpha with its picture";
    EXPECT_EQ(pixel(menu, 160, 44), 0x8A8A94u) << "top bar line";
    EXPECT_EQ(pixel(start, 160, 10), 0x336699u) << "no top bar on the starting screen";
    EXPECT_EQ(pixel(start, 160, 194), 0x8A8A94u) << "bottom bar line";
    std::string confirm = read_file(out.at("confirm.ppm"));
    EXPECT_EQ(pixel(confirm, 24, 52), 0xD62828u) << "question frame";
    // Two pixels right and down from the frame sample, the frame has already given way to the box.
    EXPECT_EQ(pixel(confirm, 26, 54), 0x18181Cu) << "question box";
    EXPECT_EQ(pixel(read_file(out.at("off.ppm")), 0, 0), 0x000000u);
}

TEST(RenderMode, MenuPicturesShowTheTimeoutAsGiven)
{
    TempDir storage;
    make_storage(storage);
    TempDir ten;
    TempDir seven;
    ASSERT_EQ(render(storage, ten.path()).status, 0);
    // The first run passes no timeout at all, so the two runs differ in these options alone.
    ASSERT_EQ(render(storage, seven.path(), {"--timeout", "7", "--timeout-browse", "1"}).status, 0);
    std::string a = read_file(ten.at("menu_1.ppm"));
    std::string b = read_file(seven.at("menu_1.ppm"));
    ASSERT_EQ(a.size(), SNAPSHOT_BYTES);
    ASSERT_EQ(b.size(), SNAPSHOT_BYTES);
    // Byte offset of row 44, the top bar's line: 15 + 44 * 960 = 42255. Rows 0 to 43 may change
    // with the countdown; the line itself belongs to the part that must stay the same.
    size_t bar = 15 + 44 * 320 * 3;
    EXPECT_NE(a.substr(0, bar), b.substr(0, bar)) << "the countdown in the top bar differs";
    EXPECT_EQ(a.substr(bar), b.substr(bar)) << "nothing below the top bar does";
    EXPECT_EQ(read_file(ten.at("start_1.ppm")), read_file(seven.at("start_1.ppm")));
}

TEST(RenderMode, SplashPicturesOnlyForSplashFilesThatLoad)
{
    // No case sets both light and broken_light, since both would write splash-light.png and the
    // later write would replace the good picture.
    const struct {
        bool dark, light;
        bool broken_light;
    } cases[] = {{true, false, false}, {false, true, false}, {true, true, false}, {true, false, true}};
    std::vector<uint8_t> dark = gradient_rgb(0x10);   // dark: white scan line
    std::vector<uint8_t> light = gradient_rgb(0xF0);  // light: black scan line
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dark " << c.dark << " light " << c.light << " broken " << c.broken_light);
        TempDir storage;
        make_storage(storage);
        if (c.dark)
            write_screen_png(storage.at("gridlaunch/splash-dark.png"), dark);
        if (c.light)
            write_screen_png(storage.at("gridlaunch/splash-light.png"), light);
        if (c.broken_light)
            storage.write("gridlaunch/splash-light.png", "GIF89a not a png");
        TempDir out;
        ProcessResult r = render(storage, out.path());
        // A splash file that does not decode costs one log line and its two pictures, not the exit
        // status.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(count_lines_with(r.err, "cannot decode"), c.broken_light ? 1 : 0) << r.err;

        std::vector<std::string> names = folder_names(out.path());
        auto has = [&](const char* name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        // Two pictures, full and half, for each splash file that loads: 8 + 2 * (1 + 1) = 12 when
        // both do. The broken one adds nothing.
        EXPECT_EQ(names.size(), 8u + 2 * (c.dark + c.light));
        EXPECT_EQ(has("splash_dark.ppm"), c.dark);
        EXPECT_EQ(has("splash_dark_half.ppm"), c.dark);
        EXPECT_EQ(has("splash_light.ppm"), c.light);
        EXPECT_EQ(has("splash_light_half.ppm"), c.light);

        // The line's two rows at column 40, where the picture holds red 40, green 120 and 121,
        // blue 80 and 81: mixed 145 : 110 with white on the dark picture, with black on the light.
        for (auto [present, name, rgb, line] : {std::tuple{c.dark, "dark", &dark, std::pair{0x84B29Bu, 0x84B29Cu}},
                                                {c.light, "light", &light, std::pair{0x16442Du, 0x16442Eu}}}) {
            if (!present)
                continue;
            SCOPED_TRACE(name);
            std::string full = read_file(out.at(std::string("splash_") + name + ".ppm"));
            std::string half = read_file(out.at(std::string("splash_") + name + "_half.ppm"));
            ASSERT_EQ(full.size(), SNAPSHOT_BYTES);
            ASSERT_EQ(half.size(), SNAPSHOT_BYTES);
            for (auto [x, y] : {std::pair{0, 0}, {5, 7}, {319, 239}, {200, 150}})
                EXPECT_EQ(pixel(full, x, y), picture_pixel(*rgb, x, y)) << x << "," << y;
            // The half picture has three zones: the source picture down to row 119, the line on
            // rows 120 and 121, and from row 122 a fill in the colour of the picture's top-left
            // pixel.
            EXPECT_EQ(pixel(half, 40, 119), picture_pixel(*rgb, 40, 119));
            // Red on the dark picture is (40 * 145 + 255 * 110) / 255 = 132.7, cut to 132 (0x84);
            // on the light one it is 40 * 145 / 255 = 22.7, cut to 22 (0x16). Rounding to nearest
            // instead of cutting would fail here.
            EXPECT_EQ(pixel(half, 40, 120), line.first);
            EXPECT_EQ(pixel(half, 40, 121), line.second);
            EXPECT_EQ(pixel(half, 40, 122), picture_pixel(*rgb, 0, 0));
            EXPECT_EQ(pixel(half, 319, 239), picture_pixel(*rgb, 0, 0));
        }
    }
}

TEST(RenderMode, APictureThatLiesAboutItsSizeShowsTheTemplate)
{
    TempDir storage;
    make_storage(storage);
    storage.write("mods/beta/gridlaunch.png", huge_idat_png());
    TempDir out;
    ProcessResult r = render(storage, out.path());
    EXPECT_EQ(r.status, 0);
    std::string picture = storage.at("mods/beta/gridlaunch.png");
    // Two lines are expected for the one bad picture: the decoder's reason, and the notice that
    // the entry has no usable image. The run still ends with status 0.
    EXPECT_EQ(count_lines_with(r.err, "cannot decode " + picture + ": Read Error"), 1) << r.err;
    EXPECT_EQ(count_lines_with(r.err, "image not usable: " + picture), 1) << r.err;
    std::string menu = read_file(out.at("menu_2.ppm"));
    ASSERT_EQ(menu.size(), SNAPSHOT_BYTES);
    EXPECT_EQ(pixel(menu, 0, 100), 0x000000u) << "template background";
    // The neighbouring entry keeps its own picture.
    EXPECT_EQ(pixel(read_file(out.at("menu_1.ppm")), 0, 100), 0x336699u);
}

// The pictures that cost seconds and hundreds of megabytes before their headers were judged, at
// the program's real limits: each refused with its reason, or (the BMP) shown from a few rows.
TEST(RenderMode, CostlyPicturesAreRefusedWithTheirReasons)
{
    TempDir storage;
    // make_storage is not used here, so after the stock entry the menu holds just a1 to a6, as
    // entries 1 to 6.
    storage.mkdir("gridlaunch");
    std::string idat;
    // A 20-byte IDAT chunk of filler. The pictures that use it must be refused for the size their
    // header declares, not for this data.
    put_be32(idat, 20);
    idat += "IDAT" + std::string(28, 'x');
    std::string private_chunk = png_head(1, 1);
    // The largest length a PNG chunk may have, on a chunk type that decoders skip. The file is
    // later stretched to 4 GiB, so there really are bytes to skip.
    put_be32(private_chunk, 0x7FFFFFFFu);
    private_chunk += "prVt";
    // 8192x8192 at 1 bit, bottom up, palette entry 0 (0x102030) everywhere: 8 MB of zeros.
    std::string bmp = "BM";
    // Little-endian header fields: file size, reserved, pixel offset, info header size, width,
    // height. The offset is 14 + 40 + 8 = 62, the two headers plus a palette of two entries.
    for (uint32_t v : {0u, 0u, 62u, 40u, 8192u, 8192u})
        for (int i = 0; i < 4; i++)
            bmp.push_back(static_cast<char>(v >> (8 * i)));
    // The lengths are passed explicitly because the literals contain zero bytes, which would
    // otherwise end the strings early. Palette entries are stored blue, green, red, so 30 20 10 is
    // the colour 0x102030.
    bmp += std::string("\x01\x00\x01\x00", 4) + std::string(24, '\0') +
           std::string("\x30\x20\x10\x00\xFF\xFF\xFF\x00", 8);
    // The sizes in the reasons follow from the headers: 8192 * 8192 pixels of four 16-bit channels
    // are 8 bytes each, 536870912 bytes or 536 MB. The interlaced picture at 3 bytes a pixel would
    // be 201 MB and is counted at twice that.
    const struct {
        const char* folder;
        const char* name;
        std::string bytes;
        // For the BMP this is 62 bytes of header plus 8192 rows of 8192 / 8 = 1024 bytes. The 4
        // GiB value is shifted as off_t because it does not fit an int.
        off_t size;          // a hole up to this size, or 0
        const char* reason;  // nullptr: shown
    } cases[] = {
        {"a1", "gridlaunch.jpg", crafted_progressive_jpeg(8192, 8192, 3, 1, 0), 0,
         "too large for a JPEG of several scans (384 MiB of coefficients, at most 72)"},
        {"a2", "gridlaunch.jpg", crafted_progressive_jpeg(4096, 4096, 1, 5000, 1), 0,
         "scans too costly (more than 12 million blocks to decode)"},
        {"a3", "gridlaunch.png", png_head(8192, 8192, 16, 6) + idat, 0,
         "too large (536 MB of pixel data, at most 100)"},
        {"a4", "gridlaunch.png", png_head(8192, 8192, 8, 2, true) + idat, 0,
         "too large (402 MB of pixel data over its passes, at most 100)"},
        {"a5", "gridlaunch.png", private_chunk, off_t{4} << 30, "stopped reading after 64 MiB"},
        {"a6", "gridlaunch.bmp", bmp, off_t{62} + 1024 * 8192, nullptr},
    };
    for (const auto& c : cases) {
        std::string folder = std::string("mods/") + c.folder;
        storage.write(folder + "/autorun.sh", "#!/bin/sh\n");
        std::string path = storage.at(folder + "/" + c.name);
        write_bytes(path, c.bytes);
        if (c.size) {
            // truncate needs the file to exist, so it comes after the write. The added part reads
            // as zeros without being written out, which keeps even the 4 GiB file cheap.
            ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        }
    }
    TempDir out;
    ProcessResult r = render(storage, out.path());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string path = storage.at(std::string("mods/") + c.folder + "/" + c.name);
        // The picture that is shown must leave neither of the two log lines.
        if (!c.reason) {
            EXPECT_EQ(count_lines_with(r.err, "cannot decode " + path), 0) << r.err;
            EXPECT_EQ(count_lines_with(r.err, "image not usable: " + path), 0) << r.err;
            continue;
        }
        EXPECT_EQ(count_lines_with(r.err, "cannot decode " + path + ": " + c.reason), 1) << r.err;
        EXPECT_EQ(count_lines_with(r.err, "image not usable: " + path), 1) << r.err;
    }
    // The square BMP fills columns 40-279.
    std::string menu = read_file(out.at("menu_6.ppm"));
    ASSERT_EQ(menu.size(), SNAPSHOT_BYTES);
    // Column 39 is the last one left of the picture: (320 - 240) / 2 = 40.
    EXPECT_EQ(pixel(menu, 39, 100), 0x0A0A0Cu);
    EXPECT_EQ(pixel(menu, 40, 100), 0x102030u);
}

// The order in which a run over make_storage's tree writes its snapshots. Later tests use it for
// the expected order of log lines and pick entries by index, so it must change together with that
// tree.
const std::vector<std::string> SEQUENCE{"menu_0.ppm", "start_0.ppm", "menu_1.ppm",  "start_1.ppm",
                                        "menu_2.ppm", "start_2.ppm", "confirm.ppm", "off.ppm"};

// Render mode into a folder that is not there: one line, status 1, and nothing else is tried
// (no catalogue, no firmware cache written).
TEST(RenderMode, AnOutputFolderThatIsNotThereIsOneLine)
{
    TempDir storage;
    make_storage(storage);
    storage.write("plain-file", "not a folder\n");
    const struct {
        const char* name;
        std::string out;
        const char* error;
    } cases[] = {
        {"missing folder", storage.at("missing/out"), "No such file or directory"},
        {"a regular file in place of the folder", storage.at("plain-file"), "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = render(storage, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The whole error output is compared, so one extra line from any later stage would fail
        // the test.
        EXPECT_EQ(r.err, "gridlaunch-ui: --render " + c.out + ": " + c.error + ", nothing rendered\n");
    }
    // The missing parent folder must not be created on the way to the error.
    EXPECT_FALSE(file_exists(storage.at("missing")));
    EXPECT_FALSE(file_exists(storage.at("gridlaunch/detected-firmware.txt")));
    EXPECT_EQ(read_file(storage.at("plain-file")), "not a folder\n");
}

// Render mode in a folder where nothing can be written: one line per snapshot, in sequence,
// nothing on standard output, status 1. Root writes anywhere, so only another user sees it.
TEST(RenderMode, EverySnapshotThatCannotBeWrittenIsLoggedAndTheModeEndsWithOne)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    TempDir storage;
    make_storage(storage);
    storage.mkdir("read-only");
    // Mode 0555 still lets the folder be entered and listed, but no file can be created in it.
    chmod(storage.at("read-only").c_str(), 0555);
    const std::string out = storage.at("read-only");
    ProcessResult r = render(storage, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines;
    for (const std::string& name : SEQUENCE)
        lines.push_back("gridlaunch-ui: cannot write " + out + "/" + name + ": Permission denied\n");
    EXPECT_TRUE(logged_in_order(r.err, lines)) << r.err;
    // The ordered check looks for the eight expected lines; the count shows that there are no
    // others.
    EXPECT_EQ(count_lines_with(r.err, "cannot write"), 8) << r.err;
}

// A folder whose snapshot paths do not fit the program's 1024-byte path buffer (1018 bytes and
// "/menu_0.ppm"): no picture is written under a cut name, each one is a failure.
TEST(RenderMode, SnapshotPathsTooLongForTheirBufferFail)
{
    TempDir storage;
    make_storage(storage);
    TempDir out;
    std::string deep = out.path();
    while (deep.size() < 1018) {
        // Components stay at 200 bytes or less, within the usual 255-byte limit for one name, and
        // the last is cut to fit. From a 20-byte path, four rounds of 201 reach 824, then a slash
        // and 193 letters make 1018.
        const size_t component = std::min<size_t>(200, 1018 - deep.size() - 1);
        deep.push_back('/');
        deep.append(component, 'd');
    }
    ASSERT_EQ(deep.size(), 1018u);
    ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
    ProcessResult r = render(storage, deep);
    EXPECT_EQ(r.status, 1);
    // Even the shortest name is too long: 1018 + 8 for "/off.ppm" is 1026. Only the first 200
    // bytes of the path are compared, so the test does not depend on how the log line ends.
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: cannot write " + deep.substr(0, 200)), 8) << r.err;
    std::string found;
    for (std::string dir = out.path(); dir.size() <= deep.size();) {
        // Every level of the path is searched, since a cut path could end in a folder higher up.
        // The path's own components begin with 'd' and no snapshot name does, so anything else is
        // a stray file.
        for (const std::string& name : folder_names(dir))
            if (name[0] != 'd')
                found += dir + "/" + name + "\n";
        // Without this exit the loop would never end: at full depth no further slash is found, and
        // substr would give the same path again.
        if (dir.size() == deep.size())
            break;
        // Goes one component deeper. For the last one find returns npos, and substr then takes the
        // whole path.
        dir = deep.substr(0, deep.find('/', dir.size() + 1));
    }
    EXPECT_EQ(found, "") << "written under a cut name";
}

// One snapshot whose file is the full device: that one fails and is removed, every other
// screen is still written whole.
TEST(RenderMode, OneFailedSnapshotLeavesTheOthersWritten)
{
    TempDir storage;
    make_storage(storage);
    TempDir out;
    // Opening /dev/full succeeds and each write to it fails for lack of space, so this failure
    // comes at the write and affects root as well.
    ASSERT_EQ(symlink("/dev/full", out.at("menu_1.ppm").c_str()), 0);
    ProcessResult r = render(storage, out.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count_lines_with(r.err, "cannot write"), 1) << r.err;
    EXPECT_EQ(count_lines_with(r.err,
                               "gridlaunch-ui: cannot write " + out.at("menu_1.ppm") + ": No space left on device"),
              1)
        << r.err;
    std::vector<std::string> rest = SEQUENCE;
    // Index 2 is menu_1.ppm, the linked one. The listing below must lack it, so the link itself
    // has to be gone too.
    rest.erase(rest.begin() + 2);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(folder_names(out.path()), rest);
    for (const std::string& name : rest)
        EXPECT_EQ(read_file(out.at(name)).size(), SNAPSHOT_BYTES) << name;
    EXPECT_EQ(pixel(read_file(out.at("menu_2.ppm")), 0, 100), 0x000000u) << "template background";
}

// A file system that fills up part-way: the pictures that fit are whole, the others are absent
// and logged. The small tmpfs is mounted in a mount namespace of the program's own.
TEST(RenderMode, FullFileSystemLeavesNoShortPicture)
{
    TempDir storage;
    make_storage(storage);
    TempDir out;
    // 700 KiB holds three pictures of 57 pages each, not four.
    const std::string script = "mount -t tmpfs -o size=700k gridlaunch-test \"$1\" || exit 99\n"
                               "\"$2\" --render \"$1\" --autorun \"$3\" --stock-bin \"$3/no-stock-binary\"\n"
                               "echo \"status $?\"\n"
                               "cd \"$1\" && for f in *; do echo \"$f $(wc -c < \"$f\")\"; done\n";
    std::vector<std::string> args{"/usr/bin/unshare"};
    // An ordinary user may mount only inside a user namespace where they are mapped to root.
    if (geteuid() != 0)
        args.push_back("--map-root-user");
    // The "sh" after the script becomes $0, which makes the output folder $1, the program $2 and
    // the storage $3.
    args.insert(args.end(),
                {"--mount", "/bin/sh", "-c", script, "sh", out.path(), gridlaunch_binary(), storage.path()});
    ChildProcess child(args);
    ProcessResult r = child.finish(20);
    // This is the script's status, not the program's, which the script prints as text. A refused
    // mount ends the script with 99 and skips the test.
    if (r.status != 0)
        GTEST_SKIP() << "no mount namespace with a tmpfs here: " << r.err;
    // The sizes are listed by the script because the mount disappears with its namespace. The
    // shell expands * in sorted order, so menu_1 stands before start_0 although it was written
    // after it.
    EXPECT_EQ(r.out, "status 1\n"
                     "menu_0.ppm 230415\n"
                     "menu_1.ppm 230415\n"
                     "start_0.ppm 230415\n");
    std::vector<std::string> lines;
    // Three pictures take 171 of the 175 pages of 4 KiB, so none of these five fits in the 4 that
    // remain, even after the short file before it has been removed.
    for (const char* name : {"start_1.ppm", "menu_2.ppm", "start_2.ppm", "confirm.ppm", "off.ppm"})
        lines.push_back("gridlaunch-ui: cannot write " + out.path() + "/" + name + ": No space left on device\n");
    EXPECT_TRUE(logged_in_order(r.err, lines)) << r.err;
    EXPECT_EQ(count_lines_with(r.err, "cannot write"), 5) << r.err;
}

}  // namespace
