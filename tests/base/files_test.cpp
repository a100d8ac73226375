#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/files.h"
#include "capture.h"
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
        read_first_line(path.c_str(), buffer, sizeof buffer, nullptr);
        EXPECT_STREQ(buffer, c.expected) << "contents: " << c.contents;
    }
}

TEST(ReadFirstLine, HoldsAtMostSizeMinusOneBytesAndEmptiesOnMissingFile)
{
    TempDir dir;
    std::string path = dir.write("long.txt", std::string(300, 'x') + "\n");
    char buffer[160];
    read_first_line(path.c_str(), buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer), std::string(159, 'x'));

    char missing[16] = "junk";
    read_first_line(dir.at("none.txt").c_str(), missing, sizeof missing, nullptr);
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
    EXPECT_TRUE(
        returns_while_held(fifo, [&] { read_first_line(dir.at("fifo.txt").c_str(), buffer, sizeof buffer, nullptr); }));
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
        read_first_line(dir.at(l.name).c_str(), line, sizeof line, nullptr);
        EXPECT_STREQ(line, l.expected) << l.name;
    }
}

TEST(OpenRegularFile, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    TempDir dir;
    dir.write("file", "x");
    ASSERT_EQ(mkfifo(dir.at("fifo-without-writer").c_str(), 0644), 0);
    int fd = open_regular_file(dir.at("file").c_str(), nullptr);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    const int held = descriptor_count(getpid());
    for (const std::string& path :
         {dir.at("fifo-without-writer"), dir.path(), std::string("/dev/null"), dir.at("none")}) {
        EXPECT_EQ(open_regular_file(path.c_str(), nullptr), -1) << path;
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
        {11, "/mnt/sd", "os", 0, "/mnt/sd/os"},  // exactly fits with its NUL
        {10, "/mnt/sd", "os", -1, ""},           // one byte short: "/mnt/sd/o" would name a sibling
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
        EXPECT_EQ(open_regular_file(path.c_str(), nullptr), -1) << path;
        EXPECT_EQ(errno, EINVAL) << path;
        EXPECT_EQ(open_regular_stream(path.c_str(), nullptr), nullptr) << path;
        char title[160] = "junk";
        read_first_line(path.c_str(), title, sizeof title, nullptr);
        EXPECT_STREQ(title, "") << path;
    }
    EXPECT_EQ(device.opens(), 0);
}

// A racer that swaps a regular file's name with a link to a device between the type check and
// the open must never get the device opened: the check and the open are of one file.
TEST(OpenRegularFile, NeverOpensADeviceSwappedInByARacer)
{
    WatchedDevice device;
    ASSERT_TRUE(device.ready());
    TempDir dir;
    dir.write("gridlaunch.txt", "Title\n");
    ASSERT_EQ(symlink(device.path().c_str(), dir.at("swap").c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        while (!stop.load())
            (void)syscall(SYS_renameat2, AT_FDCWD, dir.at("gridlaunch.txt").c_str(), AT_FDCWD, dir.at("swap").c_str(),
                          RENAME_EXCHANGE);
    });
    int opened = 0;
    int refused = 0;
    for (int i = 0; i < 20000 && (opened < 100 || refused < 100); i++) {
        int fd = open_regular_file(dir.at("gridlaunch.txt").c_str(), nullptr);
        if (fd >= 0) {
            opened++;
            close(fd);
        } else {
            refused++;
        }
    }
    stop.store(true);
    racer.join();
    // Both sides of the swap were met, and the device was never opened.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(device.opens(), 0);
}

// Links on the storage may lead to other files of the storage, never out of it: a link to a
// root-only file would show its first line as a title.
TEST(OpenRegularFile, RefusesALinkThatLeavesTheStorage)
{
    TempDir dir;
    dir.write("outside/secret", "canary\n");
    // A sibling whose name only starts with the root's name is outside too.
    dir.write("storage2/secret", "canary\n");
    dir.write("storage/gridlaunch/title.txt", "Inside\n");
    dir.mkdir("storage/mods/os");
    ASSERT_EQ(symlink("../../gridlaunch/title.txt", dir.at("storage/mods/os/gridlaunch.txt").c_str()), 0);
    ASSERT_EQ(symlink(dir.at("outside/secret").c_str(), dir.at("storage/mods/os/absolute.txt").c_str()), 0);
    ASSERT_EQ(symlink("../../../outside/secret", dir.at("storage/mods/os/relative.txt").c_str()), 0);
    ASSERT_EQ(symlink("../../../storage2/secret", dir.at("storage/mods/os/sibling.txt").c_str()), 0);
    ASSERT_EQ(symlink(dir.at("outside").c_str(), dir.at("storage/mods/linked-folder").c_str()), 0);
    // The root itself may be reached through a link.
    ASSERT_EQ(symlink(dir.at("storage").c_str(), dir.at("storage-link").c_str()), 0);
    const std::string root = dir.at("storage-link");

    char title[160];
    read_first_line((root + "/mods/os/gridlaunch.txt").c_str(), title, sizeof title, root.c_str());
    EXPECT_STREQ(title, "Inside");
    for (const char* name :
         {"/mods/os/absolute.txt", "/mods/os/relative.txt", "/mods/os/sibling.txt", "/mods/linked-folder/secret"}) {
        const std::string path = root + name;
        FdCapture log(2);
        strcpy(title, "junk");
        read_first_line(path.c_str(), title, sizeof title, root.c_str());
        EXPECT_STREQ(title, "") << name;
        EXPECT_EQ(log.text(), "gridlaunch-ui: " + path + ": a link to a file outside the storage, not read\n");
    }
    // Files that are not on the storage are not held to it.
    read_first_line(dir.at("outside/secret").c_str(), title, sizeof title, root.c_str());
    EXPECT_STREQ(title, "canary");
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
        {"ab\ncdef\n", 5, {"ab\n"}, true},               // "cd" is a line cut short
        {"ab\ncd", 5, {"ab\n", "cd"}, false},            // the last line, whole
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
