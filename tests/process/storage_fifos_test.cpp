// The user's storage with FIFOs where the program reads or writes its small files: the boot
// must not wait for a writer or reader that never comes.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "process.h"
#include "tmpdir.h"

namespace {

// Hash of the three bytes make_storage writes to stock-bin; finding it in the log shows that the
// binary was really read.
constexpr char ABC[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Nobody holds these FIFOs: opening one for reading or writing would wait for ever.
void make_storage(const TempDir& dir)
{
    dir.mkdir("storage/gridlaunch");
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/alpha/start.sh", "#!/bin/sh\n");
    dir.write("storage/mods/beta/autorun/autorun.sh", "#!/bin/sh\n");
    // Beta's title comes from this regular file, although the gridlaunch.txt in its autorun folder
    // is a FIFO.
    dir.write("storage/mods/beta/gridlaunch.txt", "Beta\n");
    dir.write("stock-bin", "abc");
    // The cache's temporary name is among them, so that opening for writing is tested as well as
    // for reading.
    for (const char* fifo :
         {"storage/gridlaunch/gridlaunch.conf", "storage/gridlaunch/gridlaunch.txt", "storage/gridlaunch/firmware.txt",
          "storage/gridlaunch/detected-firmware.txt.tmp", "storage/mods/alpha/autorun.json",
          "storage/mods/alpha/gridlaunch.txt", "storage/mods/beta/autorun/gridlaunch.txt"})
        ASSERT_EQ(mkfifo(dir.at(fifo).c_str(), 0644), 0) << fifo;
}

std::vector<std::string> args_for(const TempDir& dir, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = offline_device_options(dir.path());
    args.insert(args.end(), {"--autorun", dir.at("storage"), "--stock-bin", dir.at("stock-bin")});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// alpha is listed under its folder name because its gridlaunch.txt is a FIFO. The newline makes a
// match reach the end of the log line.
const char* const ENTRY_LINES[] = {
    "gridlaunch-ui: entry 1: AKAI original firmware [stock] script: -, image: (generated)\n",
    "gridlaunch-ui: entry 2: alpha [alpha] script: autorun.sh, image: (generated)\n",
    "gridlaunch-ui: entry 3: Beta [beta] script: autorun/autorun.sh, image: (generated)\n",
};

TEST(StorageFifos, TheMenuStartsAndEndsAsIfTheFilesWereMissing)
{
    TempDir dir;
    make_storage(dir);
    // With no input, the one-second countdown ends on the --last entry, so beta is the result. A
    // program stuck on a FIFO would outlast the deadline and set timed_out.
    ProcessResult r = run_gridlaunch(args_for(dir, {"--timeout", "1", "--beep", "0", "--last", "beta"}),
                                     1 + PROMPT_SECONDS);
    ASSERT_FALSE(r.timed_out) << "the program waited on a FIFO; log:\n" << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "beta\n");
    for (const char* line : ENTRY_LINES)
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    // A configuration that is a FIFO counts as absent, without a line about it.
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch.conf"), 0);
}

TEST(StorageFifos, RenderModeIdentifiesTheFirmwareAndWritesItsPictures)
{
    TempDir dir;
    make_storage(dir);
    dir.mkdir("shots");
    ProcessResult r = run_gridlaunch(args_for(dir, {"--render", dir.at("shots")}));
    ASSERT_FALSE(r.timed_out) << "the program waited on a FIFO; log:\n" << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware unknown"),
              1)
        << r.err;
    struct stat st;
    // lstat looks at the name itself, so even a dangling link there would fail this check.
    EXPECT_NE(lstat(dir.at("storage/gridlaunch/detected-firmware.txt").c_str(), &st), 0)
        << "no cache can be written through the FIFO";
    EXPECT_TRUE(file_exists(dir.at("shots/menu_2.ppm")));
    EXPECT_TRUE(file_exists(dir.at("shots/off.ppm")));
}

TEST(StorageFifos, ScriptModeFallsBackToAutorunSh)
{
    TempDir dir;
    make_storage(dir);
    // autorun.json is looked for before autorun.sh in the same folder, so the FIFO is met first
    // and must be passed over at once and silently.
    ProcessResult r = run_gridlaunch({"--script", dir.at("storage/mods/alpha")}, PROMPT_SECONDS);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "autorun.sh\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
