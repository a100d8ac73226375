/*
 * Presents canvases through the fbdev backend into regular files and pipes and compares the bytes
 * that arrive with the frame computed from the canvas. Each test puts a descriptor into the shared
 * screen, paints the canvas, presents it and reads the other end; the fixture closes the screen
 * afterwards, whether or not the test got to its end. Pipes supply the difficult conditions: short
 * and interrupted writes, a full buffer and a reader that has gone. A whole frame does not fit in
 * a pipe of the default size, so tests that expect all of it drain the pipe from a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "display/display.h"
#include "display/fbdev.h"
#include "render/canvas.h"
#include "tmpdir.h"

namespace {

// The screen the tests present on: fbdev, its descriptor under the name the tests set it by.
Display screen;
// A reference into the record, so it also shows the -1 that display_close leaves there.
int& fbdev_fd = screen.fbdev_fd;

// 320 * 240 pixels of 4 bytes.
constexpr size_t FRAME = 307200;

void paint_canvas(uint32_t seed)
{
    // The shift binds tighter than the or: the upper 24 bits of the product become the colour,
    // below a top byte of 0xFF that must go out as zero.
    for (size_t i = 0; i < canvas.size(); i++)
        canvas[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u + seed) >> 8;
}

// Reads the canvas as it is now, so a test has to call this before it paints the next frame.
std::string expected_frame()
{
    std::string bytes;
    bytes.reserve(FRAME);
    // Lowest byte first: 0xFF123456 becomes 56 34 12 00.
    for (uint32_t p : canvas) {
        bytes.push_back(static_cast<char>(p & 0xFF));
        bytes.push_back(static_cast<char>(p >> 8 & 0xFF));
        bytes.push_back(static_cast<char>(p >> 16 & 0xFF));
        bytes.push_back('\0');
    }
    return bytes;
}

// Reads everything from fd until end of file, in small slow pieces when asked to.
std::string drain(int fd, bool slowly)
{
    // The interval timer's signal goes to the process, and the kernel picks a thread that does not
    // block it. Blocking it here in the reader leaves the writing thread to be interrupted.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    std::string got;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, slowly ? 1000 : sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that every write end is closed. Until the test closes the screen, this loop
        // keeps waiting for more.
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        if (slowly)
            usleep(200);
    }
    return got;
}

struct FbdevTest : ::testing::Test {
    void TearDown() override { display_close(screen); }
};

TEST_F(FbdevTest, PixelsGoOutAsBlueGreenRedZeroAtOffsetZero)
{
    TempDir dir;
    std::string path = dir.write("fb", std::string(FRAME + 100, '\x5A'));
    // Opened without O_TRUNC, so the 100 bytes past the frame survive unless the present touches
    // them.
    fbdev_fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fbdev_fd, 0);

    paint_canvas(1);
    canvas[0] = 0xFF123456;
    canvas[76799] = 0x00ABCDEF;
    present_canvas(screen);
    paint_canvas(2);
    // A top byte that is neither 00 nor FF, to show that the fourth byte out is zero whatever the
    // canvas holds.
    canvas[0] = 0x7F010203;
    present_canvas(screen);

    std::string file = read_file(path);
    ASSERT_EQ(file.size(), FRAME + 100);
    EXPECT_EQ(file.substr(0, 4), std::string("\x03\x02\x01\x00", 4));
    EXPECT_TRUE(file.compare(0, FRAME, expected_frame()) == 0) << "the second frame replaces the first";
    EXPECT_EQ(file.substr(FRAME), std::string(100, '\x5A')) << "bytes past the frame stay";
}

TEST_F(FbdevTest, AnUnseekableFileReceivesAStreamOfWholeFrames)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    std::string got;
    std::thread reader([&] { got = drain(p[0], false); });
    fbdev_fd = p[1];
    paint_canvas(3);
    present_canvas(screen);
    std::string first = expected_frame();
    paint_canvas(4);
    present_canvas(screen);
    std::string second = expected_frame();
    // Must come before the join: closing the write end is what gives the reader its end of file.
    display_close(screen);
    EXPECT_EQ(fbdev_fd, -1);
    reader.join();
    close(p[0]);
    ASSERT_EQ(got.size(), 2 * FRAME);
    EXPECT_TRUE(got.compare(0, FRAME, first) == 0);
    EXPECT_TRUE(got.compare(FRAME, FRAME, second) == 0);
}

// Atomic because the signal handler changes it while the test's own code is running.
std::atomic<int> alarms{0};
void count_alarm(int)
{
    alarms++;
}

TEST_F(FbdevTest, ShortAndInterruptedWritesStillDeliverTheWholeFrame)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // A one-page pipe and a slow reader keep the writer blocked, so the timer's signals land
    // inside the writes and cut them short or interrupt them before any byte.
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = count_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the write must see the interruption
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

    std::string got;
    std::thread reader([&] { got = drain(p[0], true); });
    itimerval every_ms{{0, 1000}, {0, 1000}};
    alarms = 0;
    setitimer(ITIMER_REAL, &every_ms, nullptr);
    fbdev_fd = p[1];
    paint_canvas(5);
    present_canvas(screen);
    // The timer stops before the old handler returns, since a late SIGALRM under the default
    // action would end the test program.
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    std::string frame = expected_frame();
    display_close(screen);
    reader.join();
    close(p[0]);

    // Makes sure the signals really came. The reader takes at most 1000 bytes every 200
    // microseconds, so the frame needs roughly 60 ms against a 1 ms timer.
    EXPECT_GT(alarms.load(), 0);
    ASSERT_EQ(got.size(), FRAME);
    EXPECT_TRUE(got == frame);
}

TEST_F(FbdevTest, AFailedWriteEndsThePresentAndTheNextOneStartsAgain)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    // A full non-blocking pipe refuses with EAGAIN, which is not an interruption: the present
    // stops after what the pipe took instead of trying again.
    const int capacity = fcntl(p[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    ASSERT_LT(static_cast<size_t>(capacity), FRAME);
    fbdev_fd = p[1];
    std::string expected[2];
    for (std::string& frame : expected) {
        // The address difference is the index, 0 or 1, so the seeds are 7 and 8.
        paint_canvas(static_cast<uint32_t>(&frame - expected) + 7);
        present_canvas(screen);
        frame = expected_frame();
        std::string got(FRAME, '\0');
        // Takes everything out, so the second present finds the pipe empty and can write again up
        // to its capacity.
        ssize_t n = read(p[0], got.data(), got.size());
        ASSERT_EQ(n, capacity);
        got.resize(static_cast<size_t>(n));
        EXPECT_EQ(got, frame.substr(0, got.size())) << "each present starts at the frame's first byte";
        // O_NONBLOCK holds for both ends, so reading the emptied pipe fails instead of blocking,
        // which proves that no further bytes went in.
        EXPECT_EQ(read(p[0], got.data(), got.size()), -1);
    }
    close(p[0]);
}

TEST_F(FbdevTest, AFifoWhoseReaderHasGoneDoesNotEndTheProgram)
{
    // The default action of SIGPIPE ends the process, as it would end the menu.
    struct sigaction deflt {};
    struct sigaction previous {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &deflt, &previous), 0);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    fbdev_fd = p[1];
    // Two presents, so that the second one runs after a failure.
    for (uint32_t seed : {8u, 9u}) {
        paint_canvas(seed);
        present_canvas(screen);
    }
    EXPECT_EQ(fbdev_fd, p[1]) << "the backend stays on";
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no signal is left waiting";
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGPIPE)) << "the signal mask is given back";

    // A caller that blocks SIGPIPE itself keeps what the write raised.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    present_canvas(screen);
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGPIPE));
    const timespec no_wait{};
    // Takes the pending signal off before it is unblocked; otherwise the default action set above
    // would end the process.
    EXPECT_EQ(sigtimedwait(&pipe_signal, nullptr, &no_wait), SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    sigaction(SIGPIPE, &previous, nullptr);
}

// The descriptor is -1, yet fbdev_frame must hold the converted pixels: 0xFF102030 becomes 30 20
// 10 00, from the first pixel to the last.
TEST_F(FbdevTest, WithoutADeviceTheFrameIsStillStaged)
{
    fbdev_fd = -1;
    canvas.fill(0xFF102030);
    present_canvas(screen);
    EXPECT_EQ(fbdev_frame[0], 0x30);
    EXPECT_EQ(fbdev_frame[1], 0x20);
    EXPECT_EQ(fbdev_frame[2], 0x10);
    EXPECT_EQ(fbdev_frame[3], 0x00);
    EXPECT_EQ(fbdev_frame[FRAME - 1], 0x00);
    EXPECT_EQ(fbdev_frame[FRAME - 2], 0x10);
    present_rows(screen, 0, 10);  // without DRM/KMS a band of rows is the whole canvas
    display_close(screen);
    EXPECT_EQ(fbdev_fd, -1);
}

TEST_F(FbdevTest, PresentRowsWithoutDrmWritesTheWholeFrame)
{
    TempDir dir;
    std::string path = dir.write("fb", "");
    fbdev_fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fbdev_fd, 0);
    paint_canvas(6);
    // The file began empty, so comparing it with the full frame also shows that rows 0 to 99 went
    // out and that writing started at offset 0.
    present_rows(screen, 100, 120);
    std::string file = read_file(path);
    EXPECT_TRUE(file == expected_frame());
}

}  // namespace
