// What reaches the screen: whole frames on the fbdev device, the same pictures render mode
// writes, and the display selection's outcomes.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "device_rig.h"

namespace {

// The first frame of a countdown shows its full length, or one less if the program was slow
// to take its second clock reading.
bool is_menu_frame(const DeviceRig& rig, const std::string& frame, int entry, int timeout)
{
    std::string name = "menu_" + std::to_string(entry) + ".ppm";
    return frame == rendered_frame(rig, name, timeout) || frame == rendered_frame(rig, name, timeout - 1);
}

TEST(ScreenFrames, TheMenuAndTheStartingScreenMatchRenderMode)
{
    DeviceRig rig;
    if (rendered_frame(rig, "menu_1.ppm", 30).empty())
        GTEST_SKIP() << "render mode wrote no snapshots";
    rig.start({"--timeout", "30", "--last", "alpha"});
    ASSERT_TRUE(rig.wait_for_frames(1, PROMPT_SECONDS));
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    ASSERT_EQ(r.out, "alpha\n");

    EXPECT_EQ(rig.frame_bytes() % FRAME_BYTES, 0u) << "only whole frames go out";
    std::vector<std::string> frames = rig.frames();
    ASSERT_GE(frames.size(), 2u);
    ASSERT_NE(rendered_frame(rig, "menu_1.ppm", 30), rendered_frame(rig, "start_1.ppm", 30));
    EXPECT_TRUE(is_menu_frame(rig, frames.front(), 1, 30)) << "menu of entry 1 with its countdown";
    EXPECT_TRUE(frames.back() == rendered_frame(rig, "start_1.ppm", 30)) << "starting screen of entry 1";
}

// Without a countdown the menu draws none, and render mode draws what the menu draws.
TEST(ScreenFrames, WithoutACountdownRenderModeDrawsTheMenusFrame)
{
    DeviceRig rig;
    const std::string rendered = rendered_frame(rig, "menu_2.ppm", 0);
    ASSERT_FALSE(rendered.empty()) << "render mode wrote no snapshot";
    EXPECT_EQ(rendered, rendered_frame(rig, "menu_2.ppm", -3));
    rig.start({"--timeout", "0", "--last", "beta"});
    ASSERT_TRUE(rig.wait_for_frames(1, PROMPT_SECONDS));
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    ASSERT_EQ(r.out, "beta\n");
    EXPECT_TRUE(rig.frames().front() == rendered) << "the menu of entry 2 without \"Auto start in 0 s\"";
}

TEST(ScreenFrames, TheQuestionAndTheSwitchingOffScreenMatchRenderMode)
{
    DeviceRig rig;
    if (rendered_frame(rig, "confirm.ppm", 30).empty())
        GTEST_SKIP() << "render mode wrote no snapshots";
    rig.start({"--timeout", "30"});
    ASSERT_TRUE(rig.wait_for_frames(1, PROMPT_SECONDS));
    rig.press_power();
    ASSERT_TRUE(rig.child().wait_for_log("asking to switch off", PROMPT_SECONDS));
    ASSERT_TRUE(rig.wait_for_frames(2, PROMPT_SECONDS));
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    ASSERT_EQ(r.out, "__poweroff\n");

    EXPECT_EQ(rig.frame_bytes() % FRAME_BYTES, 0u);
    std::vector<std::string> frames = rig.frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_TRUE(is_menu_frame(rig, frames.front(), 0, 30));
    std::string question = rendered_frame(rig, "confirm.ppm", 30);
    bool shown = false;
    for (const std::string& f : frames)
        shown = shown || f == question;
    EXPECT_TRUE(shown) << "the question for entry 0 with 10 seconds left";
    EXPECT_TRUE(frames.back() == rendered_frame(rig, "off.ppm", 30));
}

// What each frame shows, by name: the rig's menu screens and starting screens as render mode
// draws them; "?" for anything else.
class FrameNames {
public:
    explicit FrameNames(const DeviceRig& rig) : rig_(rig) {}
    // The menu of entry (catalogue index) with number on its countdown, named "<id> <number>".
    bool add_menu(int entry, int number)
    {
        return add(rendered_frame(rig_, "menu_" + std::to_string(entry) + ".ppm", number),
                   std::string(RIG_IDS[entry]) + " " + std::to_string(number));
    }
    // The starting screen of entry, named "<id> starting".
    bool add_start(int entry)
    {
        return add(rendered_frame(rig_, "start_" + std::to_string(entry) + ".ppm", 1),
                   std::string(RIG_IDS[entry]) + " starting");
    }
    std::vector<std::string> of(const std::vector<std::string>& frames, size_t from = 0) const
    {
        std::vector<std::string> out;
        for (size_t i = from; i < frames.size(); i++) {
            std::string name = "?";
            for (const auto& [frame, known] : known_)
                if (frames[i] == frame)
                    name = known;
            out.push_back(name);
        }
        return out;
    }

private:
    bool add(const std::string& frame, const std::string& name)
    {
        if (frame.empty())
            return false;
        known_.emplace_back(frame, name);
        return true;
    }
    const DeviceRig& rig_;
    std::vector<std::pair<std::string, std::string>> known_;
};

// Once the firmware identification has finished, nothing but the second changes an idle
// countdown's screen: one frame per number. The identification may end after the first frame,
// which is then drawn once more.
TEST(ScreenFrames, AnIdleCountdownPresentsOneFramePerNumber)
{
    DeviceRig rig;
    FrameNames names(rig);
    if (!names.add_menu(1, 2) || !names.add_menu(1, 1) || !names.add_start(1))
        GTEST_SKIP() << "render mode wrote no snapshots";
    rig.start({"--timeout", "2", "--last", "alpha"});
    ProcessResult r = rig.finish(2 + PROMPT_SECONDS);
    ASSERT_EQ(r.out, "alpha\n");

    std::vector<std::string> shown = names.of(rig.frames());
    if (shown.size() > 1 && shown[1] == shown[0])
        shown.erase(shown.begin());
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha 2", "alpha 1", "alpha starting"}));
}

TEST(ScreenFrames, ARegularFileHoldsTheLastFrameAtItsStart)
{
    DeviceRig rig({true, false, false});
    std::string tail(1000, '\x5A');
    rig.dir.write("fb", std::string(FRAME_BYTES, '\x11') + tail);
    rig.start({"--timeout", "0", "--last", "gamma"});
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    ASSERT_EQ(r.out, "gamma\n");
    std::string file = read_file(rig.fb);
    ASSERT_EQ(file.size(), FRAME_BYTES + tail.size());
    EXPECT_EQ(file.substr(FRAME_BYTES), tail);
    std::string start = rendered_frame(rig, "start_3.ppm", 0);
    if (!start.empty()) {
        EXPECT_TRUE(file.compare(0, FRAME_BYTES, start) == 0);
    }
    EXPECT_NE(file.substr(0, FRAME_BYTES), std::string(FRAME_BYTES, '\x11')) << "the frame was written";
    EXPECT_EQ(count_lines_with(r.err, "no display found"), 0);
}

TEST(ScreenFrames, AScreenFifoWhoseReaderLeavesDoesNotStopTheMenu)
{
    TempDir root;
    root.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    const std::string fifo = root.at("screen");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the program starts, so its own open does not wait; the reader takes the
    // first frame and leaves, and every later frame meets a FIFO without a reader.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    size_t got = 0;
    std::thread reader([&] {
        char buf[65536];
        while (got < FRAME_BYTES && !stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            ssize_t n = read(fd, buf, std::min(sizeof buf, FRAME_BYTES - got));
            if (n > 0)
                got += static_cast<size_t>(n);
            else if (n == 0 || errno != EAGAIN)
                break;
        }
        close(fd);
    });

    std::vector<std::string> args = offline_device_options(root.path());
    args.insert(args.end(), {"--autorun", root.at("storage"), "--timeout", "2", "--fb", fifo});
    // The program meets SIGPIPE with its default action, as a boot script starts it.
    void (*previous)(int) = signal(SIGPIPE, SIG_DFL);
    ProcessResult r = run_gridlaunch(args, 2 + PROMPT_SECONDS);
    signal(SIGPIPE, previous);
    stop = true;
    reader.join();

    EXPECT_EQ(got, FRAME_BYTES);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "stock\n");
}

struct DriCase {
    const char* name;
    bool directory;       // --dri names a folder: the open fails with an error worth logging
    const char* kms_log;  // "" when nothing is logged for the device
};

TEST(DisplaySelection, ANamedDrmDeviceThatFailsLeavesNoDisplayAndTheFramebufferUntouched)
{
    const DriCase cases[] = {
        {"missing node", false, ""},
        {"a folder", true, ": Is a directory"},
    };
    for (const DriCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig({false, false, false});
        rig.dir.write("fb", "untouched");
        std::string dri = rig.dir.at("card9");
        if (c.directory)
            mkdir(dri.c_str(), 0755);
        rig.start({"--timeout", "1", "--dri", dri});
        ProcessResult r = rig.finish(1 + PROMPT_SECONDS);
        EXPECT_EQ(r.out, "stock\n");
        EXPECT_EQ(read_file(rig.fb), "untouched");
        EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: no display found (menu not visible)"), 1);
        EXPECT_EQ(count_lines_with(r.err, "cannot open " + rig.fb), 0);
        if (*c.kms_log)
            EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: kms: cannot open " + dri + c.kms_log), 1);
        else
            EXPECT_EQ(count_lines_with(r.err, "kms:"), 0);
    }
}

TEST(DisplaySelection, AnOpenFramebufferIsSilent)
{
    DeviceRig rig({false, false, false});
    rig.dir.write("fb", "");
    rig.start({"--timeout", "1"});
    ProcessResult r = rig.finish(1 + PROMPT_SECONDS);
    EXPECT_EQ(r.out, "stock\n");
    EXPECT_EQ(count_lines_with(r.err, "no display found"), 0);
    EXPECT_EQ(count_lines_with(r.err, "cannot open " + rig.fb), 0);
    EXPECT_EQ(count_lines_with(r.err, "kms:"), 0);
    EXPECT_EQ(count_lines_with(r.err, "using DRM/KMS"), 0);
    EXPECT_EQ(read_file(rig.fb).size(), FRAME_BYTES);
}

}  // namespace
