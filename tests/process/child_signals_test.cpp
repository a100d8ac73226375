// Programs the tests start meet signals as at boot, whatever the test process itself ignores or
// blocks.
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <string>

#include "process.h"

namespace {

// The value of a "Name:\t..." line of /proc/PID/status.
std::string status_field(const std::string& status, const std::string& name)
{
    const size_t at = status.find("\n" + name + ":\t");
    if (at == std::string::npos)
        return "(missing)";
    const size_t from = at + name.size() + 3;
    return status.substr(from, status.find('\n', from) - from);
}

TEST(ChildProcess, StartsProgramsWithDefaultSignalActionsAndNothingBlocked)
{
    void (*previous_pipe)(int) = signal(SIGPIPE, SIG_IGN);
    void (*previous_hup)(int) = signal(SIGHUP, SIG_IGN);
    sigset_t block, previous_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previous_mask), 0);

    ChildProcess child({"/bin/cat", "/proc/self/status"});
    ProcessResult r = child.finish(PROMPT_SECONDS);

    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    signal(SIGHUP, previous_hup);
    signal(SIGPIPE, previous_pipe);

    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(status_field(r.out, "SigIgn"), "0000000000000000");
    EXPECT_EQ(status_field(r.out, "SigBlk"), "0000000000000000");
}

}  // namespace
