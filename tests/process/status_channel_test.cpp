// The status channel a driving program (the preview) reads: one tab-separated line per event.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "clock.h"
#include "device_rig.h"

namespace {

// A pipe whose write end the program inherits; the test reads the other end line by line.
class StatusPipe {
public:
    StatusPipe()
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read_end_ = ends[0];
        // The program's end must survive exec: a copy without close-on-exec.
        write_end_ = fcntl(ends[1], F_DUPFD, 10);
        close(ends[1]);
    }
    ~StatusPipe()
    {
        close(read_end_);
        close_writer();
    }
    int writer() const { return write_end_; }
    void close_writer()
    {
        if (write_end_ >= 0)
            close(write_end_);
        write_end_ = -1;
    }
    // The next line, or "" when none came in time.
    std::string next_line(double timeout_seconds)
    {
        const double end = monotonic_seconds() + timeout_seconds;
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const double left = end - monotonic_seconds();
            pollfd p{read_end_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0)
                return "";
            char chunk[4096];
            ssize_t n = read(read_end_, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int read_end_ = -1;
    int write_end_ = -1;
    std::string buffer_;
};

// Browse and push: the entries with their problems first, the first screen and selection, each
// move, the starting screen and the result.
TEST(StatusChannel, ABrowseAndPushRun)
{
    DeviceRig rig;
    rig.dir.write("storage/gridlaunch/gridlaunch.conf", "TOP_BAR_BG = #FF0000\n");
    rig.dir.write("storage/mods/beta/gridlaunch.png", "not a picture");
    rig.dir.write("storage/mods/tab\tname/Autorun.sh", "#!/bin/sh\n");
    // A backslash is escaped too, so that a literal "\x41" stays what it is.
    rig.dir.write("storage/mods/gamma/gridlaunch.txt", "Gamma \\ C:\\x41\n");
    StatusPipe status;
    rig.start({"--timeout", "0", "--status-fd", std::to_string(status.writer())});
    status.close_writer();
    const std::string s = rig.storage;
    // Beta's picture is decoded ahead by the loader, on a thread of its own: its problem may come
    // anywhere after the entries, once.
    const std::string undecodable = "problem\t" + s + "/mods/beta/gridlaunch.png\tcannot decode " + s +
                                    "/mods/beta/gridlaunch.png: unknown image type";
    int undecodable_seen = 0;
    auto next = [&] {
        std::string line = status.next_line(PROMPT_SECONDS);
        while (line == undecodable) {
            undecodable_seen++;
            line = status.next_line(PROMPT_SECONDS);
        }
        return line;
    };
    const std::vector<std::string> start = {
        "problem\t" + s +
            "/gridlaunch/gridlaunch.conf\tgridlaunch.conf: \"TOP_BAR_BG = #FF0000\": no blank may "
            "stand between the key and \"=\", line ignored",
        "problem\t" + s +
            "/mods/tab\\x09name\tmods: skipping \"tab\\x09name\": no start script (looked for "
            "autorun/autorun.json, autorun/autorun.sh, autorun.json and autorun.sh); found \"Autorun.sh\", but script "
            "names are case-sensitive",
        "entry\t1\tstock\tMPC Stock\t-\ttemplate",
        "entry\t2\talpha\tAlpha\tautorun.sh\ttemplate",
        "entry\t3\tbeta\tBeta\tautorun.sh\t" + s + "/mods/beta/gridlaunch.png",
        "entry\t4\tgamma\tGamma \\x5c C:\\x5cx41\tautorun.sh\ttemplate",
        "entries\t4",
    };
    for (const std::string& line : start)
        EXPECT_EQ(status.next_line(PROMPT_SECONDS), line);
    EXPECT_EQ(next(), "screen\tmenu");
    EXPECT_EQ(next(), "selection\t1\tstock");
    rig.turn(2);
    EXPECT_EQ(next(), "selection\t3\tbeta");
    rig.turn(-1);
    EXPECT_EQ(next(), "selection\t2\talpha");
    rig.push();
    EXPECT_EQ(next(), "screen\tstarting");
    EXPECT_EQ(next(), "result\talpha");
    EXPECT_EQ(next(), "") << "the channel ends with the program";
    EXPECT_EQ(undecodable_seen, 1);
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "alpha\n");
}

// The power button: the question's screen, then a push switches off, or a turn goes back to the
// menu on the same entry.
TEST(StatusChannel, TheSwitchOffQuestionAndItsEnds)
{
    const struct {
        const char* name;
        bool push;
        std::vector<std::string> lines;
        const char* result;
    } cases[] = {
        {"confirmed", true, {"screen\toff", "result\t__poweroff"}, "__poweroff\n"},
        {"cancelled", false, {"screen\tmenu", "screen\tstarting", "result\tbeta"}, "beta\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        StatusPipe status;
        rig.start({"--timeout", "0", "--last", "beta", "--status-fd", std::to_string(status.writer())});
        status.close_writer();
        std::string line;
        while (!(line = status.next_line(PROMPT_SECONDS)).empty() && line != "selection\t3\tbeta") {
        }
        ASSERT_EQ(line, "selection\t3\tbeta");
        rig.press_power();
        EXPECT_EQ(status.next_line(PROMPT_SECONDS), "screen\tquestion");
        if (c.push) {
            rig.push();
        } else {
            rig.turn(1);
            EXPECT_EQ(status.next_line(PROMPT_SECONDS), c.lines[0]);
            rig.push();
        }
        for (size_t i = c.push ? 0 : 1; i < c.lines.size(); i++)
            EXPECT_EQ(status.next_line(PROMPT_SECONDS), c.lines[i]);
        ProcessResult r = rig.finish(PROMPT_SECONDS);
        EXPECT_EQ(r.out, c.result);
    }
}

// A reader that goes away costs the menu nothing: the channel closes and the result still comes.
// A descriptor that is not open, or a standard one, is refused with one line.
TEST(StatusChannel, AGoneReaderOrABadDescriptor)
{
    {
        DeviceRig rig;
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const int writer = fcntl(ends[1], F_DUPFD, 10);
        close(ends[1]);
        close(ends[0]);
        rig.start({"--timeout", "0", "--status-fd", std::to_string(writer)});
        close(writer);
        rig.push();
        ProcessResult r = rig.finish(PROMPT_SECONDS);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "stock\n");
    }
    const struct {
        const char* fd;
        const char* line;
    } cases[] = {
        {"1", "gridlaunch-ui: --status-fd 1: a standard descriptor, no status lines"},
        {"250", "gridlaunch-ui: --status-fd 250: Bad file descriptor, no status lines"},
    };
    for (const auto& c : cases) {
        DeviceRig rig;
        rig.start({"--timeout", "0", "--status-fd", c.fd});
        rig.push();
        ProcessResult r = rig.finish(PROMPT_SECONDS);
        EXPECT_EQ(r.out, "stock\n") << c.fd;
        EXPECT_EQ(count_lines_with(r.err, c.line), 1) << r.err;
    }
}

}  // namespace
