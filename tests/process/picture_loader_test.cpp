// The entries' pictures decoded ahead while the menu idles: which file is opened in which order,
// the loader following the selection, and the end of the menu not waiting for a decode. A
// fanotify group watches the picture files with permission events, so the test sees every open
// (and read) of them in order and can hold one back for as long as it likes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "clock.h"
#include "device_rig.h"
#include "file_gate.h"
#include "process.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

struct OrderCase {
    int count;          // the stock entry and count - 1 folders "a", "b", ...
    const char* last;   // the entry selected at start-up
    const char* order;  // the entries whose pictures are opened, in order: stock is 0, "a" 1 ...
};

TEST(PictureLoader, OpensThePicturesNearestToTheSelectionFirst)
{
    const OrderCase cases[] = {
        {6, "b", "231405"},
        {5, "stock", "01423"},
        {4, "c", "3021"},
        {2, "a", "10"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::string("--last ") + c.last + " of " + std::to_string(c.count));
        TempDir dir;
        std::vector<std::string> pictures;
        pictures.push_back(dir.at("storage/gridlaunch/gridlaunch.png"));
        dir.mkdir("storage/gridlaunch");
        for (int i = 1; i < c.count; i++) {
            std::string name(1, static_cast<char>('a' + i - 1));
            dir.write("storage/mods/" + name + "/autorun.sh", "#!/bin/sh\n");
            pictures.push_back(dir.at("storage/mods/" + name + "/gridlaunch.png"));
        }
        FileGate gate;
        NEED_GATE(gate);
        for (int i = 0; i < c.count; i++) {
            ASSERT_TRUE(write_png(pictures[static_cast<size_t>(i)], 8, 8, 3, flat_rgb(8, 8, 0x102030u * (i + 1))));
            ASSERT_TRUE(gate.watch(pictures[static_cast<size_t>(i)], false));
        }
        ChildProcess child(offline_command(dir.path(), {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", "0",
                                                        "--last", c.last}));
        std::vector<std::string> opened = gate.opens(static_cast<size_t>(c.count), PROMPT_SECONDS);
        std::string order;
        for (const std::string& path : opened)
            for (int i = 0; i < c.count; i++)
                if (path == pictures[static_cast<size_t>(i)])
                    order += static_cast<char>('0' + i);
        EXPECT_EQ(order, c.order);
        // Each once: nothing more is opened until the end.
        ProcessResult r = child.finish(1 + PROMPT_SECONDS);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(c.last) + "\n");
        EXPECT_TRUE(gate.opens(1, 0.1).empty());
        EXPECT_EQ(count_lines_with(r.err, "image not usable"), 0) << r.err;
    }
}

// Entries 0 to 7; entry 4 has no picture, so turning to it draws its template at once while the
// loader is held in the open of entry 1's picture; the loader then goes on from entry 4.
TEST(PictureLoader, GoesOnFromWhereTheSelectionMoved)
{
    DeviceRig rig;
    const char* const extra[] = {"kappa", "lambda", "omega", "sigma"};
    for (const char* name : extra) {
        std::string folder = std::string("storage/mods/") + name;
        rig.dir.write(folder + "/autorun.sh", "#!/bin/sh\n");
        std::string title = name;
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
        rig.dir.write(folder + "/gridlaunch.txt", title + "\n");
    }
    const char* const folders[] = {"gridlaunch", "mods/alpha",  "mods/beta",  "mods/gamma",
                                   nullptr,      "mods/lambda", "mods/omega", "mods/sigma"};
    FileGate gate;
    NEED_GATE(gate);
    std::vector<std::string> pictures;
    for (const char* folder : folders) {
        pictures.push_back(folder ? rig.dir.at(std::string("storage/") + folder + "/gridlaunch.png") : "");
        if (!folder)
            continue;
        ASSERT_TRUE(write_png(pictures.back(), 8, 8, 3, flat_rgb(8, 8, 0x405060)));
        ASSERT_TRUE(gate.watch(pictures.back(), false));
    }
    rig.start({"--timeout", "0"});

    std::vector<std::string> first = gate.opens(1, PROMPT_SECONDS);
    ASSERT_EQ(first, std::vector<std::string>{pictures[0]});
    FileGate::Event held = gate.next(PROMPT_SECONDS);
    ASSERT_TRUE(held.open);
    ASSERT_EQ(held.path, pictures[1]);
    rig.turn(4);
    // The frame of entry 4 comes while entry 1's picture is still held.
    EXPECT_TRUE(rig.wait_for_frames(2, PROMPT_SECONDS));
    gate.allow(held);
    std::vector<std::string> rest = gate.opens(5, PROMPT_SECONDS);
    EXPECT_EQ(rest, (std::vector<std::string>{pictures[5], pictures[3], pictures[6], pictures[2], pictures[7]}));
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "kappa\n");
}

// The countdown ends while the loader is inside the decoder, held in a read of the picture: the
// result line comes without waiting for it, and the program ends cleanly.
TEST(PictureLoader, EndDoesNotWaitForADecodeInProgress)
{
    TempDir dir;
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    std::string picture = dir.at("storage/mods/alpha/gridlaunch.png");
    ASSERT_TRUE(write_png(picture, 640, 480, 3, noise_rgb(640, 480, 7)));
    FileGate gate;
    NEED_GATE(gate);
    ASSERT_TRUE(gate.watch(picture, true));
    ChildProcess child(offline_command(dir.path(), {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", "0"}));

    // The open, the type check's first read, the decoder's first read: the next one is held.
    FileGate::Event held;
    for (int i = 0; i < 4; i++) {
        gate.allow(held);
        held = gate.next(PROMPT_SECONDS);
        ASSERT_GE(held.fd, 0) << "event " << i;
    }
    EXPECT_FALSE(held.open);
    EXPECT_EQ(child.wait_for_line(1 + PROMPT_SECONDS), "stock");
    // Still held: the program ends with the loader blocked in that read.
    ProcessResult r = child.finish(PROMPT_SECONDS);
    gate.allow(held);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "stock\n");
    EXPECT_TRUE(logged_in_order(r.err, {"gridlaunch-ui: timeout\n", "gridlaunch-ui: selected: stock\n"})) << r.err;
    EXPECT_EQ(count_lines_with(r.err, "image not usable"), 0) << r.err;
}

// A turn and a push in one cycle start an entry whose picture nobody has decoded, while the
// loader is held inside another entry's picture: the starting screen does not wait for the
// decoder, it shows that entry's template (black at the left edge), and the result comes at once.
TEST(PictureLoader, StartingScreenDoesNotWaitForTheLoader)
{
    DeviceRig rig;
    std::string held_picture = rig.dir.at("storage/mods/alpha/gridlaunch.png");
    std::string started_picture = rig.dir.at("storage/mods/beta/gridlaunch.png");
    ASSERT_TRUE(write_png(held_picture, 640, 480, 3, noise_rgb(640, 480, 7)));
    ASSERT_TRUE(write_png(started_picture, 8, 8, 3, flat_rgb(8, 8, 0x405060)));
    FileGate gate;
    NEED_GATE(gate);
    ASSERT_TRUE(gate.watch(held_picture, true));
    ASSERT_TRUE(gate.watch(started_picture, false));
    rig.start({"--timeout", "0"});

    FileGate::Event held;
    for (int i = 0; i < 4; i++) {
        gate.allow(held);
        held = gate.next(PROMPT_SECONDS);
        ASSERT_GE(held.fd, 0) << "event " << i;
        ASSERT_EQ(held.path, held_picture);
    }
    rig.send_midi({0xB0, 0x64, 0x02, 0x90, 0x6F, 0x7F});
    EXPECT_EQ(rig.child().wait_for_line(PROMPT_SECONDS), "beta");
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    gate.allow(held);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> frames = rig.frames();
    ASSERT_EQ(frames.size(), 2u);
    const size_t at = (100 * 320 + 10) * 4;
    EXPECT_EQ(frames[1].substr(at, 4), std::string("\0\0\0\0", 4));
    EXPECT_TRUE(gate.opens(1, 0.1).empty());
}

// The rig's storage with seven more OS folders, "os1" to "os7" (titled "Os1" ... so that they
// follow the rig's three), and every entry with a flat picture of its own colour, whose opens the
// gate holds or lets through. Menu order: stock, alpha, beta, gamma, os1 ... os7.
struct SlowStorage {
    static constexpr int COUNT = 11;
    std::vector<std::string> pictures;
    static uint32_t colour(int entry) { return 0x203040u + 0x080604u * static_cast<uint32_t>(entry); }

    SlowStorage(DeviceRig& rig, FileGate& gate)
    {
        for (int i = 1; i <= 7; i++) {
            std::string folder = "storage/mods/os" + std::to_string(i);
            rig.dir.write(folder + "/autorun.sh", "#!/bin/sh\n");
            rig.dir.write(folder + "/gridlaunch.txt", "Os" + std::to_string(i) + "\n");
        }
        const char* const fixed[] = {"gridlaunch", "mods/alpha", "mods/beta", "mods/gamma"};
        for (int i = 0; i < COUNT; i++) {
            std::string folder = i < 4 ? fixed[i] : "mods/os" + std::to_string(i - 3);
            pictures.push_back(rig.dir.at("storage/" + folder + "/gridlaunch.png"));
            EXPECT_TRUE(write_png(pictures.back(), 8, 8, 3, flat_rgb(8, 8, colour(i))));
            EXPECT_TRUE(gate.watch(pictures.back(), false));
        }
    }
    int entry_of(const std::string& path) const
    {
        for (int i = 0; i < COUNT; i++)
            if (pictures[static_cast<size_t>(i)] == path)
                return i;
        return -1;
    }
};

// A pixel of a frame as the rig collects it (the panel's B, G, R, 0 bytes).
uint32_t frame_pixel(const std::string& frame, int x, int y)
{
    const auto* p = reinterpret_cast<const uint8_t*>(frame.data()) + (static_cast<size_t>(y) * 320 + x) * 4;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// A far turn while the loader is held inside another entry's picture: the turned-to entry is
// drawn at once (its template), a push then gives its id at once, and once the held decode ends
// the loader takes that entry's picture next and the menu shows it; no picture is opened twice.
TEST(PictureLoader, AFarTurnNeverWaitsForTheLoader)
{
    for (bool push_while_held : {true, false}) {
        SCOPED_TRACE(push_while_held ? "push while the loader is held" : "the loader goes on");
        DeviceRig rig;
        FileGate gate;
        NEED_GATE(gate);
        SlowStorage storage(rig, gate);
        rig.start({"--timeout", "0"});

        FileGate::Event first = gate.next(PROMPT_SECONDS);
        ASSERT_EQ(storage.entry_of(first.path), 0);
        gate.allow(first);
        FileGate::Event held = gate.next(PROMPT_SECONDS);
        ASSERT_EQ(storage.entry_of(held.path), 1);
        ASSERT_TRUE(rig.wait_for_frames(1, PROMPT_SECONDS));
        EXPECT_EQ(frame_pixel(rig.frames()[0], 160, 120), 0x203040u);

        rig.turn(6);  // to os3, entry 6, which nobody has opened
        ASSERT_TRUE(rig.wait_for_frames(2, PROMPT_SECONDS)) << "the turn waited for the loader";
        EXPECT_EQ(frame_pixel(rig.frames()[1], 10, 100), 0x000000u) << "os3's template";
        if (push_while_held) {
            rig.push();
            EXPECT_EQ(rig.child().wait_for_line(PROMPT_SECONDS), "os3");
            ProcessResult r = rig.finish(PROMPT_SECONDS);
            gate.allow(held);
            EXPECT_EQ(r.status, 0);
            continue;
        }
        gate.allow(held);
        FileGate::Event next = gate.next(PROMPT_SECONDS);
        EXPECT_EQ(storage.entry_of(next.path), 6) << next.path;
        gate.allow(next);
        ASSERT_TRUE(rig.wait_for_frames(3, PROMPT_SECONDS)) << "os3's picture was never shown";
        EXPECT_EQ(frame_pixel(rig.frames()[2], 160, 120), 0x505458u);
        // The loader goes on with the rest, each once.
        std::vector<std::string> rest = gate.opens(SlowStorage::COUNT - 3, PROMPT_SECONDS);
        EXPECT_EQ(rest.size(), static_cast<size_t>(SlowStorage::COUNT - 3));
        rig.push();
        ProcessResult r = rig.finish(PROMPT_SECONDS);
        EXPECT_EQ(r.out, "os3\n");
        EXPECT_TRUE(gate.opens(1, 0.1).empty()) << "a picture opened twice";
        std::vector<int> seen;
        for (const std::string& path : rest)
            seen.push_back(storage.entry_of(path));
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 7, 8, 9, 10}));
    }
}

// The preselected entry's picture still being decoded: the first frame waits for it, and the
// countdown starts from that frame, so a decode longer than the countdown still shows the menu
// with every number.
TEST(PictureLoader, TheCountdownStartsFromTheFirstFrame)
{
    DeviceRig rig;
    FileGate gate;
    NEED_GATE(gate);
    SlowStorage storage(rig, gate);
    rig.start({"--timeout", "2"});
    FileGate::Event held = gate.next(PROMPT_SECONDS);
    ASSERT_EQ(storage.entry_of(held.path), 0);
    // Longer than the whole countdown.
    usleep(2500 * 1000);
    EXPECT_EQ(rig.frame_bytes(), 0u) << "a frame before the preselected picture was decoded";
    gate.allow(held);
    ProcessResult r = rig.finish(2 + PROMPT_SECONDS);
    EXPECT_EQ(r.out, "stock\n");
    std::vector<std::string> frames = rig.frames();
    // "Auto start in 2 s", "... 1 s", then the starting screen.
    ASSERT_EQ(frames.size(), 3u) << r.err;
    for (const std::string& frame : frames)
        EXPECT_EQ(frame_pixel(frame, 160, 120), 0x203040u);
}

// A preselected picture that is not decoded in time: the first frame shows the template after
// the first-frame wait, the menu runs meanwhile, and the picture follows once decoded.
TEST(PictureLoader, TheFirstFrameWaitsForThePictureOnlySoLong)
{
    DeviceRig rig;
    FileGate gate;
    NEED_GATE(gate);
    SlowStorage storage(rig, gate);
    rig.start({"--timeout", "0"});
    FileGate::Event held = gate.next(PROMPT_SECONDS);
    ASSERT_EQ(storage.entry_of(held.path), 0);
    ASSERT_TRUE(rig.wait_for_frames(1, 5 + PROMPT_SECONDS)) << "the first frame waited for the decode";
    EXPECT_EQ(frame_pixel(rig.frames()[0], 10, 100), 0x000000u) << "the stock entry's template";
    gate.allow(held);
    ASSERT_TRUE(rig.wait_for_frames(2, PROMPT_SECONDS));
    EXPECT_EQ(frame_pixel(rig.frames()[1], 160, 120), 0x203040u);
    std::vector<std::string> rest = gate.opens(SlowStorage::COUNT - 1, PROMPT_SECONDS);
    EXPECT_EQ(rest.size(), static_cast<size_t>(SlowStorage::COUNT - 1));
    rig.push();
    EXPECT_EQ(rig.finish(PROMPT_SECONDS).out, "stock\n");
}

// With a splash, the loader decodes the preselected entry's picture while the splash shows: its
// open comes before the splash has ended, and the splash ends while that decode is held.
TEST(PictureLoader, DecodesWhileTheSplashShows)
{
    DeviceRig rig;
    FileGate gate;
    NEED_GATE(gate);
    SlowStorage storage(rig, gate);
    ASSERT_TRUE(write_png(rig.storage + "/gridlaunch/splash-dark.png", 32, 24, 3, flat_rgb(32, 24, 0x884422)));
    rig.start({"--timeout", "0", "--splash", "dark", "--splash-time", "2"});
    FileGate::Event held = gate.next(PROMPT_SECONDS);
    ASSERT_EQ(storage.entry_of(held.path), 0);
    EXPECT_FALSE(rig.child().wait_for_log("gridlaunch-ui: splash dark: ", 0.1)) << "opened after the splash";
    EXPECT_TRUE(rig.child().wait_for_log("gridlaunch-ui: splash dark: ", 2 + PROMPT_SECONDS));
    gate.allow(held);
    std::vector<std::string> rest = gate.opens(SlowStorage::COUNT - 1, PROMPT_SECONDS);
    EXPECT_EQ(rest.size(), static_cast<size_t>(SlowStorage::COUNT - 1));
    rig.push();
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    EXPECT_EQ(r.out, "stock\n");
    EXPECT_EQ(count_lines_with(r.err, "image not usable"), 0) << r.err;
}

// The nice value of the program's thread named name, or -100 when there is none.
int thread_nice(pid_t pid, const char* name)
{
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& tid : folder_names(tasks)) {
        if (read_file(tasks + "/" + tid + "/comm") != std::string(name) + "\n")
            continue;
        std::string stat = read_file(tasks + "/" + tid + "/stat");
        // Fields after the command's closing parenthesis: state is the 3rd, nice the 19th.
        size_t at = stat.rfind(')');
        std::vector<std::string> fields;
        for (size_t p = at + 2; p < stat.size();) {
            size_t end = stat.find(' ', p);
            fields.push_back(stat.substr(p, end - p));
            p = end == std::string::npos ? stat.size() : end + 1;
        }
        return fields.size() > 16 ? std::stoi(fields[16]) : -100;
    }
    return -100;
}

// Once the loader has finished every picture, browsing shows each from what it decoded: no file
// is opened again, and the frame holds the picture.
TEST(PictureLoader, BrowsingShowsWhatTheLoaderDecoded)
{
    DeviceRig rig;
    FileGate gate;
    NEED_GATE(gate);
    SlowStorage storage(rig, gate);
    rig.start({"--timeout", "0"});
    ASSERT_EQ(gate.opens(SlowStorage::COUNT, PROMPT_SECONDS).size(), static_cast<size_t>(SlowStorage::COUNT));
    ASSERT_TRUE(rig.wait_for_frames(1, PROMPT_SECONDS));
    // Until the loader has finished the last one and its thread has ended.
    double until = monotonic_seconds() + PROMPT_SECONDS;
    while (thread_nice(rig.child().pid(), "pictures") != -100 && monotonic_seconds() < until)
        usleep(10 * 1000);
    rig.turn(-2);  // to os6, entry 9
    ASSERT_TRUE(rig.wait_for_frames(2, PROMPT_SECONDS));
    EXPECT_EQ(frame_pixel(rig.frames()[1], 160, 120), 0x686664u);
    rig.turn(4);  // to beta, entry 2
    ASSERT_TRUE(rig.wait_for_frames(3, PROMPT_SECONDS));
    EXPECT_EQ(frame_pixel(rig.frames()[2], 160, 120), 0x303c48u);
    rig.push();
    EXPECT_EQ(rig.finish(PROMPT_SECONDS).out, "beta\n");
    EXPECT_TRUE(gate.opens(1, 0.1).empty()) << "a picture opened twice";
}

// The loader runs below the menu's priority: nice 10, read while it is held in a picture.
TEST(PictureLoader, DecodesAtALowerPriority)
{
    DeviceRig rig;
    FileGate gate;
    NEED_GATE(gate);
    SlowStorage storage(rig, gate);
    rig.start({"--timeout", "0"});
    FileGate::Event held = gate.next(PROMPT_SECONDS);
    ASSERT_GE(held.fd, 0);
    EXPECT_EQ(thread_nice(rig.child().pid(), "pictures"), 10);
    EXPECT_EQ(thread_nice(rig.child().pid(), "gridlaunch-ui"), 0);
    gate.allow(held);
    rig.push();
    EXPECT_EQ(rig.finish(PROMPT_SECONDS).out, "stock\n");
}

// Told to stop while it is held in a picture, the loader takes no other once that one ends. The
// program is kept from ending meanwhile by a screen that takes the last frame only when the
// test reads it.
TEST(PictureLoader, TakesNoPictureOnceStopped)
{
    DeviceRig rig(RigParts{true, true, false});
    FileGate gate;
    NEED_GATE(gate);
    SlowStorage storage(rig, gate);
    const std::string fb = rig.dir.at("screen");
    ASSERT_EQ(mkfifo(fb.c_str(), 0644), 0);
    int screen = open(fb.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(screen, 0);
    rig.start({"--timeout", "0", "--fb", fb});
    FileGate::Event first = gate.next(PROMPT_SECONDS);
    gate.allow(first);
    FileGate::Event held = gate.next(PROMPT_SECONDS);
    ASSERT_EQ(storage.entry_of(held.path), 1);

    // Reads one whole frame from the screen, within PROMPT_SECONDS.
    auto read_frame = [&] {
        size_t got = 0;
        std::string frame(307200, '\0');
        double until = monotonic_seconds() + PROMPT_SECONDS;
        while (got < frame.size() && monotonic_seconds() < until) {
            pollfd p{screen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = read(screen, frame.data() + got, frame.size() - got);
            if (n > 0)
                got += static_cast<size_t>(n);
        }
        return got;
    };
    ASSERT_EQ(read_frame(), 307200u);
    rig.push();
    // The starting screen now waits in the screen's write; the loader was told to stop before.
    EXPECT_EQ(rig.child().wait_for_line(0.3), "");
    gate.allow(held);
    FileGate::Event after = gate.next(0.5);
    EXPECT_LT(after.fd, 0) << "opened after the stop: " << after.path;
    gate.allow(after);
    EXPECT_EQ(read_frame(), 307200u);
    ProcessResult r = rig.finish(PROMPT_SECONDS);
    close(screen);
    EXPECT_EQ(r.out, "stock\n");
}

}  // namespace
