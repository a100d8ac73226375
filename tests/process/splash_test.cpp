// The splash at menu start-up on the fbdev screen: which names and files give a splash, the whole
// frames it writes, what cuts it short and what does not, and the MIDI decoder state it leaves
// to the menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "device_rig.h"
#include "render_fixtures.h"

namespace {

// The splash picture: an 8x8 black block at the top left (the background colour, dark, so the
// line is mixed with white) and red everywhere else.
constexpr uint8_t RED = 200;

void write_splash(const std::string& path)
{
    std::vector<uint8_t> rgb(320 * 240 * 3, 0);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            if (x >= 8 || y >= 8)
                rgb[static_cast<size_t>((y * 320 + x) * 3)] = RED;
    ASSERT_TRUE(write_png(path, 320, 240, 3, rgb));
}

// A frame pixel as the device gets it: bytes blue, green, red, 0.
uint32_t pixel(const std::string& frame, int x, int y)
{
    uint32_t v;
    memcpy(&v, frame.data() + (y * 320 + x) * 4, 4);
    return v;
}

constexpr uint32_t PICTURE_RED = 0x00C80000;
constexpr uint32_t BACKGROUND = 0x00000000;
// Red 200 mixed 145 : 110 with white: (200 * 145 + 255 * 110) / 255 = 223, (255 * 110) / 255 = 110.
constexpr uint32_t LINE = 0x00DF6E6E;

struct SplashLog {
    bool found = false;
    int frames = 0;
    double seconds = 0;
    bool skipped = false;
};

SplashLog splash_line(const std::string& log, const std::string& name)
{
    std::smatch m;
    const std::regex line("gridlaunch-ui: splash " + name + ": ([0-9]+) frames, ([0-9]+\\.[0-9]{2}) s(, skipped)?\n");
    SplashLog s;
    if (!std::regex_search(log, m, line))
        return s;
    s.found = true;
    s.frames = std::stoi(m[1]);
    s.seconds = std::stod(m[2]);
    s.skipped = m[3].matched;
    return s;
}

// The rig's storage with the splash picture in place.
void add_splash(DeviceRig& rig)
{
    rig.dir.mkdir("storage/gridlaunch");
    write_splash(rig.storage + "/gridlaunch/splash-dark.png");
}

TEST(Splash, OnFbdevEveryFrameIsWholeAndTheLastShowsThePicture)
{
    DeviceRig rig;
    add_splash(rig);
    rig.start({"--splash", "dark", "--splash-time", "1", "--timeout", "0", "--last", "alpha"});
    ASSERT_TRUE(rig.child().wait_for_log("gridlaunch-ui: splash dark: ", 1 + PROMPT_SECONDS));
    ASSERT_TRUE(rig.wait_for_frames(1, PROMPT_SECONDS));
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    ASSERT_EQ(r.out, "alpha\n");

    SplashLog s = splash_line(r.err, "dark");
    ASSERT_TRUE(s.found) << r.err;
    EXPECT_FALSE(s.skipped);
    EXPECT_GE(s.seconds, 1.0);
    EXPECT_GE(s.frames, 2);
    EXPECT_EQ(count_lines_with(r.err, "kms:"), 0);

    EXPECT_EQ(rig.frame_bytes() % FRAME_BYTES, 0u) << "only whole frames go out";
    std::vector<std::string> frames = rig.frames();
    ASSERT_GT(frames.size(), static_cast<size_t>(s.frames)) << "the splash frames, then the menu";

    const std::string& first = frames.front();
    EXPECT_EQ(pixel(first, 160, 239), BACKGROUND) << "the first frame has not uncovered the bottom";
    EXPECT_EQ(pixel(first, 4, 4), BACKGROUND);

    // Each frame uncovers more: the line's row only moves down.
    int previous_line = -1;
    for (int k = 0; k + 1 < s.frames; k++) {
        const std::string& f = frames[static_cast<size_t>(k)];
        int line_row = -1;
        for (int y = 0; y < 240 && line_row < 0; y++)
            if (pixel(f, 160, y) == LINE)
                line_row = y;
        ASSERT_GE(line_row, 0) << "frame " << k << " shows the scan line";
        EXPECT_GT(line_row, previous_line) << "frame " << k;
        if (line_row > 0) {
            EXPECT_EQ(pixel(f, 160, line_row - 1), PICTURE_RED) << "uncovered above the line, frame " << k;
        }
        if (line_row + 2 < 240) {
            EXPECT_EQ(pixel(f, 160, line_row + 2), BACKGROUND) << "covered below the line, frame " << k;
        }
        previous_line = line_row;
    }

    const std::string& last = frames[static_cast<size_t>(s.frames - 1)];
    EXPECT_EQ(pixel(last, 0, 0), BACKGROUND);
    EXPECT_EQ(pixel(last, 12, 0), PICTURE_RED);
    EXPECT_EQ(pixel(last, 160, 120), PICTURE_RED);
    EXPECT_EQ(pixel(last, 319, 239), PICTURE_RED) << "the whole picture at the end of the sweep";
    EXPECT_NE(frames[static_cast<size_t>(s.frames)], last) << "the menu follows";
}

// A release record alone, as the key driver sends it when a press was missed.
void release_power(DeviceRig& rig)
{
    int fd = open(rig.power_node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint8_t record[24] = {};
    const uint16_t type = 1, code = 116;
    const int32_t value = 0;
    memcpy(record + 16, &type, 2);
    memcpy(record + 18, &code, 2);
    memcpy(record + 20, &value, 4);
    ASSERT_EQ(write(fd, record, sizeof record), 24);
    close(fd);
}

TEST(Splash, InputThatSkipsAndInputThatDoesNot)
{
    enum class Action { push, turn_forward, turn_back, power_press, turn_cancelled, main_volume, power_release };
    struct Case {
        const char* name;
        Action action;
        bool skips;
    };
    const Case cases[] = {
        {"a push", Action::push, true},
        {"one step forward", Action::turn_forward, true},
        {"one step back", Action::turn_back, true},
        {"a power-key press", Action::power_press, true},
        {"a step forward and one back in one read", Action::turn_cancelled, false},
        {"the Main Volume knob", Action::main_volume, false},
        {"a power-key release", Action::power_release, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        add_splash(rig);
        // Long enough that an early end can only be a skip; short enough to wait out otherwise.
        const char* seconds = c.skips ? "30" : "1.5";
        rig.start({"--splash", "dark", "--splash-time", seconds, "--timeout", "1"});
        switch (c.action) {
        case Action::push: rig.push(); break;
        case Action::turn_forward: rig.turn(1); break;
        case Action::turn_back: rig.turn(-1); break;
        case Action::power_press: rig.press_power(); break;
        case Action::turn_cancelled: rig.send_midi({0xB0, 0x64, 0x01, 0xB0, 0x64, 0x7F}); break;
        case Action::main_volume: rig.send_midi({0xB0, 0x13, 0x40}); break;
        case Action::power_release: release_power(rig); break;
        }
        // A skip ends the splash at once; then the one-second countdown.
        ProcessResult r = rig.finish((c.skips ? 1 : 2.5) + PROMPT_SECONDS);
        EXPECT_EQ(r.status, 0);
        SplashLog s = splash_line(r.err, "dark");
        ASSERT_TRUE(s.found) << r.err;
        EXPECT_EQ(s.skipped, c.skips) << r.err;
        if (c.skips) {
            EXPECT_LT(s.seconds, 20.0);
        } else {
            EXPECT_GE(s.seconds, 1.5);
        }
        EXPECT_GE(s.frames, 1);
        // Whatever skipped the splash is not acted on again: the countdown starts stock.
        EXPECT_EQ(r.out, "stock\n");
    }
}

TEST(Splash, AHalfReadMessageIsCompletedInTheMenu)
{
    DeviceRig rig;
    add_splash(rig);
    rig.start({"--splash", "dark", "--splash-time", "1.5", "--timeout", "0"});
    rig.send_midi({0xB0, 0x64});  // an encoder message without its value
    ASSERT_TRUE(rig.child().wait_for_log("gridlaunch-ui: splash dark: ", 1.5 + PROMPT_SECONDS));
    rig.send_midi({0x01});
    usleep(500000);  // the menu takes the step before the push comes
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    SplashLog s = splash_line(r.err, "dark");
    ASSERT_TRUE(s.found);
    EXPECT_FALSE(s.skipped) << "no step was complete during the splash";
    EXPECT_EQ(r.out, "alpha\n") << "the value byte completed one step forward from stock";
}

TEST(Splash, NamesAndFilesThatGiveNoSplash)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* log;  // the one line that mentions the splash, "" for none at all
    };
    TempDir root;
    root.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    root.mkdir("storage/gridlaunch");
    write_splash(root.at("storage/gridlaunch/splash-dark.png"));
    root.mkdir("storage/gridlaunch/splash-folder.png");
    const std::string storage = root.at("storage");
    const Case cases[] = {
        {"off", {"--splash", "off"}, ""},
        // Values not taken as written are reported once, as every option value is.
        {"an empty name", {"--splash", ""}, "--splash \"\" names no splash picture: using off"},
        {"a name with a slash", {"--splash", "../x"}, "--splash \"../x\" names no splash picture: using off"},
        {"no time", {"--splash", "dark", "--splash-time", "0"}, ""},
        {"a negative time", {"--splash", "dark", "--splash-time", "-1"}, ""},
        {"a time without digits",
         {"--splash", "dark", "--splash-time", "soon"},
         "--splash-time \"soon\" is not a number: using 0 (no splash)"},
        {"a missing picture", {"--splash", "blue"}, "splash: {S}/gridlaunch/splash-blue.png not found"},
        {"a folder under the picture's name",
         {"--splash", "folder"},
         "splash: {S}/gridlaunch/splash-folder.png not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = offline_device_options(root.path());
        args.insert(args.end(), {"--autorun", storage, "--timeout", "1"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        ProcessResult r = run_gridlaunch(args, 1 + PROMPT_SECONDS);
        EXPECT_EQ(r.out, "stock\n");
        std::string expected = c.log;
        if (size_t at = expected.find("{S}"); at != std::string::npos)
            expected.replace(at, 3, storage);
        if (expected.empty()) {
            EXPECT_EQ(count_lines_with(r.err, "splash"), 0) << r.err;
        } else {
            EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: " + expected), 1) << r.err;
            EXPECT_EQ(count_lines_with(r.err, "splash"), 1) << r.err;
        }
    }
}

TEST(Splash, AShortTimeStillSweepsOnceAndEndsWhenUncovered)
{
    TempDir root;
    root.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    root.mkdir("storage/gridlaunch");
    write_splash(root.at("storage/gridlaunch/splash-dark.png"));
    std::vector<std::string> args = offline_device_options(root.path());
    args.insert(args.end(),
                {"--autorun", root.at("storage"), "--timeout", "1", "--splash", "dark", "--splash-time", "0.5"});
    ProcessResult r = run_gridlaunch(args, 2 + PROMPT_SECONDS);
    EXPECT_EQ(r.out, "stock\n");
    SplashLog s = splash_line(r.err, "dark");
    ASSERT_TRUE(s.found) << r.err;
    EXPECT_FALSE(s.skipped);
    // Not sooner than the sweep; that nothing is waited after it is the clock-run test's to say.
    EXPECT_GE(s.seconds, 0.8);
    EXPECT_TRUE(logged_in_order(r.err, {"GridLaunch ", "splash dark: "}));
}

}  // namespace
