#include <gtest/gtest.h>

#include <unistd.h>

#include "fifo.h"
#include "frame/files.h"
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
