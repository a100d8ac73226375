// The entries' pictures decoded ahead while the menu idles: which file is opened in which order,
// the loader following the selection, and the end of the menu not waiting for a decode. A
// fanotify group watches the picture files with permission events, so the test sees every open
// (and read) of them in order and can hold one back for as long as it likes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <unistd.h>
#include <vector>

#include "clock.h"
#include "device_rig.h"
#include "process.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

// The opens and reads of chosen files, each one waiting until the test answers it. Closing the
// group answers whatever is still waiting.
class FileGate {
public:
    FileGate() { fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE); }
    ~FileGate()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileGate(const FileGate&) = delete;
    FileGate& operator=(const FileGate&) = delete;

    bool ready() const { return fd_ >= 0; }
    bool watch(const std::string& path, bool reads)
    {
        uint64_t mask = FAN_OPEN_PERM | (reads ? FAN_ACCESS_PERM : 0);
        return fanotify_mark(fd_, FAN_MARK_ADD, mask, AT_FDCWD, path.c_str()) == 0;
    }

    struct Event {
        int fd = -1;  // held until answered
        bool open = false;
        std::string path;
    };
    // The next open or read within timeout_seconds, held; fd -1 when none came.
    Event next(double timeout_seconds)
    {
        Event e;
        double until = monotonic_seconds() + timeout_seconds;
        while (pending_.empty()) {
            int left = static_cast<int>((until - monotonic_seconds()) * 1000);
            if (left <= 0)
                return e;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            for (auto* m = reinterpret_cast<fanotify_event_metadata*>(buf); n > 0 && FAN_EVENT_OK(m, n);
                 m = FAN_EVENT_NEXT(m, n)) {
                Event got;
                got.fd = m->fd;
                got.open = (m->mask & FAN_OPEN_PERM) != 0;
                char link[64];
                char target[4096];
                snprintf(link, sizeof link, "/proc/self/fd/%d", m->fd);
                ssize_t t = readlink(link, target, sizeof target - 1);
                got.path.assign(target, t > 0 ? static_cast<size_t>(t) : 0);
                pending_.push_back(got);
            }
        }
        e = pending_.front();
        pending_.erase(pending_.begin());
        return e;
    }
    void allow(Event& e)
    {
        if (e.fd < 0)
            return;
        fanotify_response r{e.fd, FAN_ALLOW};
        (void)!write(fd_, &r, sizeof r);
        close(e.fd);
        e.fd = -1;
    }
    // Lets every event through until n opens have come or timeout_seconds pass; the files
    // opened, in order.
    std::vector<std::string> opens(size_t n, double timeout_seconds)
    {
        std::vector<std::string> out;
        double until = monotonic_seconds() + timeout_seconds;
        while (out.size() < n) {
            Event e = next(until - monotonic_seconds());
            if (e.fd < 0)
                break;
            if (e.open)
                out.push_back(e.path);
            allow(e);
        }
        return out;
    }

private:
    int fd_ = -1;
    std::vector<Event> pending_;
};

std::vector<std::string> with_offline(const TempDir& dir, std::vector<std::string> extra)
{
    std::vector<std::string> args = {gridlaunch_binary()};
    std::vector<std::string> offline = offline_device_options(dir.path());
    args.insert(args.end(), offline.begin(), offline.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

#define NEED_GATE(gate)                                                                         \
    if (!(gate).ready())                                                                        \
        GTEST_SKIP() << "fanotify permission events are not available here: " << strerror(errno)

struct OrderCase {
    int count;         // the stock entry and count - 1 folders "a", "b", ...
    const char* last;  // the entry selected at start-up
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
        ChildProcess child(with_offline(dir, {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", "0",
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
    const char* const folders[] = {"gridlaunch", "mods/alpha", "mods/beta", "mods/gamma",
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
    ChildProcess child(with_offline(dir, {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", "0"}));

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

}  // namespace
