// The whole-buffer write against the write() results that real descriptors give: interrupted
// calls, short writes, errors and a write that takes nothing. This executable is linked with
// --wrap=write, so the helper's calls come here first; each answers from a script and what it
// lets through goes on to the C library and into a real file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/write_all.h"
#include "tmpdir.h"

extern "C" ssize_t __real_write(int fd, const void* data, size_t size);

namespace {

// One scripted write: fail with error, or let at most take bytes through (-1: all asked for).
struct Answer {
    int error;
    long take;
};
constexpr Answer ALL{0, -1};
constexpr Answer interrupted{EINTR, 0};
constexpr Answer take(long n)
{
    return {0, n};
}
constexpr Answer fail(int error)
{
    return {error, 0};
}

bool watching = false;
std::vector<Answer> script;
std::vector<size_t> asked;  // the size of each watched call

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size)
{
    if (!watching)
        return __real_write(fd, data, size);
    asked.push_back(size);
    const Answer a = asked.size() <= script.size() ? script[asked.size() - 1] : ALL;
    if (a.error != 0) {
        errno = a.error;
        return -1;
    }
    if (a.take >= 0 && static_cast<size_t>(a.take) < size)
        size = static_cast<size_t>(a.take);
    return __real_write(fd, data, size);
}

namespace {

struct Outcome {
    int result;
    int error;  // errno after a failure, 0 after success
    std::vector<size_t> asked;
    std::string written;
};

Outcome write_scripted(const std::string& text, const std::vector<Answer>& answers)
{
    TempDir dir;
    const std::string path = dir.at("out");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << strerror(errno);
    script = answers;
    asked.clear();
    errno = 0;
    watching = true;
    const int result = write_all(fd, text.data(), text.size());
    const int error = result < 0 ? errno : 0;
    watching = false;
    close(fd);
    return {result, error, asked, read_file(path)};
}

TEST(WriteAll, RetriesInterruptedAndShortWritesUntilEverythingIsWritten)
{
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::vector<size_t> asked;
    };
    const Case cases[] = {
        {"one write", {ALL}, {11}},
        {"interrupted before anything went out", {interrupted, interrupted, ALL}, {11, 11, 11}},
        {"short writes", {take(3), take(1), ALL}, {11, 8, 7}},
        {"a short write, then interrupted", {take(5), interrupted, take(5), ALL}, {11, 6, 6, 1}},
    };
    for (const Case& c : cases) {
        const Outcome o = write_scripted("hello world", c.answers);
        EXPECT_EQ(o.result, 0) << c.name;
        EXPECT_EQ(o.asked, c.asked) << c.name;
        EXPECT_EQ(o.written, "hello world") << c.name;
    }
}

TEST(WriteAll, StopsAtTheFirstErrorWithItsErrnoAndKeepsWhatWentOut)
{
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        int error;
        std::vector<size_t> asked;
        std::string written;
    };
    const Case cases[] = {
        {"no room", {fail(ENOSPC)}, ENOSPC, {11}, ""},
        {"the reader went away after a short write", {take(4), fail(EPIPE)}, EPIPE, {11, 7}, "hell"},
        {"non-blocking and full", {fail(EAGAIN)}, EAGAIN, {11}, ""},
        {"a write that takes nothing", {take(6), take(0)}, EIO, {11, 5}, "hello "},
    };
    for (const Case& c : cases) {
        const Outcome o = write_scripted("hello world", c.answers);
        EXPECT_EQ(o.result, -1) << c.name;
        EXPECT_EQ(o.error, c.error) << c.name << ": " << strerror(o.error);
        EXPECT_EQ(o.asked, c.asked) << c.name;
        EXPECT_EQ(o.written, c.written) << c.name;
    }
}

TEST(WriteAll, NothingToWriteMakesNoCall)
{
    const Outcome o = write_scripted("", {fail(EBADF)});
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.asked.empty());
}

}  // namespace
