// The user's storage as an attacker would fill it: devices under the program's file names,
// names that are no result line, paths that do not fit, and a kill in the middle of the cache
// write. The boot still gets one clean line, and nothing outside the storage is touched.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device_watch.h"
#include "process.h"
#include "tmpdir.h"

namespace {

// SHA-256 of "abc".
constexpr char ABC[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::vector<std::string> args_for(const TempDir& dir, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = offline_device_options(dir.path());
    args.insert(args.end(), {"--autorun", dir.at("storage"), "--stock-bin", dir.write("stock-bin", "abc")});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.insert(e->d_name);
    closedir(d);
    return names;
}

// A path of exactly length bytes under dir, its folders created.
std::string folder_of_length(const TempDir& dir, size_t length)
{
    std::string path = dir.path();
    while (path.size() < length) {
        size_t part = std::min<size_t>(200, length - path.size() - 1);
        path.append("/").append(part, 'd');
    }
    std::string relative = path.substr(dir.path().size() + 1);
    dir.mkdir(relative);
    return path;
}

// Every name the program reads or writes on the storage, linked to a device whose opens are
// counted: render mode (which also identifies the firmware and loads the splash pictures) and
// --script run through, and none of them opens it.
TEST(HostileStorage, NoStorageNameOpensADevice)
{
    WatchedDevice device;
    ASSERT_TRUE(device.ready());
    TempDir dir;
    dir.mkdir("storage/gridlaunch");
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/beta/autorun/start.sh", "#!/bin/sh\n");
    dir.write("storage/mods/beta/autorun/autorun.json", R"({"path": "start.sh"})");
    for (const char* name :
         {"gridlaunch/gridlaunch.conf", "gridlaunch/gridlaunch.txt", "gridlaunch/firmware.txt",
          "gridlaunch/detected-firmware.txt.tmp", "gridlaunch/gridlaunch.png", "gridlaunch/splash-dark.png",
          "gridlaunch/splash-light.png", "mods/alpha/autorun.json", "mods/alpha/gridlaunch.txt",
          "mods/alpha/gridlaunch.jpg", "mods/alpha/screen.raw", "mods/beta/autorun/gridlaunch.txt",
          "mods/beta/gridlaunch.txt", "mods/beta/gridlaunch.bmp", "mods/gamma"})
        ASSERT_EQ(symlink(device.path().c_str(), dir.at(std::string("storage/") + name).c_str()), 0) << name;

    ProcessResult r = run_gridlaunch(args_for(dir, {"--render", dir.mkdir("render")}), 20);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("stock binary sha256 " + std::string(ABC) + ", firmware unknown"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("entry 3: beta [beta] script: autorun/start.sh, image: (generated)"), std::string::npos)
        << r.err;
    EXPECT_EQ(names_in(dir.at("render")),
              (std::set<std::string>{"confirm.ppm", "menu_0.ppm", "menu_1.ppm", "menu_2.ppm", "off.ppm", "start_0.ppm",
                                     "start_1.ppm", "start_2.ppm"}));

    r = run_gridlaunch({"--script", dir.at("storage/mods/alpha")}, 10);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "autorun.sh\n");
    EXPECT_EQ(device.opens(), 0);
}

// A folder whose name holds a line feed printed two lines, the second "stock"; now it is no
// entry, and the result line is one line.
TEST(HostileStorage, TheResultIsOneLine)
{
    TempDir dir;
    dir.write("storage/mods/evil\nstock/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    ProcessResult r = run_gridlaunch(args_for(dir, {"--timeout", "1", "--beep", "0", "--last", "evil\nstock"}), 20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "stock\n");
    EXPECT_EQ(count_lines_with(r.err, "mods: skipping \"evil\\x0astock\": control characters in the name"), 1) << r.err;
}

// Paths that do not fit their buffers fail where they are formed: the snapshots of a deep
// --render folder are not written under cut names, and a --snd folder of 503 bytes does not
// send the lights-off bytes to a file named after a cut device name.
TEST(HostileStorage, PathsThatDoNotFitAreNotUsedCut)
{
    TempDir dir;
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/beta/autorun.sh", "#!/bin/sh\n");

    // "/menu_0.ppm" and its like take 11 or 12 more bytes than the 1024 hold; "/off.ppm" fits.
    // Each snapshot not written is a failure of its own, and render mode says so in its status.
    const std::string render = folder_of_length(dir, 1013);
    ProcessResult r = run_gridlaunch(args_for(dir, {"--render", render}), 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(names_in(render), std::set<std::string>{"off.ppm"});
    EXPECT_EQ(count_lines_with(r.err, "cannot write " + render.substr(0, 900)), 7) << r.err;

    // "%s/midiC1D0" needs 513 bytes; cut to 512 it would name midiC1D.
    const std::string snd = folder_of_length(dir, 503);
    const std::string cut_node = dir.write(snd.substr(dir.path().size() + 1) + "/midiC1D", "");
    const std::string cards = dir.write("cards", " 1 [Surface        ]: USB-Audio - MPC Control Surface\n");
    std::vector<std::string> args = args_for(dir, {"--timeout", "1", "--beep", "0"});
    args.insert(args.end(), {"--cards", cards, "--snd", snd});
    r = run_gridlaunch(args, 20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "stock\n");
    EXPECT_EQ(read_file(cut_node), "");
    EXPECT_EQ(count_lines_with(r.err, "cannot open the surface MIDI port of card 1: File name too long"), 1) << r.err;
}

// Killed at any moment around the cache write, the program leaves either the old cache or the
// new one, whole; never a torn or empty file.
TEST(HostileStorage, KilledDuringTheCacheWriteLeavesAWholeCache)
{
    TempDir dir;
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/gridlaunch/firmware.txt", std::string(ABC) + " 2.10\n");
    const std::string old_cache = std::string(64, 'e') + " 1.0\n";
    const std::string new_cache = std::string(ABC) + " 2.10\n";
    const std::string cache = dir.at("storage/gridlaunch/detected-firmware.txt");
    std::vector<std::string> args{gridlaunch_binary()};
    for (const std::string& a : args_for(dir, {"--render", dir.mkdir("render")}))
        args.push_back(a);

    int old_seen = 0;
    int new_seen = 0;
    for (int i = 0; i < 60; i++) {
        dir.write("storage/gridlaunch/detected-firmware.txt", old_cache);
        ChildProcess child(args);
        // The cache is written right after this line; kill 0 to 6 ms into it.
        ASSERT_TRUE(child.wait_for_log("stock binary sha256", 10)) << child.err();
        std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
        kill(child.pid(), SIGKILL);
        child.finish(10);
        struct stat st {};
        ASSERT_EQ(lstat(cache.c_str(), &st), 0);
        ASSERT_TRUE(S_ISREG(st.st_mode));
        const std::string now = read_file(cache);
        ASSERT_TRUE(now == old_cache || now == new_cache) << "torn cache after " << 100 * i << " us: " << now;
        (now == old_cache ? old_seen : new_seen)++;
    }
    // The kills are meant to land on both sides of the rename.
    RecordProperty("old_cache_kept", old_seen);
    RecordProperty("new_cache_whole", new_seen);
}

}  // namespace
