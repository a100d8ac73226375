#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "proc_fd.h"
#include "process.h"
#include "tmpdir.h"

namespace {

// SHA-256 of "abc".
constexpr char ABC[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char ABC_UPPER[] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
constexpr char OLD_CACHE[] = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1 2.0\n";
constexpr size_t FRAME_BYTES = 320 * 240 * 4;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A storage tree with one OS folder, so menu mode runs its menu, and the firmware files.
void make_storage(const TempDir& dir)
{
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/alpha/gridlaunch.txt", "Alpha\n");
    dir.write("storage/gridlaunch/firmware.txt", "# digest version\n" + std::string(ABC_UPPER) + " 2.10\n");
    dir.write("storage/gridlaunch/detected-firmware.txt", OLD_CACHE);
}

// Keeps the program off this machine's devices: frames go to the regular file fb, every other
// device path is missing; no countdown, no splash, no audio.
std::vector<std::string> menu_args(const TempDir& dir, const std::string& stock_bin)
{
    std::string fb = dir.write("fb", "");
    return {gridlaunch_binary(),
            "--autorun",
            dir.at("storage"),
            "--stock-bin",
            stock_bin,
            "--timeout",
            "-1",
            "--splash",
            "off",
            "--fb",
            fb,
            "--cards",
            dir.at("no-cards"),
            "--snd",
            dir.at("no-snd"),
            "--input-class",
            dir.at("no-input-class"),
            "--input-dir",
            dir.at("no-input"),
            "--sys",
            dir.at("no-sys"),
            "--codec-clock",
            dir.at("no-clk-rate"),
            "--state",
            dir.at("no-state")};
}

// The file position of descriptor fd in pid, or -1.
long long file_position(pid_t pid, int fd)
{
    std::string info = read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    if (info.rfind("pos:", 0) != 0)
        return -1;
    return atoll(info.c_str() + 4);
}

// Killed at any moment while the stock binary is hashed, the program leaves the cache it found.
TEST(FirmwareProcess, KilledMidHashLeavesThePreviousCacheIntact)
{
    TempDir dir;
    make_storage(dir);
    const std::string big = dir.at("MPC Sample");
    const long long size = 1LL << 30;
    {
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: reads as zeros, costs no disk
        close(fd);
    }
    const std::string cache = dir.at("storage/gridlaunch/detected-firmware.txt");

    for (int delay_ms : {0, 25, 75, 150}) {
        SCOPED_TRACE("killed " + std::to_string(delay_ms) + " ms into the hash");
        ChildProcess child(menu_args(dir, big));
        int fd = -1;
        for (int i = 0; i < 1000 && fd < 0; i++, sleep_ms(5))
            fd = descriptor_on(child.pid(), big);
        ASSERT_GE(fd, 0) << "the stock binary was never opened";
        long long position = -1;
        for (int i = 0; i < 4000 && position <= 0; i++, sleep_ms(1))
            position = file_position(child.pid(), fd);
        sleep_ms(delay_ms);
        position = file_position(child.pid(), fd);
        kill(child.pid(), SIGKILL);
        ProcessResult r = child.finish(PROMPT_SECONDS);

        EXPECT_EQ(r.status, 128 + SIGKILL);
        EXPECT_GT(position, 0);
        EXPECT_LT(position, size);
        EXPECT_EQ(count_lines_with(r.err, "stock binary sha256"), 0) << "the hash finished before the kill";
        EXPECT_EQ(read_file(cache), OLD_CACHE);
        EXPECT_FALSE(file_exists(cache + ".tmp"));
    }
}

// The frame the display file holds now, as RGB bytes like a PPM snapshot's, or "" while it is
// shorter than a frame.
std::string frame_as_rgb(const std::string& fb)
{
    std::string raw = read_file(fb);
    if (raw.size() < FRAME_BYTES)
        return "";
    std::string rgb;
    rgb.reserve(FRAME_BYTES / 4 * 3);
    for (size_t i = 0; i < FRAME_BYTES; i += 4) {
        rgb += raw[i + 2];
        rgb += raw[i + 1];
        rgb += raw[i];
    }
    return rgb;
}

std::string ppm_pixels(const std::string& path)
{
    const std::string header = "P6\n320 240\n255\n";
    std::string ppm = read_file(path);
    if (ppm.compare(0, header.size(), header) != 0)
        return "";
    return ppm.substr(header.size());
}

bool wait_for_frame(const std::string& fb, const std::string& expected, double seconds)
{
    for (int i = 0; i < static_cast<int>(seconds * 100); i++, sleep_ms(10))
        if (frame_as_rgb(fb) == expected)
            return true;
    return false;
}

// The menu shows the stock entry as unknown first and names its version, without any input,
// once the identification thread is through. The stock binary is a FIFO here, so the test
// decides when the hash can end.
TEST(FirmwareProcess, StockLabelFollowsTheIdentificationInTheMenu)
{
    TempDir dir;
    make_storage(dir);
    const std::string abc = dir.write("abc", "abc");

    // The same menu screen as render mode draws it, once with the version and once without.
    std::vector<std::string> render = menu_args(dir, abc);
    render.erase(render.begin());
    render.insert(render.end(), {"--render", dir.mkdir("known")});
    ASSERT_EQ(run_gridlaunch(render).status, 0);
    render[3] = dir.at("missing stock binary");
    render.back() = dir.mkdir("unknown");
    ASSERT_EQ(run_gridlaunch(render).status, 0);
    const std::string known = ppm_pixels(dir.at("known/menu_0.ppm"));
    const std::string unknown = ppm_pixels(dir.at("unknown/menu_0.ppm"));
    ASSERT_EQ(known.size(), FRAME_BYTES / 4 * 3);
    ASSERT_EQ(unknown.size(), FRAME_BYTES / 4 * 3);
    ASSERT_NE(known, unknown) << "the label does not show on the menu screen";

    const std::string cache = dir.at("storage/gridlaunch/detected-firmware.txt");
    dir.write("storage/gridlaunch/detected-firmware.txt", OLD_CACHE);
    const std::string fifo = dir.at("MPC Sample");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    ChildProcess child(menu_args(dir, fifo));
    const std::string fb = dir.at("fb");
    EXPECT_TRUE(wait_for_frame(fb, unknown, PROMPT_SECONDS)) << "no menu frame with the unknown label";
    EXPECT_FALSE(child.wait_for_log("stock binary sha256", 0.2));

    // The reader is waiting in open() or read(); give it "abc" and the end of the file.
    int writer = -1;
    for (int i = 0; i < 1000 && writer < 0; i++, sleep_ms(5))
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << strerror(errno);
    ASSERT_EQ(write(writer, "abc", 3), 3);
    close(writer);

    EXPECT_TRUE(child.wait_for_log("stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n", PROMPT_SECONDS));
    EXPECT_TRUE(wait_for_frame(fb, known, PROMPT_SECONDS)) << "the menu did not redraw with the version";
    EXPECT_EQ(read_file(cache), std::string(ABC) + " 2.10\n");
    EXPECT_EQ(child.out(), "") << "the menu ended on its own";
    ProcessResult r = child.finish(0);
    EXPECT_EQ(count_lines_with(r.err, "stock binary sha256"), 1);
}

}  // namespace
