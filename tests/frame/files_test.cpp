#include <gtest/gtest.h>

#include "frame/files.h"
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
