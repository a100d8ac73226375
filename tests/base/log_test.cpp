#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "base/log.h"

namespace {

// Standard error as one end of a datagram socket: every write() arrives as one datagram, so the
// test sees how many writes a line took.
class DatagramStderr {
public:
    DatagramStderr()
    {
        socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends_);
        saved_ = dup(2);
        dup2(ends_[0], 2);
    }
    ~DatagramStderr()
    {
        dup2(saved_, 2);
        close(saved_);
        close(ends_[0]);
        close(ends_[1]);
    }
    std::vector<std::string> writes()
    {
        std::vector<std::string> all;
        char buf[8192];
        for (;;) {
            ssize_t n = recv(ends_[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0)
                break;
            all.emplace_back(buf, static_cast<size_t>(n));
        }
        return all;
    }

private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(LogLine, OneWritePerLineWithPrefixAndNewline)
{
    DatagramStderr err;
    log_line("entry %d: %s", 3, "Alpha");
    log_line("%s", "");
    log_line("plain");
    std::vector<std::string> w = err.writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "gridlaunch-ui: entry 3: Alpha\n");
    EXPECT_EQ(w[1], "gridlaunch-ui: \n");
    EXPECT_EQ(w[2], "gridlaunch-ui: plain\n");
}

TEST(LogLine, CutsTheMessageAt1007Bytes)
{
    const size_t lengths[] = {1006, 1007, 1008, 1023, 5000};
    for (size_t length : lengths) {
        std::string text(length, 'x');
        text[0] = 'a';
        DatagramStderr err;
        log_line("%s", text.c_str());
        std::vector<std::string> w = err.writes();
        ASSERT_EQ(w.size(), 1u) << length;
        size_t kept = length < 1007 ? length : 1007;
        EXPECT_EQ(w[0], "gridlaunch-ui: " + text.substr(0, kept) + "\n") << length;
        EXPECT_LE(w[0].size(), 1023u);
    }
}

// Names and titles from the storage may hold any byte: the line stays one line, and no escape
// sequence reaches the console. UTF-8 passes through.
TEST(LogLine, ControlBytesAreEscaped)
{
    struct Case {
        std::string text;
        std::string logged;
    } cases[] = {
        {"evil\nstock", "evil\\x0astock"},
        {"a\rb\tc\x1b[2J", "a\\x0db\\x09c\\x1b[2J"},
        {"del\x7f", "del\\x7f"},
        {"\x01\x1f ~", "\\x01\\x1f ~"},
        {"caf\xc3\xa9 \xe2\x80\xa6 \\x41", "caf\xc3\xa9 \xe2\x80\xa6 \\x41"},
        // The C1 controls: U+009B is the Linux console's CSI, U+0085 a line break to some.
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b"
         "2J"},
        {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x85\\xc2\\x9f\xc2\xa0"},
        // Bytes that are no UTF-8: Latin-1, a lone continuation, an overlong form, a surrogate,
        // past U+10FFFF, a sequence cut short.
        {"Caf\xe9 Syst\xe8me", "Caf\\xe9 Syst\\xe8me"},
        {"\x80", "\\x80"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xe2\x80", "\\xe2\\x80"},
        {"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) {
        DatagramStderr err;
        log_line("mods: %s", c.text.c_str());
        std::vector<std::string> w = err.writes();
        ASSERT_EQ(w.size(), 1u) << c.logged;
        EXPECT_EQ(w[0], "gridlaunch-ui: mods: " + c.logged + "\n");
    }
}

// The escaped text is what is cut at 1007 bytes, and an escape is never cut in half.
TEST(LogLine, CutsEscapedTextWholeEscapesOnly)
{
    struct Case {
        size_t plain;      // bytes before the two line feeds
        const char* tail;  // what the line holds after them
    } cases[] = {
        {999, "\\x0a\\x0a"},  // 1007 bytes: both escapes fit
        {1000, "\\x0a"},     {1003, "\\x0a"}, {1004, ""}, {1007, ""},
    };
    for (const Case& c : cases) {
        DatagramStderr err;
        log_line("%s", (std::string(c.plain, 'x') + "\n\n").c_str());
        std::vector<std::string> w = err.writes();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], "gridlaunch-ui: " + std::string(c.plain, 'x') + c.tail + "\n") << c.plain;
    }
}

// A character is never cut in half either: one that does not fit whole is left out.
TEST(LogLine, CutsUtf8TextAtACharacter)
{
    DatagramStderr err;
    log_line("%s", (std::string(1005, 'x') + "\xe2\x80\xa6").c_str());
    std::vector<std::string> w = err.writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "gridlaunch-ui: " + std::string(1005, 'x') + "\n");
}

// A problem is logged like any line and kept, escaped, with the place it is about.
TEST(LogProblem, IsLoggedAndKeptInOrder)
{
    const int before = problems_logged();
    ASSERT_LE(before + 2, PROBLEMS_KEPT);
    DatagramStderr err;
    log_problem("/s/mods/a\x1b", "mods: skipping \"%s\": %s", "a\x1b", "no start script");
    log_problem("/s/gridlaunch/gridlaunch.txt", "%s: not UTF-8", "/s/gridlaunch/gridlaunch.txt");
    std::vector<std::string> w = err.writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "gridlaunch-ui: mods: skipping \"a\\x1b\": no start script\n");
    ASSERT_EQ(problems_logged(), before + 2);
    const LoggedProblem* first = logged_problem(before);
    const LoggedProblem* second = logged_problem(before + 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->path, "/s/mods/a\\x1b");
    EXPECT_STREQ(first->text, "mods: skipping \"a\\x1b\": no start script");
    EXPECT_STREQ(second->text, "/s/gridlaunch/gridlaunch.txt: not UTF-8");
    EXPECT_EQ(logged_problem(before + 2), nullptr);
    EXPECT_EQ(logged_problem(-1), nullptr);
}

// The check mode reports on standard output: the log is held back, problems are still kept.
TEST(LogProblem, StandardErrorCanBeHeldBack)
{
    const int before = problems_logged();
    DatagramStderr err;
    log_to_stderr(false);
    log_line("not written");
    log_problem("/s", "kept");
    log_to_stderr(true);
    log_line("written");
    std::vector<std::string> w = err.writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "gridlaunch-ui: written\n");
    EXPECT_EQ(problems_logged(), before + 1);
}

TEST(NowSeconds, IsTheMonotonicClock)
{
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    double now = now_seconds();
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(now, static_cast<double>(before.tv_sec) + static_cast<double>(before.tv_nsec) / 1e9 - 1e-6);
    EXPECT_LE(now, static_cast<double>(after.tv_sec) + static_cast<double>(after.tv_nsec) / 1e9 + 1e-6);
    EXPECT_LE(now, now_seconds());
}

}  // namespace
