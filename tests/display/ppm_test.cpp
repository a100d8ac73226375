/*
 * Checks write_ppm_snapshot by filling the shared canvas, writing it to a path in a temporary
 * directory and comparing the bytes read back. The function takes only a path, so the canvas must
 * be filled before each call. Failures are judged by the return value, errno, the text on stderr
 * and what remains at the path.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "display/ppm.h"
#include "render/canvas.h"
#include "render_fixtures.h"
#include "tmpdir.h"

using namespace std::string_literals;

namespace {

// 3 + 8 + 4 = 15 bytes, so pixel i starts at byte 15 + 3 * i.
const std::string HEADER = "P6\n320 240\n255\n";

TEST(PpmSnapshot, OneColourCanvas)
{
    TempDir dir;
    // The top byte is not part of the picture: both canvases give the same file.
    for (uint32_t colour : {0x00FF8000u, 0xABFF8000u}) {
        canvas.fill(colour);
        ASSERT_EQ(write_ppm_snapshot(dir.at("one.ppm").c_str()), 0);
        std::string bytes = read_file(dir.at("one.ppm"));
        ASSERT_EQ(bytes.size(), 15u + 3 * 76800);
        EXPECT_EQ(bytes.substr(0, 15), HEADER);
        std::string pixels;
        // The s suffix keeps the zero blue byte, which a plain C string would lose as its
        // terminator.
        for (int i = 0; i < 76800; i++)
            pixels += "\xFF\x80\x00"s;
        EXPECT_TRUE(bytes.substr(15) == pixels) << std::hex << colour;
    }
}

TEST(PpmSnapshot, PixelsInCanvasOrderRedGreenBlue)
{
    TempDir dir;
    // Pixel 1 is 0x010203 and pixel 256 wraps to 0x020300, so swapped channels or shifted pixels
    // show up.
    for (int i = 0; i < CANVAS_PIXELS; i++)
        canvas[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 0x010203u & 0xFFFFFF;
    std::string path = dir.at("order.ppm");
    ASSERT_EQ(write_ppm_snapshot(path.c_str()), 0);
    std::string bytes = read_file(path);
    // Must stop the test on a short file, since the loop below reads through raw pointers.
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
    // Longer than a snapshot, so overwriting without truncating would leave the size at 500000.
    std::string path = dir.write("old.ppm", std::string(500000, 'x'));
    canvas.fill(0);
    ASSERT_EQ(write_ppm_snapshot(path.c_str()), 0);
    EXPECT_EQ(read_file(path).size(), 230415u);
}

struct FailureCase {
    const char* name;
    std::string path;
    int error;
    const char* error_text;
};

// A snapshot that cannot be written completely says so once, names the file, and leaves
// nothing behind under its name.
TEST(PpmSnapshot, FailedWriteLogsOneLineAndLeavesNoFile)
{
    TempDir dir;
    dir.write("plain-file", "x");
    // Opening /dev/full works but writing to it gives ENOSPC, which exercises a failure after the
    // open.
    ASSERT_EQ(symlink("/dev/full", dir.at("full.ppm").c_str()), 0);
    std::vector<FailureCase> cases = {
        {"missing folder", dir.at("no/such/dir/x.ppm"), ENOENT, "No such file or directory"},
        {"a file in place of the folder", dir.at("plain-file/x.ppm"), ENOTDIR, "Not a directory"},
        {"a full device", dir.at("full.ppm"), ENOSPC, "No space left on device"},
    };
    // Root bypasses permission bits, so the write would succeed there.
    if (geteuid() != 0) {
        dir.mkdir("read-only");
        chmod(dir.at("read-only").c_str(), 0555);
        cases.push_back({"read-only folder", dir.at("read-only/x.ppm"), EACCES, "Permission denied"});
    }
    canvas.fill(0x123456);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FdCapture log(2);
        // Clears the previous case's error so that it cannot satisfy the check below.
        errno = 0;
        EXPECT_EQ(write_ppm_snapshot(c.path.c_str()), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(log.text(), "gridlaunch-ui: cannot write " + c.path + ": " + c.error_text + "\n");
        struct stat st;
        // lstat sees the symlink itself, so the full-device case passes only once the link is
        // gone; stat would follow it to /dev/full.
        EXPECT_NE(lstat(c.path.c_str(), &st), 0) << "something is left under the snapshot's name";
    }
}

}  // namespace
