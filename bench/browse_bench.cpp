// Encoder turns to an entry whose picture is a 12-megapixel progressive JPEG, against
// libjpeg-turbo's own 1/8 decode of the same file, the two taking turns round after round.
// Warm: after one second of idle countdown in which the loader had time to decode the picture,
// the menu cycle's work from the turn to the frame written out (drawing the menu for the entry
// and presenting it through fbdev), the work that cycle did before the pictures were decoded
// ahead. Cold: gridlaunch-ui itself, booted afresh for each round on a storage of 63 entries that
// all hold such a picture, turned 20 steps right after its first frame (half a decode on, once
// the loader is in its first picture), to an entry the loader has not reached; from the turn to the first frame of that entry, and to the first frame
// that shows its picture, as the screen receives them. First frame: the program booted on a
// storage whose preselected entry holds such a picture, cold (no frame cache: the picture is
// decoded) and warm (its frame read from the cache), against its first frame on a storage
// without pictures, the picture's decode and the exec of a static program that only exits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "bench_child.h"
#include "bench_pictures.h"
#include "bench_timing.h"
#include "display/display.h"
#include "display/fbdev.h"
#include "entries/catalogue.h"
#include "render/picture.h"
#include "render/picture_loader.h"
#include "render/screens.h"

namespace {

// The screen the benchmark presents on.
Display screen;
int& fbdev_fd = screen.fbdev_fd;

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;
std::string picture_path;
std::vector<double> turn_seconds;
std::vector<double> decode_seconds;

// A fresh menu of the stock entry (its template) and the entry with the picture, the first
// frame up and the loader started, as the menu loop leaves them; then one idle second.
void first_frame_and_idle()
{
    while (picture_loader_running())
        usleep(1000);
    entry_pictures_reset();
    draw_menu_screen(0, 20);
    present_canvas(screen);
    picture_loader_start(0, nullptr);
    for (int i = 0; i < 10; i++)
        usleep(100 * 1000);
}

void BM_TurnToFrame(benchmark::State& state)
{
    turn_seconds.clear();
    decode_seconds.clear();
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; turn++) {
            double t0 = 0;
            if ((turn == 0) == ours_first) {
                first_frame_and_idle();
                t0 = now_seconds();
                draw_menu_screen(1, 20);
                present_canvas(screen);
                turn_seconds.push_back(now_seconds() - t0);
            } else {
                t0 = now_seconds();
                (void)libjpeg_eighth(picture_path.c_str());
                decode_seconds.push_back(now_seconds() - t0);
            }
        }
        ours_first = !ours_first;
    }
}

BENCHMARK(BM_TurnToFrame)->Iterations(11)->Unit(benchmark::kMillisecond);

// --- the cold turn, on the program itself ---------------------------------------------------

constexpr int COLD_ENTRIES = 63;  // the stock entry and 62 OS folders
constexpr int COLD_STEPS = 20;
constexpr size_t FRAME_BYTES = 320 * 240 * 4;
// The rows of a menu frame between the two bars, where the entry's background shows alone.
constexpr size_t BACKGROUND_FIRST_ROW = 46;
constexpr size_t BACKGROUND_END_ROW = 194;
constexpr size_t ROW_BYTES = 320 * 4;

std::string folder;
std::vector<double> cold_frame_seconds;
std::vector<double> cold_picture_seconds;
std::vector<double> cold_decode_seconds;
// One decode of the picture before the runs: how long the turn waits after the first frame, and
// how long any wait of a round may take before the round counts as failed.
double one_decode_seconds = 0;
double cold_wait_seconds = 0;

int remove_one(const char* path, const struct stat*, int, FTW*)
{
    return remove(path);
}

void remove_tree(const std::string& path)
{
    (void)nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

bool write_text(const std::string& path, const char* text)
{
    FILE* f = fopen(path.c_str(), "w");
    return f && fputs(text, f) >= 0 && fclose(f) == 0;
}

// A storage laid anew, so a boot finds nothing that an earlier one left on it: the stock
// entry's folder and os01 to os62, every one with its own link to the same picture.
bool lay_storage(const std::string& storage)
{
    remove_tree(storage);
    if (mkdir(storage.c_str(), 0755) != 0 || mkdir((storage + "/gridlaunch").c_str(), 0755) != 0 ||
        mkdir((storage + "/mods").c_str(), 0755) != 0 ||
        link(picture_path.c_str(), (storage + "/gridlaunch/gridlaunch.jpg").c_str()) != 0)
        return false;
    for (int i = 1; i < COLD_ENTRIES; i++) {
        char name[32];
        snprintf(name, sizeof name, "/mods/os%02d", i);
        std::string entry = storage + name;
        if (mkdir(entry.c_str(), 0755) != 0 || !write_text(entry + "/autorun.sh", "#!/bin/sh\n") ||
            link(picture_path.c_str(), (entry + "/gridlaunch.jpg").c_str()) != 0)
            return false;
    }
    return true;
}

// One boot of the program: the screen a FIFO, the control surface a raw pseudo-terminal that
// the listed surface card's MIDI port links to, standard output a pipe.
struct Boot {
    pid_t pid = -1;
    int screen = -1;
    int surface = -1;
    int out = -1;
    std::string frame;  // the frame being received
    std::string result;
};

void end_boot(Boot& b)
{
    if (b.pid > 0) {
        kill(b.pid, SIGKILL);
        waitpid(b.pid, nullptr, 0);
    }
    for (int fd : {b.screen, b.surface, b.out})
        if (fd >= 0)
            close(fd);
    b = Boot{};
}

// Boots the program on storage, already laid.
bool start_boot(Boot& b, const std::string& storage)
{
    std::string snd = folder + "/snd";
    std::string fb = folder + "/fb";
    b.surface = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (b.surface < 0 || grantpt(b.surface) != 0 || unlockpt(b.surface) != 0)
        return false;
    std::string pts = ptsname(b.surface);
    int slave = open(pts.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    bool raw = slave >= 0 && tcgetattr(slave, &t) == 0;
    if (raw) {
        cfmakeraw(&t);
        raw = tcsetattr(slave, TCSANOW, &t) == 0;
    }
    if (slave >= 0)
        close(slave);
    unlink((snd + "/midiC0D0").c_str());
    unlink(fb.c_str());
    if (!raw || symlink(pts.c_str(), (snd + "/midiC0D0").c_str()) != 0 || mkfifo(fb.c_str(), 0600) != 0)
        return false;
    // Open first, so that the program's write-only open does not wait for a reader.
    b.screen = open(fb.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int out[2];
    if (b.screen < 0 || pipe2(out, O_CLOEXEC) != 0)
        return false;
    b.out = out[0];
    std::string err = folder + "/stderr.txt";
    std::string none = folder + "/none";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string cards = folder + "/cards";
    int failed = spawn_built_program(&b.pid, &actions, {GRIDLAUNCH_BINARY,
                                                        "--autorun",
                                                        storage.c_str(),
                                                        "--splash",
                                                        "off",
                                                        "--beep",
                                                        "0",
                                                        "--timeout",
                                                        "0",
                                                        "--cards",
                                                        cards.c_str(),
                                                        "--snd",
                                                        snd.c_str(),
                                                        "--input-class",
                                                        none.c_str(),
                                                        "--input-dir",
                                                        none.c_str(),
                                                        "--fb",
                                                        fb.c_str(),
                                                        "--stock-bin",
                                                        none.c_str(),
                                                        "--state",
                                                        none.c_str(),
                                                        "--sys",
                                                        none.c_str(),
                                                        "--codec-clock",
                                                        none.c_str()});
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0)
        b.pid = -1;
    return failed == 0;
}

bool send(const Boot& b, std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> v(bytes);
    return write(b.surface, v.data(), v.size()) == static_cast<ssize_t>(v.size());
}

// Waits up to until for the next whole frame, keeping whatever else the program writes drained;
// false when none came or the program ended. The frame's time is when its last byte came.
bool next_frame(Boot& b, double until, std::string& frame, double& at)
{
    char buf[65536];
    while (now_seconds() < until) {
        pollfd fds[3] = {{b.screen, POLLIN, 0}, {b.surface, POLLIN, 0}, {b.out, POLLIN, 0}};
        if (poll(fds, 3, 20) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents & POLLIN)
            (void)!read(b.surface, buf, sizeof buf);
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            ssize_t n = read(b.out, buf, sizeof buf);
            if (n > 0)
                b.result.append(buf, static_cast<size_t>(n));
            else
                return false;
        }
        for (;;) {
            size_t want = std::min(sizeof buf, FRAME_BYTES - b.frame.size());
            ssize_t n = read(b.screen, buf, want);
            if (n <= 0)
                break;
            b.frame.append(buf, static_cast<size_t>(n));
            if (b.frame.size() == FRAME_BYTES) {
                at = now_seconds();
                frame.swap(b.frame);
                b.frame.clear();
                return true;
            }
        }
    }
    return false;
}

// The colours in a frame's background rows: the fitted photo shows some 40000, an entry's
// template (its title on the theme's flat background) under two hundred.
constexpr size_t PICTURE_COLOURS = 4096;

size_t background_colours(const std::string& frame)
{
    std::vector<uint32_t> pixels((BACKGROUND_END_ROW - BACKGROUND_FIRST_ROW) * 320);
    memcpy(pixels.data(), frame.data() + BACKGROUND_FIRST_ROW * ROW_BYTES, pixels.size() * 4);
    std::sort(pixels.begin(), pixels.end());
    return static_cast<size_t>(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

bool same_rows(const std::string& a, const std::string& b, size_t first, size_t end)
{
    return a.compare(first * ROW_BYTES, (end - first) * ROW_BYTES, b, first * ROW_BYTES, (end - first) * ROW_BYTES) ==
           0;
}

// One cold boot and far turn: the seconds from the turn to the first frame of the new entry (its
// bottom bar differs from the first frame's) and to the first of its frames that shows its
// picture. A push then starts the entry, whose id must be the one turned to.
bool cold_turn(double& to_frame, double& to_picture)
{
    Boot b;
    const std::string storage = folder + "/storage";
    bool ok = lay_storage(storage) && start_boot(b, storage);
    std::string first;
    std::string frame;
    double at = 0;
    ok = ok && next_frame(b, now_seconds() + cold_wait_seconds, first, at);
    // Half a decode on, the loader is inside its first picture (the entry after the first), so
    // the turn cannot reach it before it has chosen one.
    usleep(static_cast<useconds_t>(one_decode_seconds * 0.5e6));
    double turned = now_seconds();
    ok = ok && send(b, {0xB0, 0x64, COLD_STEPS});
    to_frame = -1;
    to_picture = -1;
    while (ok && to_picture < 0) {
        ok = next_frame(b, turned + cold_wait_seconds, frame, at);
        if (!ok)
            break;
        if (to_frame < 0 && !same_rows(frame, first, BACKGROUND_END_ROW, 240))
            to_frame = at - turned;
        if (to_frame >= 0 && background_colours(frame) > PICTURE_COLOURS)
            to_picture = at - turned;
    }
    ok = ok && send(b, {0x90, 0x6F, 0x7F});
    // The last screen and the result line, until the program closes its output.
    double until = now_seconds() + cold_wait_seconds;
    while (ok && next_frame(b, until, frame, at)) {
    }
    char expected[32];
    snprintf(expected, sizeof expected, "os%02d\n", COLD_STEPS);
    if (ok && b.result != expected) {
        fprintf(stderr, "the cold turn started \"%s\", not %s", b.result.c_str(), expected);
        ok = false;
    }
    end_boot(b);
    return ok;
}

void BM_ColdTurn(benchmark::State& state)
{
    cold_frame_seconds.clear();
    cold_picture_seconds.clear();
    cold_decode_seconds.clear();
    bool ours_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; turn++) {
            if ((turn == 0) == ours_first) {
                double to_frame = 0;
                double to_picture = 0;
                if (!cold_turn(to_frame, to_picture)) {
                    state.SkipWithError("the program's boot, frames or result were not as expected");
                    return;
                }
                cold_frame_seconds.push_back(to_frame);
                cold_picture_seconds.push_back(to_picture);
            } else {
                double t0 = now_seconds();
                (void)libjpeg_eighth(picture_path.c_str());
                cold_decode_seconds.push_back(now_seconds() - t0);
            }
        }
        ours_first = !ours_first;
    }
}

// --- the first frame of a boot, on the program itself ----------------------------------------

std::vector<double> true_seconds;
std::vector<double> empty_seconds;
std::vector<double> cold_first_seconds;
std::vector<double> warm_first_seconds;
std::vector<double> first_decode_seconds;

// The stock entry (with the picture, or its template) and one OS folder without a picture, on a
// storage laid anew: no frame cache.
bool lay_first_storage(const std::string& storage, bool with_picture)
{
    remove_tree(storage);
    return mkdir(storage.c_str(), 0755) == 0 && mkdir((storage + "/gridlaunch").c_str(), 0755) == 0 &&
           mkdir((storage + "/mods").c_str(), 0755) == 0 && mkdir((storage + "/mods/os01").c_str(), 0755) == 0 &&
           write_text(storage + "/mods/os01/autorun.sh", "#!/bin/sh\n") &&
           (!with_picture || link(picture_path.c_str(), (storage + "/gridlaunch/gridlaunch.jpg").c_str()) == 0);
}

// Seconds from the spawn of a boot on storage to its first whole frame; -1 when none came. With
// wait_for_cache, the boot then runs on until the frame cache holds the picture's frame, and ends
// with a push, so that the next boot finds the cache complete.
double first_frame(const std::string& storage, bool wait_for_cache)
{
    Boot b;
    double t0 = now_seconds();
    std::string frame;
    double at = -1;
    bool ok = start_boot(b, storage) && next_frame(b, now_seconds() + cold_wait_seconds, frame, at);
    if (ok && wait_for_cache) {
        const std::string cache = storage + "/gridlaunch/cache";
        bool kept = false;
        for (double until = now_seconds() + cold_wait_seconds; !kept && now_seconds() < until; usleep(10 * 1000)) {
            if (DIR* d = opendir(cache.c_str())) {
                while (dirent* e = readdir(d)) {
                    size_t n = strlen(e->d_name);
                    kept = kept || (n > 6 && strcmp(e->d_name + n - 6, ".frame") == 0);
                }
                closedir(d);
            }
        }
        ok = kept && send(b, {0x90, 0x6F, 0x7F});
        double until = now_seconds() + cold_wait_seconds;
        while (ok && next_frame(b, until, frame, at)) {
        }
        ok = ok && b.result == "stock\n";
    }
    end_boot(b);
    return ok ? at - t0 : -1;
}

// A static program that only exits, spawned and waited for: what starting any program costs.
double exec_true()
{
    double t0 = now_seconds();
    pid_t pid = -1;
    if (spawn_built_program(&pid, nullptr, {STATIC_TRUE_BINARY}) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? now_seconds() - t0 : -1;
}

// Each round: exec of the static program, the empty first frame, the cold first frame, the warm
// one and the decode, in an order that turns round by round.
void BM_FirstFrame(benchmark::State& state)
{
    const std::string empty = folder + "/first-empty";
    const std::string cold = folder + "/first-cold";
    const std::string warm = folder + "/first-warm";
    if (!lay_first_storage(empty, false) || !lay_first_storage(warm, true) || first_frame(warm, true) < 0) {
        state.SkipWithError("cannot lay the storages or fill the frame cache");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 5; k++) {
            double t = 0;
            switch ((k + round) % 5) {
            case 0:
                t = exec_true();
                true_seconds.push_back(t);
                break;
            case 1:
                t = first_frame(empty, false);
                empty_seconds.push_back(t);
                break;
            case 2:
                t = lay_first_storage(cold, true) ? first_frame(cold, false) : -1;
                cold_first_seconds.push_back(t);
                break;
            case 3:
                t = first_frame(warm, false);
                warm_first_seconds.push_back(t);
                break;
            case 4: {
                double t0 = now_seconds();
                t = libjpeg_eighth(picture_path.c_str()) ? now_seconds() - t0 : -1;
                first_decode_seconds.push_back(t);
                break;
            }
            }
            if (t < 0) {
                state.SkipWithError("a boot showed no first frame, or the static program did not run");
                return;
            }
        }
        round++;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // A program that stops reading its output must not end this one.
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/dev/shm/gridlaunch-browse-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "cannot make a folder in /dev/shm\n");
        return 1;
    }
    folder = pattern;
    picture_path = folder + "/gridlaunch.jpg";
    std::string fb = folder + "/fb-file";
    bool made = write_photo_jpeg(picture_path.c_str(), WIDTH, HEIGHT, true) &&
                mkdir((folder + "/snd").c_str(), 0755) == 0 &&
                write_text(folder + "/cards",
                           " 0 [Surface        ]: USB-Audio - MPC Control Surface\n"
                           "                      Akai Professional MPC Control Surface at usb-xhci-hcd.0.auto-1\n");
    fbdev_fd = open(fb.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made && fbdev_fd >= 0) {
        memset(&catalogue, 0, sizeof catalogue);
        catalogue.count = 2;
        snprintf(catalogue.entries[0].id, sizeof catalogue.entries[0].id, "stock");
        snprintf(catalogue.entries[0].title, sizeof catalogue.entries[0].title, "AKAI original firmware");
        snprintf(catalogue.entries[1].id, sizeof catalogue.entries[1].id, "os1");
        snprintf(catalogue.entries[1].title, sizeof catalogue.entries[1].title, "Entry number 1");
        snprintf(catalogue.entries[1].image_path, sizeof catalogue.entries[1].image_path, "%s", picture_path.c_str());
        // Every wait of a cold round is bounded by a hundred decodes of its picture: the first
        // frame waits for one, a turn for at most every picture before it.
        double t0 = now_seconds();
        (void)libjpeg_eighth(picture_path.c_str());
        one_decode_seconds = now_seconds() - t0;
        cold_wait_seconds = 10 + 100 * one_decode_seconds;
        benchmark::RegisterBenchmark("BM_ColdTurn", BM_ColdTurn)
            ->Iterations(bench_emulator() ? 5 : 9)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FirstFrame", BM_FirstFrame)
            ->Iterations(bench_emulator() ? 5 : 11)
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    remove_tree(folder);
    if (!made || fbdev_fd < 0) {
        fprintf(stderr, "cannot write the picture or the frame file in %s\n", folder.c_str());
        return 1;
    }
    display_close(screen);

    printf("\nmedian time per turn:\n");
    print_ratio("turn to frame, 12 MP progressive JPEG / 1/8 decode", turn_seconds, decode_seconds, 0.1, MILLISECONDS);
    printf("\nmedian time from a far turn right after the first frame, %d entries of such pictures:\n", COLD_ENTRIES);
    print_ratio("cold far turn: new entry's frame / its 1/8 decode", cold_frame_seconds, cold_decode_seconds, 2.0,
                MILLISECONDS);
    print_ratio("cold far turn: its picture shown / its 1/8 decode", cold_picture_seconds, cold_decode_seconds, 2.0,
                MILLISECONDS);

    printf("\nmedian time from the start of a boot to its first frame, the stock entry preselected:\n");
    print_ratio("first frame without a picture / exec of a static program", empty_seconds, true_seconds, 20.0,
                MILLISECONDS);
    std::vector<double> decode_and_empty;
    for (size_t i = 0; i < first_decode_seconds.size() && i < empty_seconds.size(); i++)
        decode_and_empty.push_back(first_decode_seconds[i] + empty_seconds[i]);
    print_ratio("cold first frame, 12 MP JPEG / its 1/8 decode + that first frame", cold_first_seconds,
                decode_and_empty, 1.2, MILLISECONDS);
    print_ratio("warm first frame (frame cache) / the first frame without a picture", warm_first_seconds, empty_seconds,
                3.0, MILLISECONDS);
    return 0;
}
