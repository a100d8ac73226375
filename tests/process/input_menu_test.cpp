// The menu driven through its real controls: encoder bytes on the surface's pseudo-terminal,
// power-key records on the event FIFO.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "device_rig.h"

namespace {

TEST(SurfaceInput, LightsOffAndPositionRequestThenAPushStartsTheShownEntry)
{
    DeviceRig rig;
    rig.start({"--timeout", "0", "--last", "beta"});
    EXPECT_TRUE(rig.surface_sent == expected_surface_start()) << "received " << rig.surface_sent.size() << " bytes";
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "beta\n");
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: encoder: " + rig.snd + "/midiC1D0"), 1);
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: surface lights off"), 1);
    EXPECT_EQ(count_lines_with(r.err, "position request not sent"), 0);
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: power button: " + rig.power_node), 1);
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: selected: beta"), 1);
    EXPECT_EQ(count_lines_with(r.err, "timeout"), 0);
}

struct TurnCase {
    const char* name;
    const char* last;
    std::vector<uint8_t> bytes;
    const char* started;
};

TEST(SurfaceInput, TurnsMoveTheSelectionWithWrapAround)
{
    // Catalogue: stock, alpha, beta, gamma.
    const TurnCase cases[] = {
        {"back from the first entry", "", {0xB0, 0x64, 0x7F}, "gamma"},
        {"forward from the last entry", "gamma", {0xB0, 0x64, 0x01}, "stock"},
        {"running status", "", {0xB0, 0x64, 0x01, 0x64, 0x01, 0x64, 0x7F}, "alpha"},
        {"a step sum larger than the count", "", {0xB0, 0x64, 0x0A}, "beta"},
        {"back by more than the count", "alpha", {0xB0, 0x64, 0x79}, "beta"},
        {"several messages", "beta", {0xB0, 0x64, 0x01, 0xB0, 0x64, 0x01, 0xB0, 0x64, 0x01}, "alpha"},
        {"a clock byte inside the message", "", {0xB0, 0xF8, 0x64, 0x01}, "alpha"},
        {"the encoder on channel 2 moves nothing", "beta", {0xB1, 0x64, 0x01}, "beta"},
        {"the Main Volume knob moves nothing", "beta", {0xB0, 0x13, 0x40}, "beta"},
        {"a turn and a push in one burst", "", {0xB0, 0x64, 0x02, 0x90, 0x6F, 0x7F}, "beta"},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        rig.start({"--timeout", "0", "--last", c.last});
        rig.send_midi(c.bytes);
        rig.push();
        ProcessResult r = rig.finish(PROMPT_SECONDS);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(c.started) + "\n");
        // One case that waits out its bound is enough to know.
        ASSERT_FALSE(r.timed_out) << "the push did not end the menu";
    }
}

TEST(SurfaceInput, WithoutACountdownTheMenuWaitsForThePush)
{
    DeviceRig rig;
    rig.start({"--timeout", "0"});
    EXPECT_EQ(rig.child().wait_for_line(1.5), "") << "nothing may start on its own";
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.out, "stock\n");
    EXPECT_EQ(count_lines_with(r.err, "timeout"), 0);
}

TEST(SurfaceInput, TheCountdownStartsThePreselectedEntry)
{
    DeviceRig rig;
    rig.start({"--timeout", "1", "--last", "gamma"});
    ProcessResult r = rig.finish(1 + PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "gamma\n");
    EXPECT_TRUE(logged_in_order(r.err, {"gridlaunch-ui: timeout\n", "gridlaunch-ui: selected: gamma\n"})) << r.err;
}

// The program judges presses by their time stamps, so the test says when each one happened and
// when the program reads them does not matter.
TEST(PowerInput, PressesCloserThanTheDebounceCountOnceAndATurnCancels)
{
    DeviceRig rig;
    rig.start({"--timeout", "0", "--last", "alpha"});
    const double first = monotonic_seconds();
    rig.press_power(first);
    ASSERT_TRUE(rig.child().wait_for_log("power button: asking to switch off", PROMPT_SECONDS));
    // Read in a later cycle than the first, and at any time after it: 0.15 s after it by its stamp.
    rig.press_power(first + 0.15);
    EXPECT_FALSE(rig.child().wait_for_log("switch off confirmed", 1.0)) << "the second press was a bounce";
    rig.turn(1);
    ASSERT_TRUE(rig.child().wait_for_log("switch off cancelled", PROMPT_SECONDS));
    rig.push();  // the cancelling turn did not move the selection
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.out, "alpha\n");
    EXPECT_EQ(count_lines_with(r.err, "asking to switch off"), 1);
    EXPECT_EQ(count_lines_with(r.err, "switch off confirmed"), 0);
}

TEST(PowerInput, ASecondPressWellAfterTheFirstConfirms)
{
    DeviceRig rig;
    rig.start({"--timeout", "0"});
    const double first = monotonic_seconds();
    rig.press_power(first);
    ASSERT_TRUE(rig.child().wait_for_log("power button: asking to switch off", PROMPT_SECONDS));
    // Sent at once, but stamped 0.5 s after the first: beyond the 0.4 s rule.
    rig.press_power(first + 0.5);
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "__poweroff\n");
    EXPECT_TRUE(logged_in_order(r.err, {"power button: asking to switch off", "gridlaunch-ui: switch off confirmed\n"}))
        << r.err;
    EXPECT_EQ(count_lines_with(r.err, "selected:"), 0);
}

TEST(PowerInput, APushConfirmsTheQuestion)
{
    DeviceRig rig;
    rig.start({"--timeout", "30", "--last", "gamma"});
    rig.press_power();
    ASSERT_TRUE(rig.child().wait_for_log("power button: asking to switch off", PROMPT_SECONDS));
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.out, "__poweroff\n");
    EXPECT_EQ(count_lines_with(r.err, "switch off confirmed"), 1);
}

// The question closes by itself after 10 s and the countdown starts again from its full length:
// the entry starts --timeout seconds after the question went, not at once because the first
// countdown ran out while the question was open.
TEST(PowerInput, TheQuestionTimesOutAndTheCountdownStartsAgain)
{
    DeviceRig rig;
    rig.start({"--timeout", "4", "--last", "beta"});
    rig.press_power();
    ASSERT_TRUE(rig.child().wait_for_log("power button: asking to switch off", PROMPT_SECONDS));
    ASSERT_TRUE(rig.child().wait_for_log("switch-off question timed out", 10 + PROMPT_SECONDS));
    EXPECT_EQ(rig.child().wait_for_line(2.0), "") << "the entry started without a new countdown";
    ProcessResult r = rig.finish(2 + PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "beta\n");
    EXPECT_TRUE(logged_in_order(r.err, {"asking to switch off", "gridlaunch-ui: switch-off question timed out\n",
                                        "gridlaunch-ui: timeout\n"}))
        << r.err;
}

// Browsing switches to the browse countdown, which is never shorter than the first one.
TEST(SurfaceInput, TheBrowseCountdownIsRaisedToTheTimeout)
{
    DeviceRig rig;
    rig.start({"--timeout", "5", "--timeout-browse", "1", "--last", "alpha"});
    rig.turn(1);
    EXPECT_EQ(rig.child().wait_for_line(2.5), "") << "the entry started after the shorter browse countdown";
    ProcessResult r = rig.finish(3 + PROMPT_SECONDS);
    EXPECT_EQ(r.out, "beta\n");
    EXPECT_TRUE(logged_in_order(r.err, {"gridlaunch-ui: timeout\n", "gridlaunch-ui: selected: beta\n"})) << r.err;
}

// Polls until the program no longer holds path open, while it is still running.
bool dropped_while_running(DeviceRig& rig, const std::string& path)
{
    double deadline = monotonic_seconds() + PROMPT_SECONDS;
    while (monotonic_seconds() < deadline) {
        if (!rig.child().out().empty())
            return false;
        if (!holds_open(rig.child().pid(), path))
            return rig.child().out().empty();
        rig.child().wait_for_line(0.05);
    }
    return false;
}

TEST(HangUp, ASurfaceThatGoesAwayIsClosedAndTheCountdownStillEnds)
{
    DeviceRig rig;
    rig.start({"--timeout", "5", "--last", "alpha"});
    ASSERT_TRUE(holds_open(rig.child().pid(), rig.pts_path));
    rig.hang_up_surface();
    EXPECT_TRUE(dropped_while_running(rig, rig.pts_path));
    EXPECT_TRUE(holds_open(rig.child().pid(), rig.power_node)) << "the power key stays";
    ProcessResult r = rig.finish(5 + PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "alpha\n");
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: timeout"), 1);
}

TEST(HangUp, APowerKeyWhoseWriterLeavesIsClosedAndTheCountdownStillEnds)
{
    DeviceRig rig;
    rig.start({"--timeout", "5", "--last", "gamma"});
    ASSERT_TRUE(holds_open(rig.child().pid(), rig.power_node));
    rig.hang_up_power();
    EXPECT_TRUE(dropped_while_running(rig, rig.power_node));
    EXPECT_TRUE(holds_open(rig.child().pid(), rig.pts_path)) << "the surface stays";
    ProcessResult r = rig.finish(5 + PROMPT_SECONDS);
    EXPECT_EQ(r.out, "gamma\n");
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: timeout"), 1);
}

TEST(HangUp, BothDevicesGoneLeavesOnlyTheCountdown)
{
    DeviceRig rig;
    rig.start({"--timeout", "4"});
    rig.hang_up_surface();
    rig.hang_up_power();
    EXPECT_TRUE(dropped_while_running(rig, rig.pts_path));
    EXPECT_TRUE(dropped_while_running(rig, rig.power_node));
    ProcessResult r = rig.finish(4 + PROMPT_SECONDS);
    EXPECT_EQ(r.out, "stock\n");
}

TEST(NoDevices, TheMenuStillCountsDownAndPrintsItsResult)
{
    DeviceRig rig({false, false, false});
    rig.start({"--timeout", "1", "--last", "beta"});
    ProcessResult r = rig.finish(1 + PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "beta\n");
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: surface MIDI card not found"), 1);
    EXPECT_EQ(count_lines_with(r.err, "power button"), 0);
    // A machine with DRM devices of its own may show the menu on them instead.
    if (!file_exists("/dev/dri")) {
        EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: cannot open " + rig.fb + ": No such file or directory"), 1);
        EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: no display found (menu not visible)"), 1);
    }
}

}  // namespace
