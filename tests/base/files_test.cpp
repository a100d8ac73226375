#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "base/files.h"
#include "device_watch.h"
#include "fifo.h"
#include "proc_fd.h"
#include "tmpdir.h"

namespace {

struct FirstLineCase {
    const char* contents;
    const char* expected;
};

TEST(ReadFirstLine, CutsTrimsAndDropsByteOrderMark)
{
    const FirstLineCase cases[] = {
        {"Alpha OS\nsecond line\n", "Alpha OS"},
        {"  spaced \t\r\nnext", "spaced"},
        {"\xEF\xBB\xBFwith mark\n", "with mark"},
        {"\xEF\xBB\xBF  mark then blanks  \n", "mark then blanks"},
        // A mark and nothing else is an empty line, so the caller's fall-back applies.
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\n", ""},
        {"\xEF\xBB\xBF \t\r\nlater text\n", ""},
        // Only a mark at the very start is removed.
        {" \xEF\xBB\xBFx\n", "\xEF\xBB\xBFx"},
        {"\xEF\xBB\n", "\xEF\xBB"},
        {"\n\nlater text\n", ""},
        {"dos line\r\n", "dos line"},
        {"caf\xC3\xA9 UTF-8\n", "caf\xC3\xA9 UTF-8"},
        {"", ""},
    };
    TempDir dir;
    for (const FirstLineCase& c : cases) {
        std::string path = dir.write("t.txt", c.contents);
        char buffer[160] = "junk";
        read_first_line(path.c_str(), buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.expected) << "contents: " << c.contents;
    }
}

TEST(ReadFirstLine, HoldsAtMostSizeMinusOneBytesAndEmptiesOnMissingFile)
{
    TempDir dir;
    std::string path = dir.write("long.txt", std::string(300, 'x') + "\n");
    char buffer[160];
    read_first_line(path.c_str(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string(159, 'x'));

    char missing[16] = "junk";
    read_first_line(dir.at("none.txt").c_str(), missing, sizeof missing);
    EXPECT_STREQ(missing, "");
}

// A title file is the user's: one that is a FIFO or a device is no title, and reading it must
// not wait for a writer at boot.
TEST(ReadFirstLine, OnlyRegularFilesAreRead)
{
    TempDir dir;
    HeldFifo fifo(dir.at("fifo.txt"), "Title from a FIFO\n");
    ASSERT_TRUE(fifo.ready());
    char buffer[160] = "junk";
    EXPECT_TRUE(returns_while_held(fifo, [&] { read_first_line(dir.at("fifo.txt").c_str(), buffer, sizeof buffer); }));
    EXPECT_STREQ(buffer, "");

    dir.write("real.txt", "Linked title\n");
    const struct {
        const char* name;
        const char* target;
        const char* expected;
    } links[] = {
        {"to-file.txt", "real.txt", "Linked title"},
        {"to-null.txt", "/dev/null", ""},
        {"to-zero.txt", "/dev/zero", ""},
        {"to-folder.txt", ".", ""},
        {"loop.txt", "loop.txt", ""},
    };
    for (const auto& l : links) {
        ASSERT_EQ(symlink(l.target, dir.at(l.name).c_str()), 0);
        char line[160] = "junk";
        read_first_line(dir.at(l.name).c_str(), line, sizeof line);
        EXPECT_STREQ(line, l.expected) << l.name;
    }
}

TEST(OpenRegularFile, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    TempDir dir;
    dir.write("file", "x");
    ASSERT_EQ(mkfifo(dir.at("fifo-without-writer").c_str(), 0644), 0);
    int fd = open_regular_file(dir.at("file").c_str());
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    const int held = descriptor_count(getpid());
    for (const std::string& path : {dir.at("fifo-without-writer"), dir.path(), std::string("/dev/null"), dir.at("none")}) {
        EXPECT_EQ(open_regular_file(path.c_str()), -1) << path;
        EXPECT_EQ(descriptor_count(getpid()), held) << "a refused " << path << " was left open";
    }
}

// A path that does not fit is no path at all: never a cut one that names another file.
TEST(FormatPath, FitsOrFailsEmpty)
{
    struct Case {
        size_t size;
        const char* folder;
        const char* name;
        int result;
        const char* path;
    } cases[] = {
        {12, "/mnt/sd", "os", 0, "/mnt/sd/os"},
        {11, "/mnt/sd", "os", 0, "/mnt/sd/os"},     // exactly fits with its NUL
        {10, "/mnt/sd", "os", -1, ""},              // one byte short: "/mnt/sd/o" would name a sibling
        {9, "/mnt/sd", "os", -1, ""},
        {1, "", "", -1, ""},
        {2, "", "", 0, "/"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        errno = 0;
        EXPECT_EQ(format_path(buffer, c.size, "%s/%s", c.folder, c.name), c.result) << c.size;
        EXPECT_STREQ(buffer, c.path) << c.size;
        EXPECT_EQ(errno, c.result == 0 ? 0 : ENAMETOOLONG) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer, size " << c.size;
    }
}

TEST(IsRegularFile, FollowsLinksToRegularFilesOnly)
{
    TempDir dir;
    dir.write("file", "12345");
    ASSERT_EQ(symlink("file", dir.at("link").c_str()), 0);
    ASSERT_EQ(symlink("none", dir.at("dangling").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dir.at("device").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0644), 0);
    struct stat st {};
    EXPECT_TRUE(is_regular_file(dir.at("link").c_str(), &st));
    EXPECT_EQ(st.st_size, 5);
    EXPECT_TRUE(is_regular_file(dir.at("file").c_str()));
    for (const char* name : {"dangling", "device", "fifo", "none", "."})
        EXPECT_FALSE(is_regular_file(dir.at(name).c_str())) << name;
}

// Opening a device has effects of its own (a watchdog starts counting, a terminal hangs up):
// a storage name that is a device, or a link to one, is refused without being opened.
TEST(OpenRegularFile, NeverOpensADevice)
{
    WatchedDevice device;
    ASSERT_TRUE(device.ready());
    TempDir dir;
    ASSERT_EQ(symlink(device.path().c_str(), dir.at("gridlaunch.txt").c_str()), 0);
    ASSERT_EQ(symlink("gridlaunch.txt", dir.at("second-link").c_str()), 0);
    for (const std::string& path : {device.path(), dir.at("gridlaunch.txt"), dir.at("second-link")}) {
        errno = 0;
        EXPECT_EQ(open_regular_file(path.c_str()), -1) << path;
        EXPECT_EQ(errno, EINVAL) << path;
        EXPECT_EQ(open_regular_stream(path.c_str()), nullptr) << path;
        char title[160] = "junk";
        read_first_line(path.c_str(), title, sizeof title);
        EXPECT_STREQ(title, "") << path;
    }
    EXPECT_EQ(device.opens(), 0);
}

TEST(ReadBoundedPiece, StopsAtTheLimitAndSaysSo)
{
    TempDir dir;
    struct Case {
        std::string contents;
        long limit;
        std::vector<std::string> pieces;
        bool cut;
    } cases[] = {
        {"ab\ncd\n", 6, {"ab\n", "cd\n"}, false},
        {"ab\ncd\n", 7, {"ab\n", "cd\n"}, false},
        {"ab\ncd\nx", 6, {"ab\n", "cd\n"}, true},
        {"ab\ncdef\n", 5, {"ab\n"}, true},  // "cd" is a line cut short
        {"ab\ncd", 5, {"ab\n", "cd"}, false},  // the last line, whole
        {"abcdefgh", 100, {"abc", "def", "gh"}, false},  // pieces of size - 1 bytes, as fgets
        // NUL bytes count as bytes: a file of them does not read on without end.
        {std::string(10, '\0'), 4, {""}, true},
        {"abc\nd", 3, {"abc"}, true},  // whole but for its line feed
    };
    for (const Case& c : cases) {
        std::string path = dir.write("text", c.contents);
        FILE* f = fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        BoundedReader reader{f, c.limit, false};
        char piece[4];
        std::vector<std::string> got;
        while (read_bounded_piece(reader, piece, sizeof piece))
            got.emplace_back(piece);
        fclose(f);
        EXPECT_EQ(got, c.pieces) << c.contents;
        EXPECT_EQ(reader.cut, c.cut) << c.contents;
    }
}

TEST(ReadSmallFile, ReadsOnceAndTerminates)
{
    TempDir dir;
    std::string path = dir.write("rate", "22579200\n");
    char buffer[64] = "junk";
    read_small_file(path.c_str(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "22579200\n");

    char small[5];
    read_small_file(path.c_str(), small, sizeof small);
    EXPECT_STREQ(small, "2257");

    char missing[8] = "junk";
    read_small_file(dir.at("nothing").c_str(), missing, sizeof missing);
    EXPECT_STREQ(missing, "");
}

}  // namespace
