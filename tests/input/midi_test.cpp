/*
 * Checks the MIDI input of a control surface, from decoding single bytes and finding the sound
 * card to writing with a deadline, reading the port and opening it. The parser and card tests are
 * tables of input and expected result. Reads go through a pipe whose read end is the port's
 * descriptor, with poll events passed in by hand. Opening runs against a temporary card list and
 * device directory set through the global options, where a pseudo-terminal, a directory or
 * /dev/full takes the place of the device node.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/options.h"
#include "capture.h"
#include "device_pipe.h"
#include "input/input_cycle.h"
#include "input/midi.h"
#include "pty.h"
#include "saved_options.h"
#include "surface_bytes.h"
#include "tmpdir.h"

namespace {

// Bytes for one parser, and what the events they raise must add up to; pushed is true if at least
// one event reports a push.
struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> steps;  // the non-zero results, in order
    bool pushed;
    int volume;  // the last Main Volume position, -1 for none
};

TEST(MidiParseByte, DecodesEncoderPushAndMainVolume)
{
    // Encoder values are seven-bit two's complement: 0x3F is 63, 0x40 is 64 - 128 = -64 and 0x7F
    // is 127 - 128 = -1. In these rows controller 0x64 and the push count on channel 1 and are
    // ignored on channel 2, while controller 0x13 is taken from channels 1, 2 and 16 alike.
    const ParseCase cases[] = {
        {"one step forward", {0xB0, 0x64, 0x01}, {1}, false, -1},
        {"largest step forward", {0xB0, 0x64, 0x3F}, {63}, false, -1},
        {"one step back", {0xB0, 0x64, 0x7F}, {-1}, false, -1},
        {"largest step back", {0xB0, 0x64, 0x40}, {-64}, false, -1},
        {"zero steps", {0xB0, 0x64, 0x00}, {}, false, -1},
        {"running status", {0xB0, 0x64, 0x01, 0x64, 0x01, 0x64, 0x7F}, {1, 1, -1}, false, -1},
        {"clock between status and data", {0xB0, 0xF8, 0x64, 0x01}, {1}, false, -1},
        {"real-time between data bytes", {0xB0, 0x64, 0xFA, 0x01, 0xFE, 0x64, 0xFF, 0x02}, {1, 2}, false, -1},
        {"encoder on channel 2", {0xB1, 0x64, 0x01}, {}, false, -1},
        {"Main Volume on channel 2", {0xB1, 0x13, 0x50}, {}, false, 80},
        {"Main Volume on channel 1", {0xB0, 0x13, 0x50}, {}, false, 80},
        {"Main Volume on channel 16 at the top", {0xBF, 0x13, 0x7F}, {}, false, 127},
        {"Main Volume at zero", {0xB0, 0x13, 0x00}, {}, false, 0},
        {"Main Volume then a step under running status", {0xB0, 0x13, 0x22, 0x64, 0x05}, {5}, false, 0x22},
        {"push", {0x90, 0x6F, 0x7F}, {}, true, -1},
        {"push with the smallest velocity", {0x90, 0x6F, 0x01}, {}, true, -1},
        {"push released (velocity 0)", {0x90, 0x6F, 0x00}, {}, false, -1},
        {"push on channel 2", {0x91, 0x6F, 0x7F}, {}, false, -1},
        {"note off", {0x80, 0x6F, 0x40}, {}, false, -1},
        {"another note", {0x90, 0x6E, 0x7F}, {}, false, -1},
        {"push under running status", {0x90, 0x10, 0x7F, 0x6F, 0x7F}, {}, true, -1},
        {"position answer holds 13 50 inside system exclusive",
         {0xF0, 0x47, 0x7F, 0x5C, 0x42, 0x13, 0x50, 0xF7},
         {},
         false,
         -1},
        {"data after the end of system exclusive", {0xF0, 0x01, 0xF7, 0x64, 0x01}, {}, false, -1},
        {"system exclusive cancels running status", {0xB0, 0x64, 0x01, 0xF0, 0xF7, 0x64, 0x01}, {1}, false, -1},
        {"system exclusive inside a message", {0xB0, 0x64, 0xF0, 0x01, 0xF7, 0x01}, {}, false, -1},
        {"a status byte ends system exclusive", {0xF0, 0x01, 0x02, 0xB0, 0x64, 0x01}, {1}, false, -1},
        {"system common cancels running status",
         {0xB0, 0x64, 0x01, 0xF1, 0x64, 0x01, 0xF6, 0x64, 0x01},
         {1},
         false,
         -1},
        {"program change takes one data byte", {0xC0, 0x05, 0x06, 0x64, 0x01}, {}, false, -1},
        {"channel pressure takes one data byte", {0xD0, 0x64, 0x01}, {}, false, -1},
        {"pitch bend takes two", {0xE0, 0x64, 0x01, 0xB0, 0x64, 0x02}, {2}, false, -1},
        {"a new status drops a half message", {0xB0, 0x64, 0xB0, 0x64, 0x03}, {3}, false, -1},
        {"data without any status", {0x64, 0x01, 0x13, 0x50}, {}, false, -1},
        {"a step sum larger than a menu", {0xB0, 0x64, 0x0A}, {10}, false, -1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each row keeps running status or an open system exclusive message from
        // leaking into the next row.
        MidiParser parser{};
        std::vector<int> steps;
        bool pushed = false;
        int volume = -1;
        for (uint8_t b : c.bytes) {
            const MidiEvent e = midi_parse_byte(parser, b);
            // A turn of 0 steps looks the same as no event here, which is why the "zero steps" row
            // expects an empty list.
            if (e.steps != 0)
                steps.push_back(e.steps);
            pushed = pushed || e.pushed;
            // Position 0 is a real reading, so a negative value, not zero, means that the byte
            // reported no knob position.
            if (e.knob >= 0)
                volume = e.knob;
            // The conditions add up as 0 or 1 apiece, so a sum of 2 would mean that one byte
            // raised two kinds of event.
            EXPECT_LE((e.steps != 0) + e.pushed + (e.knob >= 0), 1) << "one message, one event";
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(pushed, c.pushed);
        EXPECT_EQ(volume, c.volume);
    }
}

// The text of a card list and the card number expected from it, -1 for no match.
struct CardCase {
    const char* name;
    const char* list;
    int card;
};

TEST(FindSurfaceCard, MatchesTheIdOrTheDescription)
{
    // A line matches if its id is exactly Surface once the padding on the right is gone, or if
    // Control Surface follows the bracket on the same line; an empty id rules the line out. The
    // list is taken from the top, so with card 5 matching by description and card 1 by id further
    // down, the answer is 5.
    const CardCase cases[] = {
        {"a usual card list",
         " 0 [rockchiprk817  ]: rockchip_rk817 - rockchip,rk817-codec\n"
         "                      rockchip,rk817-codec\n"
         " 1 [Surface        ]: USB-Audio - MPC Control Surface\n"
         "                      Akai Professional MPC Control Surface at usb-xhci-hcd.0.auto-1\n",
         1},
        {"id Surface without padding", " 3 [Surface]: MIDI - Pads\n", 3},
        {"a two-digit card number", "10 [Surface        ]: USB-Audio - x\n", 10},
        {"Control Surface in the description of another id",
         " 2 [Force          ]: USB-Audio - Akai Control Surface 2\n", 2},
        {"id Surface2", " 1 [Surface2       ]: USB-Audio - MPC Pads\n", -1},
        {"id in lower case", " 1 [surface        ]: USB-Audio - MPC Pads\n", -1},
        {"id with a leading space", " 1 [ Surface       ]: USB-Audio - MPC Pads\n", -1},
        {"Control Surface only on a description line",
         " 0 [Codec          ]: codec - codec\n"
         "                      Control Surface\n",
         -1},
        {"an empty id", " 5 []: Control Surface\n", -1},
        {"no brackets", " 4 Surface: Control Surface\n", -1},
        {"the first match wins",
         " 2 [Surface        ]: A - first\n"
         " 3 [Surface        ]: B - second\n",
         2},
        {"a description match before an id match",
         " 5 [MPCLive        ]: USB-Audio - Control Surface\n"
         " 1 [Surface        ]: USB-Audio - x\n",
         5},
        {"an empty list", "", -1},
        {"no sound cards", "--- no soundcards ---\n", -1},
    };
    TempDir dir;
    SavedOptions saved;
    for (const CardCase& c : cases) {
        std::string path = dir.write("cards", c.list);
        options.cards = path.c_str();
        EXPECT_EQ(find_surface_card(), c.card) << c.name;
    }
    // A list that cannot be opened gives the same -1 as a list without a match.
    std::string missing = dir.at("no-such-file");
    options.cards = missing.c_str();
    EXPECT_EQ(find_surface_card(), -1);
}

TEST(FindSurfaceCard, LongIdsAreCutAndLinesCountInPiecesOf255Bytes)
{
    struct LongCase {
        std::string list;
        int card;
    };
    // In the first row the cut leaves 63 letters S, which is not the id. In the second the id is 7
    // letters and 80 spaces; the cut leaves 56 of the spaces, and trimming those gives Surface
    // again.
    const LongCase cases[] = {
        {" 7 [" + std::string(100, 'S') + "]: x - y\n", -1},
        // cut to 63 bytes, the padding that is left is trimmed
        {" 8 [Surface" + std::string(80, ' ') + "]: x - y\n", 8},
        // the description words lie beyond the first 255 bytes: a piece of its own, no card number
        {" 9 [Pads           ]: " + std::string(300, 'x') + " Control Surface\n", -1},
    };
    TempDir dir;
    SavedOptions saved;
    for (const LongCase& c : cases) {
        std::string path = dir.write("cards", c.list);
        options.cards = path.c_str();
        EXPECT_EQ(find_surface_card(), c.card) << c.list;
    }
}

// Needs a non-blocking descriptor: the loop ends when write refuses a chunk because the pipe is
// full, whereas a blocking write with no reader would never return.
void fill_pipe(int fd)
{
    std::vector<uint8_t> chunk(4096, 0x55);
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
}

TEST(WriteWithTimeout, GivesUpAfterTheDeadlineWhenNothingDrains)
{
    int p[2];
    // O_NONBLOCK matters for the write end: a blocking write to a full pipe would sit in the
    // kernel past any deadline.
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    fill_pipe(p[1]);
    const uint8_t bytes[16] = {};
    EXPECT_EQ(write_with_timeout(p[1], bytes, sizeof bytes), -1);
    // The read end is still open at this point. Were it closed first, the write would meet a
    // broken pipe (EPIPE) and not a full one.
    EXPECT_EQ(errno, EAGAIN);
    close(p[0]);
    close(p[1]);
}

TEST(WriteWithTimeout, ContinuesPartialWritesUntilEverythingIsOut)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    // More than the 65536 bytes a Linux pipe holds by default, so a single write cannot take it
    // all and the rest has to wait for the reader.
    std::vector<uint8_t> message(100000);
    // Neighbouring bytes differ, and the pattern repeats after 256 bytes, so resuming a partial
    // write a few bytes off shows up in the comparison.
    for (size_t i = 0; i < message.size(); i++)
        message[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buf[4096];
        while (got.size() < message.size()) {
            pollfd pf{p[0], POLLIN, 0};
            // The limit of 5 seconds lets the thread end if the writer gives up early; without it
            // join() below could wait forever.
            if (poll(&pf, 1, 5000) <= 0)
                break;
            ssize_t n = read(p[0], buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
    });
    EXPECT_EQ(write_with_timeout(p[1], message.data(), message.size()), 0);
    // The reader fills got without a lock, so it must have ended before got is compared.
    reader.join();
    EXPECT_TRUE(got == message);
    close(p[0]);
    close(p[1]);
}

TEST(WriteWithTimeout, OtherErrorsFailAtOnce)
{
    const uint8_t bytes[4] = {};
    // Waiting cannot mend a bad descriptor, unlike a full pipe, and the caller must still find the
    // reason in errno.
    EXPECT_EQ(write_with_timeout(-1, bytes, sizeof bytes), -1);
    EXPECT_EQ(errno, EBADF);
}

// The surface port as a pipe: the port's descriptor is the read end.
struct SurfaceHolder {
    SurfacePort surface;
};
// Bases are built in the order listed, so surface already exists when DevicePipe is handed its fd.
// As a member of SurfacePipe it would be built after DevicePipe.
struct SurfacePipe : SurfaceHolder, DevicePipe {
    SurfacePipe() : DevicePipe(surface.fd) {}
};

TEST(ReadSurface, SumsTheStepsOfARead)
{
    SurfacePipe port;
    // Two single steps, volume 0x50 = 80 and one step back run under the first 0xB0; then come the
    // push and, under a new 0xB0, three steps: 1 + 1 - 1 + 3 = 4.
    port.send({0xB0, 0x64, 0x01, 0x64, 0x01, 0x13, 0x50, 0x64, 0x7F, 0x90, 0x6F, 0x7F, 0xB0, 0x64, 0x03});
    InputCycle cycle;
    read_surface(port.surface, POLLIN, cycle);
    EXPECT_EQ(cycle.encoder_steps, 4);
    EXPECT_TRUE(cycle.encoder_pushed);
    // The power button tests fill the same InputCycle type, and surface bytes must leave that flag
    // alone.
    EXPECT_FALSE(cycle.power_pressed);
    EXPECT_EQ(port.surface.main_volume, 80);
    EXPECT_EQ(port.surface.fd, port.read_end);

    // The knob's position stays until it moves again.
    port.send({0xB0, 0x64, 0x01});
    read_surface(port.surface, POLLIN, cycle);
    EXPECT_EQ(port.surface.main_volume, 80);
    // Zero must replace the stored 80 and not be mistaken for a knob that has not moved.
    port.send({0xB0, 0x13, 0x00});
    read_surface(port.surface, POLLIN, cycle);
    EXPECT_EQ(port.surface.main_volume, 0);
}

// The parser's state lasts from one read to the next: a message whose bytes come in two reads
// completes with the second, under the running status the first one set.
TEST(ReadSurface, AMessageSplitOverReadsCompletesWithTheLaterOne)
{
    // In the 0xC0 row, 0x06 is a whole message under running status; 0xB0 0x64 then starts
    // another, which 0x7E completes as 126 - 128 = -2. In the 0xF0 row the first 0x64 0x01 still
    // belongs to the system exclusive message, so just the pair after 0xB0 counts.
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> reads;
        std::vector<int> steps;  // per read
        std::vector<bool> pushed;
    } cases[] = {
        {"status and number, then the value", {{0xB0, 0x64}, {0x7E}}, {0, -2}, {false, false}},
        {"status alone, then the rest", {{0xB0}, {0x64, 0x03}}, {0, 3}, {false, false}},
        {"running status over three reads",
         {{0xB0, 0x64, 0x01, 0x64}, {0x01, 0x64}, {0x02}},
         {1, 1, 2},
         {false, false, false}},
        {"a push split after its note number", {{0x90, 0x6F}, {0x7F}}, {0, 0}, {false, true}},
        {"one-byte messages between reads keep their running status",
         {{0xC0, 0x05}, {0x06, 0xB0, 0x64}, {0x7E}},
         {0, 0, -2},
         {false, false, false}},
        {"system exclusive open over a read",
         {{0xF0, 0x01}, {0x64, 0x01, 0xF7, 0xB0, 0x64, 0x01}},
         {0, 1},
         {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One port serves all reads of a row and so carries the parser state along, while each
        // read gets a new InputCycle; the expected steps are therefore per read, not a running
        // sum.
        SurfacePipe port;
        for (size_t i = 0; i < c.reads.size(); i++) {
            port.send(c.reads[i]);
            InputCycle cycle;
            read_surface(port.surface, POLLIN, cycle);
            EXPECT_EQ(cycle.encoder_steps, c.steps[i]) << "read " << i;
            EXPECT_EQ(cycle.encoder_pushed, c.pushed[i]) << "read " << i;
        }
    }
}

TEST(ReadSurface, ReadsAtMost256BytesACycle)
{
    SurfacePipe port;
    // One status byte and 150 pairs of one step make 301 bytes, 45 more than a read may take.
    std::vector<uint8_t> turns{0xB0};
    while (turns.size() < 301)
        turns.insert(turns.end(), {0x64, 0x01});
    port.send(turns);
    InputCycle first;
    read_surface(port.surface, POLLIN, first);
    EXPECT_EQ(first.encoder_steps, 127);  // 255 data bytes after the status: 127 messages and a half
    InputCycle second;
    read_surface(port.surface, POLLIN, second);
    // The 45 bytes left are the value that completes the split message and 22 pairs: 1 + 22 = 23.
    // With the 127 from before that makes 150, so no step is lost at the limit.
    EXPECT_EQ(second.encoder_steps, 23);
}

TEST(ReadSurface, NothingIsReadWithoutInputOrHangUpEvents)
{
    SurfacePipe port;
    port.send({0xB0, 0x64, 0x01});
    InputCycle cycle;
    // POLLOUT leads to no read, so the bytes stay in the pipe and the POLLIN call below finds
    // them.
    read_surface(port.surface, POLLOUT, cycle);
    EXPECT_EQ(cycle.encoder_steps, 0);
    read_surface(port.surface, POLLIN, cycle);
    EXPECT_EQ(cycle.encoder_steps, 1);
}

TEST(ReadSurface, AnEmptyReadClosesThePortOnlyOnHangUpOrError)
{
    SurfacePipe port;
    InputCycle cycle;
    read_surface(port.surface, POLLIN, cycle);  // nothing there yet: not a reason to give up
    EXPECT_EQ(port.surface.fd, port.read_end);

    port.send({0x90, 0x6F, 0x7F});
    port.hang_up();
    // The hang-up flag is set here too, but the read brings bytes, so the port has to stay open
    // for one more call.
    read_surface(port.surface, POLLIN | POLLHUP, cycle);  // data before the hang-up is still taken
    EXPECT_TRUE(cycle.encoder_pushed);
    EXPECT_EQ(port.surface.fd, port.read_end);
    // The pipe is now empty as well as hung up: this read brings nothing, the port is closed and
    // fd goes back to -1.
    read_surface(port.surface, POLLHUP, cycle);
    EXPECT_EQ(port.surface.fd, -1);
}

// A card list and a sound device directory in a temporary place, together with the port under
// test. In the default list the surface is card 1, which is why node() builds names that start
// with midiC1D.
struct SurfaceTree {
    TempDir dir;
    // Members are built before the constructor body runs, so this exists before the options are
    // pointed at the tree.
    SavedOptions saved;
    // The options are set from c_str() of cards and snd, so both strings are members and last as
    // long as the tree.
    std::string cards;
    std::string snd;
    SurfaceTree(const char* list = " 0 [Codec          ]: codec - c\n 1 [Surface        ]: USB-Audio - MPC\n")
    {
        cards = dir.write("cards", list);
        snd = dir.mkdir("snd");
        options.cards = cards.c_str();
        options.snd = snd.c_str();
    }
    // Runs for tests that leave the port open and also for those where it never opened and fd is
    // still -1.
    ~SurfaceTree() { close_surface_port(port); }
    SurfacePort port;
    std::string node(int d) const { return snd + "/midiC1D" + std::to_string(d); }
};

TEST(OpenSurfacePort, SwitchesTheLightsOffAndAsksForPositions)
{
    SurfaceTree tree;
    RawPty pty;
    // Devices 0 and 1 do not exist, so the search must pass over them before it opens the terminal
    // through this link.
    ASSERT_EQ(symlink(pty.slave_path().c_str(), tree.node(2).c_str()), 0);
    FdCapture log(2);
    open_surface_port(tree.port);
    std::string text = log.text();
    ASSERT_GE(tree.port.fd, 0);
    EXPECT_EQ(text, "gridlaunch-ui: encoder: " + tree.node(2) + "\ngridlaunch-ui: surface lights off\n");
    const std::string expected = expected_surface_start();
    // Fixes the length of the expected bytes, so a helper that returned too few could not make the
    // comparison below pass by matching less.
    ASSERT_EQ(expected.size(), 293u);
    EXPECT_TRUE(pty.take(expected.size()) == expected);
    int flags = fcntl(tree.port.fd, F_GETFL);
    EXPECT_TRUE(flags & O_NONBLOCK);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    // Close-on-exec keeps the descriptor from being inherited by programs that the process starts.
    EXPECT_TRUE(fcntl(tree.port.fd, F_GETFD) & FD_CLOEXEC);
}

TEST(OpenSurfacePort, TakesAReadOnlyNodeBeforeALaterWritableOne)
{
    SurfaceTree tree;
    RawPty pty;
    // A directory opens for reading only, which stands in for a read-only device node.
    ASSERT_EQ(mkdir(tree.node(0).c_str(), 0755), 0);
    ASSERT_EQ(symlink(pty.slave_path().c_str(), tree.node(1).c_str()), 0);
    FdCapture log(2);
    open_surface_port(tree.port);
    EXPECT_EQ(log.text(),
              "gridlaunch-ui: encoder: " + tree.node(0) + " (read only, Main Volume unknown until moved)\n");
    ASSERT_GE(tree.port.fd, 0);
    const int flags = fcntl(tree.port.fd, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    // The menu reads whatever poll woke it for; a blocking read would hold the loop.
    EXPECT_TRUE(flags & O_NONBLOCK) << "the read-only port blocks";
    EXPECT_TRUE(fcntl(tree.port.fd, F_GETFD) & FD_CLOEXEC);
    // The terminal behind node 1 is watched for 100 ms; a result of 0 means the time ran out
    // without a byte.
    pollfd p{pty.master(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0) << "nothing is sent on a read-only port";
}

TEST(OpenSurfacePort, ReportsLightsThatCannotBeSentAndKeepsThePort)
{
    SurfaceTree tree;
    // /dev/full opens for writing, but writes to it fail with ENOSPC. Opening therefore succeeds
    // and both messages, lights and position request, fail to go out.
    ASSERT_EQ(symlink("/dev/full", tree.node(0).c_str()), 0);
    FdCapture log(2);
    open_surface_port(tree.port);
    EXPECT_EQ(log.text(), "gridlaunch-ui: encoder: " + tree.node(0) +
                              "\ngridlaunch-ui: surface lights: could not send (No space left on device)\n"
                              "gridlaunch-ui: encoder: position request not sent\n");
    // A port that cannot be written may still deliver turns and pushes, so failed sends must not
    // close it.
    EXPECT_GE(tree.port.fd, 0);
}

TEST(OpenSurfacePort, NoCardOrNoNode)
{
    {
        // No line of this list matches, so the search ends before a device node matters.
        SurfaceTree tree(" 0 [Codec          ]: codec - c\n");
        FdCapture log(2);
        open_surface_port(tree.port);
        EXPECT_EQ(log.text(), "gridlaunch-ui: surface MIDI card not found\n");
        EXPECT_EQ(tree.port.fd, -1);
    }
    {
        // Here card 1 is found but the sound directory is empty, so the message names the card and
        // the reason the open failed.
        SurfaceTree tree;
        FdCapture log(2);
        open_surface_port(tree.port);
        EXPECT_EQ(log.text(),
                  "gridlaunch-ui: cannot open the surface MIDI port of card 1: No such file or directory\n");
        EXPECT_EQ(tree.port.fd, -1);
    }
}

}  // namespace
