// What the real program tells the people who fill the storage: the mistakes a new user makes,
// each named by one line on standard error, through render mode as a boot script would run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "tmpdir.h"

namespace {

// SHA-256 of "abc", the stock binary here.
constexpr char ABC[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// One run meets all the mistakes at once, so the counts also show that none hides another or is
// reported twice.
TEST(StorageDiagnostics, EveryMistakeIsNamedOnce)
{
    TempDir storage;
    // 70 OS folders that work: the menu takes 63.
    for (int i = 0; i < 70; i++) {
        char name[16];
        // Two digits make the alphabetical order the numeric one, os02 before os10, which the
        // expected overflow list and entry numbers rely on.
        snprintf(name, sizeof name, "os%02d", i);
        storage.write(std::string("mods/") + name + "/autorun.sh", "#!/bin/sh\n");
    }
    storage.write("mods/typo/autorun.json", "{\"paht\": \"start.sh\"}\n");
    storage.write("mods/typo/start.sh", "#!/bin/sh\n");
    storage.write("mods/noscript/gridlaunch.txt", "No script\n");
    // The path counts from the JSON file's own folder, so it means autorun/bin/start.sh, which is
    // never created.
    storage.write("mods/gone/autorun/autorun.json", "{\"path\": \"bin/start.sh\"}\n");
    // Neither this folder nor the plain file below may bring a "skipping" line: either would raise
    // the total of 3 checked later.
    storage.write("mods/_disabled/autorun.json", "{}");
    storage.write("mods/notes.txt", "a plain file\n");
    storage.write("gridlaunch/gridlaunch.conf", "TOP_BAR_LIEN=#FF0000\nTOP_BAR_LINE=#00FF00\n");
    // A folder under the cache file's name makes writing it fail; the run must report that and
    // still end with status 0.
    storage.mkdir("gridlaunch/detected-firmware.txt");
    const std::string stock = storage.write("stock-binary", "abc");
    const std::string out = storage.mkdir("out");

    const ProcessResult r = run_gridlaunch({"--render", out, "--autorun", storage.path(), "--stock-bin", stock});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string p = "gridlaunch-ui: ";
    const std::vector<std::string> lines = {
        p + "gridlaunch.conf: unknown key \"TOP_BAR_LIEN\", line ignored\n",
        p + "mods: skipping \"typo\": autorun.json has no \"path\" member naming the script, as in "
            "{\"path\": \"start.sh\"}\n",
        p + "mods: skipping \"noscript\": no start script (looked for autorun/autorun.json, autorun/autorun.sh, "
            "autorun.json and autorun.sh)\n",
        p + "mods: skipping \"gone\": autorun/autorun.json names \"bin/start.sh\": autorun/bin/start.sh does not "
            "exist\n",
        p + "mods: the menu is full: 7 OS folders not listed: \"os63\", \"os64\", \"os65\", \"os66\", \"os67\", "
            "\"os68\", \"os69\"\n",
        p + "stock binary sha256 " + ABC + ", firmware unknown\n",
        p + "detected-firmware.txt: not written: Is a directory\n",
    };
    for (const std::string& line : lines)
        EXPECT_EQ(count_lines_with(r.err, line.substr(0, line.size() - 1)), 1) << line << r.err;
    EXPECT_EQ(count_lines_with(r.err, "skipping"), 3) << r.err;
    // Stock is entry 1, so os00 is entry 2 and os62, the 63rd folder, is entry 64; os63 to os69
    // are the 7 left over. "gone" and "noscript" sort before the os folders, so the number also
    // shows that skipped folders use up no place.
    EXPECT_TRUE(logged_in_order(r.err, {lines[0], lines[4], p + "entry 64: os62 [os62]", lines[5], lines[6]})) << r.err;
    // The failed write must not leave its temporary file on the user's storage.
    EXPECT_FALSE(file_exists(storage.at("gridlaunch/detected-firmware.txt.tmp")));
}

// The boot script runs a start script as root: one that a link leads off the storage, by its own
// name or by a folder on its way, is skipped with one line, and --script refuses it; a link that
// stays on the storage is followed.
TEST(StorageDiagnostics, StartScriptsLeadingOutsideTheStorageAreSkipped)
{
    TempDir top;
    top.write("outside/start.sh", "#!/bin/sh\n");
    top.write("outside/os/autorun.sh", "#!/bin/sh\n");
    const std::string s = top.mkdir("storage");
    top.write("storage/shared/start.sh", "#!/bin/sh\n");
    // symlink makes no parent folders, so those that will hold a link come first.
    // mods/linked-folder is not made, because the link itself takes that name.
    top.mkdir("storage/mods/linked-script");
    top.mkdir("storage/mods/to-echo");
    top.mkdir("storage/mods/linked-sub");
    top.write("storage/mods/json-link/autorun.json", "{\"path\": \"run.sh\"}\n");
    // This folder has a script of its own beside an autorun link leading out, so the program must
    // pass over the link and fall back to the script. linked-sub has the same link but no
    // fallback.
    top.write("storage/mods/sub-leaves/autorun.sh", "#!/bin/sh\n");
    top.mkdir("storage/mods/inside");
    // A relative target counts from the folder holding the link: ../../shared/start.sh in
    // mods/inside is storage/shared/start.sh. The absolute targets all lead off the storage.
    const std::pair<std::string, std::string> links[] = {
        {"mods/linked-script/autorun.sh", top.at("outside/start.sh")},
        {"mods/to-echo/autorun.sh", "/bin/echo"},
        {"mods/linked-folder", top.at("outside/os")},
        {"mods/linked-sub/autorun", top.at("outside/os")},
        {"mods/json-link/run.sh", top.at("outside/start.sh")},
        {"mods/sub-leaves/autorun", top.at("outside/os")},
        {"mods/inside/autorun.sh", "../../shared/start.sh"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(symlink(target.c_str(), top.at("storage/" + name).c_str()), 0) << name;
    const std::string out = top.mkdir("out");

    const ProcessResult r = run_gridlaunch({"--render", out, "--autorun", s, "--stock-bin", top.at("none")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"linked-script", "to-echo", "linked-folder", "linked-sub", "json-link"})
        EXPECT_EQ(count_lines_with(r.err, std::string("gridlaunch-ui: mods: skipping \"") + name +
                                              "\": its start script is a link leading outside the storage"),
                  1)
            << name << "\n"
            << r.err;
    EXPECT_EQ(count_lines_with(r.err, "skipping"), 5) << r.err;
    // The five skipped folders get no number, so inside and sub-leaves follow stock as 2 and 3.
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: entry 2: inside [inside] script: autorun.sh, image: (generated)"),
              1)
        << r.err;
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch-ui: entry 3: sub-leaves [sub-leaves] script: autorun.sh"), 1)
        << r.err;

    struct Case {
        std::string folder;
        int status;
        std::string out;
    };
    // A refusal is status 1 with no output; otherwise the script is printed relative to the folder
    // asked about. mods/sub-leaves/autorun is itself the outward link and is refused, while its
    // parent is accepted through its own autorun.sh.
    const Case scripts[] = {
        {"mods/linked-script", 1, ""},
        {"mods/to-echo", 1, ""},
        {"mods/linked-folder", 1, ""},
        {"mods/linked-sub/autorun", 1, ""},
        {"mods/json-link", 1, ""},
        {"mods/sub-leaves/autorun", 1, ""},
        {"mods/sub-leaves", 0, "autorun.sh\n"},
        {"mods/inside", 0, "autorun.sh\n"},
    };
    for (const Case& c : scripts) {
        SCOPED_TRACE(c.folder);
        const ProcessResult got = run_gridlaunch({"--autorun", s, "--script", s + "/" + c.folder});
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, "");
    }
}

}  // namespace
