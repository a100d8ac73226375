// Menu mode started as the boot script starts it, with no devices: the countdown alone ends it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "process.h"
#include "tmpdir.h"

namespace {

// Runs the program with offline devices and a one second countdown over a storage of two mods, and
// checks which entry the countdown starts. Each case pairs a --last value with the id expected on
// standard output and in the log.
struct PreselectCase {
    const char* last;
    const char* started;
};

TEST(MenuStartUp, CountdownStartsThePreselectedEntry)
{
    TempDir dir;
    dir.write("storage/mods/alpha/autorun.sh", "s");
    dir.write("storage/mods/beta/autorun/autorun.sh", "s");
    // Only an exact id preselects a mod: "beta" starts beta, while "Beta" differs in case and
    // falls back to stock, as an empty value does.
    const PreselectCase cases[] = {
        {"beta", "beta"},
        {"Beta", "stock"},
        {"", "stock"},
    };
    for (const PreselectCase& c : cases) {
        SCOPED_TRACE(std::string("--last ") + c.last);
        std::vector<std::string> args = {gridlaunch_binary()};
        std::vector<std::string> offline = offline_device_options(dir.path());
        args.insert(args.end(), offline.begin(), offline.end());
        args.insert(args.end(), {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", "0", "--last", c.last});
        ChildProcess child(args);
        // The line comes through the pipe while the process has not been reaped yet.
        std::string line = child.wait_for_line(1 + PROMPT_SECONDS);
        EXPECT_EQ(line, c.started);
        ProcessResult r = child.finish(PROMPT_SECONDS);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        // The finished output still contains the line wait_for_line returned, so equality here
        // also proves that nothing was printed before or after it.
        EXPECT_EQ(r.out, std::string(c.started) + "\n");

        EXPECT_EQ(r.err.rfind("gridlaunch-ui: GridLaunch " EXPECTED_VERSION "\n", 0), 0u) << r.err;
        EXPECT_TRUE(logged_in_order(r.err, {"gridlaunch-ui: timeout\n",
                                            std::string("gridlaunch-ui: selected: ") + c.started + "\n"}))
            << r.err;
        EXPECT_EQ(count_lines_with(r.err, "selected: "), 1);
    }
}

}  // namespace
