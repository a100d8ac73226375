#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "frame/log.h"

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
