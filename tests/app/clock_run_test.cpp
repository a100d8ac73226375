// The menu loop and the splash on a clock the test runs. CLOCK_MONOTONIC readings and poll()
// come to the test's wrappers first (the executable is linked with --wrap), so time passes only
// where a loop waits for input: a wait ends at the next input the test scheduled within it, or
// after its whole time-out. What a loop draws, and when, is then the same on any machine,
// however busy, and a wait longer than the loop's own bound shows as a screen drawn late or
// never.
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/menu_loop.h"
#include "app/splash_loop.h"
#include "audio/audio_state.h"
#include "base/options.h"
#include "capture.h"
#include "display/display.h"
#include "display/splash.h"
#include "entries/catalogue.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "render_fixtures.h"
#include "saved_options.h"
#include "tmpdir.h"

extern "C" int __real_clock_gettime(clockid_t clock, timespec* ts);
extern "C" int __real_poll(pollfd* fds, nfds_t count, int timeout_ms);
extern "C" int __real___poll_chk(pollfd* fds, nfds_t count, int timeout_ms, size_t fds_bytes);
extern "C" void __real__Z16draw_menu_screenii(int entry, int countdown_seconds);

namespace {

struct Arrival {
    double at;
    std::vector<uint8_t> bytes;
};

struct Drawn {
    double at;
    int entry;
    int number;
};

// The simulated machine: its clock, what arrives on the surface port and when, what was drawn.
struct Simulation {
    bool running = false;
    double now = 0;
    int surface_writer = -1;
    std::vector<Arrival> arrivals;
    size_t next = 0;
    std::vector<Drawn> drawn;
    int longest_wait_ms = -1;
};
Simulation sim;

// Where the simulated clock starts, and where a loop still running is pushed to an end instead
// of running on for ever.
constexpr double SIMULATED_START = 1000.0;
constexpr double SIMULATED_LIMIT = SIMULATED_START + 600.0;

}  // namespace

extern "C" int __wrap_clock_gettime(clockid_t clock, timespec* ts)
{
    if (!sim.running || clock != CLOCK_MONOTONIC)
        return __real_clock_gettime(clock, ts);
    double whole = std::floor(sim.now);
    ts->tv_sec = static_cast<time_t>(whole);
    ts->tv_nsec = static_cast<long>((sim.now - whole) * 1e9);
    return 0;
}

namespace {

// One wait of a loop, on the simulated clock; the descriptors are then polled without waiting.
int simulated_poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    if (timeout_ms > sim.longest_wait_ms || timeout_ms < 0)
        sim.longest_wait_ms = timeout_ms < 0 ? 1 << 30 : timeout_ms;
    const double end = timeout_ms < 0 ? SIMULATED_LIMIT : sim.now + timeout_ms / 1000.0;
    if (sim.next < sim.arrivals.size() && sim.arrivals[sim.next].at <= end) {
        const Arrival& a = sim.arrivals[sim.next++];
        sim.now = std::max(sim.now, a.at);
        if (write(sim.surface_writer, a.bytes.data(), a.bytes.size()) != static_cast<ssize_t>(a.bytes.size()))
            ADD_FAILURE() << "the surface pipe took less than " << a.bytes.size() << " bytes";
    } else {
        sim.now = end;
    }
    if (sim.now >= SIMULATED_LIMIT && sim.next == sim.arrivals.size()) {
        ADD_FAILURE() << "the loop did not end within " << SIMULATED_LIMIT - SIMULATED_START
                      << " simulated seconds: pushed";
        sim.arrivals.push_back({sim.now, {0x90, 0x6F, 0x7F}});
    }
    return __real_poll(fds, count, 0);
}

}  // namespace

extern "C" int __wrap_poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    return sim.running ? simulated_poll(fds, count, timeout_ms) : __real_poll(fds, count, timeout_ms);
}

// Where the compiler knows the size of the poll set, the fortified poll() calls this instead.
extern "C" int __wrap___poll_chk(pollfd* fds, nfds_t count, int timeout_ms, size_t fds_bytes)
{
    return sim.running ? simulated_poll(fds, count, timeout_ms) : __real___poll_chk(fds, count, timeout_ms, fds_bytes);
}

extern "C" void __wrap__Z16draw_menu_screenii(int entry, int countdown_seconds)
{
    if (sim.running)
        sim.drawn.push_back({sim.now, entry, countdown_seconds});
    __real__Z16draw_menu_screenii(entry, countdown_seconds);
}

namespace {

// Catalogue stock, alpha, beta, gamma; the loop started at 1000 s with alpha selected and the
// given surface input, run until it ends. Returns the result line.
std::string run_simulated(std::vector<Arrival> arrivals, int timeout)
{
    // Built once: the picture loader of a loop that returned may still read the catalogue.
    static const bool built = [] {
        static TempDir dir;
        for (const char* name : {"alpha", "beta", "gamma"})
            dir.write(std::string("mods/") + name + "/autorun.sh", "s");
        FdCapture err(2);
        catalogue_build(dir.path().c_str());
        return catalogue.count == 4;
    }();
    EXPECT_TRUE(built) << "the catalogue is stock, alpha, beta, gamma";
    SavedOptions saved;
    options.timeout = timeout;
    options.timeout_browse = timeout;
    int pipe_fds[2];
    EXPECT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
    // No screen, no audio, no power key: the surface port alone, on a pipe.
    Display display;
    static AudioState audio;
    SurfacePort surface;
    surface.fd = pipe_fds[0];
    PowerKey power;
    sim = Simulation{};
    sim.now = SIMULATED_START;
    sim.surface_writer = pipe_fds[1];
    sim.arrivals = std::move(arrivals);

    FdCapture out(1);
    FdCapture err(2);
    sim.running = true;
    run_menu_loop(1, display, audio, surface, power);
    sim.running = false;
    std::string printed = out.text();
    close(pipe_fds[1]);
    EXPECT_LT(surface.fd, 0) << "the loop closes the surface port at its end";
    return printed;
}

const std::vector<uint8_t> TURN{0xB0, 0x64, 0x01};
const std::vector<uint8_t> PUSH{0x90, 0x6F, 0x7F};
const std::vector<uint8_t> ACTIVE_SENSING{0xFE};

// A new second's number reaches the screen soon after the second begins, even when input that
// changes nothing (a MIDI active-sensing byte) cut the menu's wait short just before: the menu
// does not wait for input longer than a small part of a second. A turn at 1000.5 s restarts the
// countdown at 30, the sensing byte comes 0.8 s later and a second turn 1.55 s after the first;
// 29 must be on the screen from 1001.5 s, within one 100 ms wait, before that second turn.
TEST(MenuLoopClock, ANewSecondsNumberIsShownBeforeTheNextInput)
{
    std::string result = run_simulated({{1000.5, TURN}, {1001.3, ACTIVE_SENSING}, {1002.05, TURN}, {1002.5, PUSH}}, 30);
    EXPECT_EQ(result, "gamma\n");
    ASSERT_EQ(sim.drawn.size(), 4u);
    const struct {
        int entry, number;
        double from, to;
    } expected[] = {{1, 30, 1000.0, 1000.0},
                    {2, 30, 1000.5, 1000.5},
                    {2, 29, 1001.5, 1001.6},
                    {3, 30, 1002.05, 1002.05}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sim.drawn[i].entry, expected[i].entry);
        EXPECT_EQ(sim.drawn[i].number, expected[i].number);
        EXPECT_GE(sim.drawn[i].at, expected[i].from - 1e-6);
        EXPECT_LE(sim.drawn[i].at, expected[i].to + 1e-6);
    }
    EXPECT_EQ(sim.longest_wait_ms, 100);
}

// An idle countdown of 3: one frame per number, each within 100 ms of its second, and the entry
// starts at 3 s.
TEST(MenuLoopClock, AnIdleCountdownDrawsEachNumberOnItsSecond)
{
    std::string result = run_simulated({}, 3);
    EXPECT_EQ(result, "alpha\n");
    ASSERT_EQ(sim.drawn.size(), 3u);
    const double starts[] = {1000.0, 1001.0, 1002.0};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sim.drawn[i].entry, 1);
        EXPECT_EQ(sim.drawn[i].number, 3 - static_cast<int>(i));
        EXPECT_GE(sim.drawn[i].at, starts[i] - 1e-6);
        EXPECT_LE(sim.drawn[i].at, starts[i] + 0.1 + 1e-6);
    }
    EXPECT_GE(sim.now, 1003.0 - 1e-6);
    EXPECT_LE(sim.now, 1003.1 + 1e-6) << "the time-out is seen within one wait";
}

// The splash with no input devices for splash_time seconds: the end time of its loop and its
// log line.
double simulated_splash(double splash_time, std::string& log)
{
    TempDir dir;
    dir.mkdir("gridlaunch");
    EXPECT_TRUE(write_png(dir.at("gridlaunch/splash-dark.png"), 320, 240, 3, flat_rgb(320, 240, 0x804020)));
    SavedOptions saved;
    const std::string storage = dir.path();
    options.autorun = storage.c_str();
    options.splash = "dark";
    options.splash_time = splash_time;
    Display display;
    SurfacePort surface;
    PowerKey power;
    Picture* picture = splash_load();
    EXPECT_NE(picture, nullptr);
    sim = Simulation{};
    sim.now = SIMULATED_START;
    FdCapture err(2);
    sim.running = true;
    play_splash(picture, display, surface, power);
    sim.running = false;
    log = err.text();
    return sim.now - SIMULATED_START;
}

// The sweep takes 0.8 s and the splash stays --splash-time, at least the sweep: it ends within
// one of the sweep's 15 ms waits of the sweep's end, or within a millisecond of a longer time.
TEST(SplashClock, EndsWhenTheSweepAndTheSplashTimeAreOver)
{
    const struct {
        double splash_time;
        double from, to;
        const char* seconds;
    } cases[] = {{0.5, 0.8, 0.815, "0.8"}, {0.8, 0.8, 0.815, "0.8"}, {3.0, 3.0, 3.001, "3.00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.splash_time);
        std::string log;
        const double ended = simulated_splash(c.splash_time, log);
        EXPECT_GE(ended, c.from - 1e-6);
        EXPECT_LE(ended, c.to + 1e-6);
        EXPECT_EQ(log.rfind("gridlaunch-ui: splash dark: ", 0), 0u) << log;
        EXPECT_NE(log.find(" frames, " + std::string(c.seconds)), std::string::npos) << log;
        EXPECT_EQ(log.find("skipped"), std::string::npos) << log;
    }
}

}  // namespace
