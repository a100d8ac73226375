#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "capture.h"
#include "entries/entry_image.h"
#include "tmpdir.h"

namespace {

constexpr size_t RAW = 307200;

struct ImageCase {
    const char* what;
    std::vector<std::pair<std::string, size_t>> files;  // name, size
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target
    bool allow_raw;
    const char* expected;  // file name in the folder, "" for none
};

std::string find(const std::string& folder, bool allow_raw)
{
    char out[1024] = "junk";
    find_entry_image(folder.c_str(), allow_raw, out);
    return out;
}

// The names of folder in the order the listing returns them.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d))
        names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

TEST(FindEntryImage, PicksByNameExtensionAndKind)
{
    const ImageCase cases[] = {
        {"png outranks jpg, any case",
         {{"gridlaunch.jpg", 10}, {"GRIDLAUNCH.PNG", 10}},
         {},
         {},
         false,
         "GRIDLAUNCH.PNG"},
        {"jpeg outranks bmp", {{"gridlaunch.bmp", 10}, {"gridlaunch.jpeg", 10}}, {}, {}, false, "gridlaunch.jpeg"},
        {"jpg outranks jpeg", {{"gridlaunch.jpeg", 10}, {"GridLaunch.Jpg", 10}}, {}, {}, true, "GridLaunch.Jpg"},
        {"bmp outranks raw", {{"gridlaunch.raw", RAW}, {"gridlaunch.BMP", 10}}, {}, {}, true, "gridlaunch.BMP"},
        {"lookalikes never chosen",
         {{"gridlaunch.png.bak", 10},
          {"gridlaunch2.png", 10},
          {".gridlaunch.png", 10},
          {"gridlaunch", 10},
          {"gridlaunch.gif", 10},
          {"xgridlaunch.png", 10},
          {"gridlaunch.", 10}},
         {"gridlaunch.png"},
         {},
         false,
         ""},
        {"folder named like a picture", {{"gridlaunch.jpg", 10}}, {"gridlaunch.png"}, {}, false, "gridlaunch.jpg"},
        {"raw frame as fall-back", {{"screen.raw", RAW}}, {}, {}, true, "screen.raw"},
        {"raw frame not allowed", {{"screen.raw", RAW}}, {}, {}, false, ""},
        {"raw frame of the wrong size", {{"screen.raw", RAW + 1}, {"small.RAW", RAW - 1}}, {}, {}, true, ""},
        {"raw extension in any case", {{"screen.RaW", RAW}}, {}, {}, true, "screen.RaW"},
        {"hidden raw frame", {{".screen.raw", RAW}}, {}, {}, true, ""},
        {"gridlaunch.raw counts whatever its size", {{"gridlaunch.raw", 10}}, {}, {}, false, "gridlaunch.raw"},
        {"gridlaunch.raw before another raw frame",
         {{"a.raw", RAW}, {"gridlaunch.raw", 10}},
         {},
         {},
         true,
         "gridlaunch.raw"},
        {"a named picture beats raw frames",
         {{"a.raw", RAW}, {"b.raw", RAW}, {"gridlaunch.bmp", 10}},
         {},
         {},
         true,
         "gridlaunch.bmp"},
        {"link to a file", {{"target.bin", 10}}, {}, {{"gridlaunch.png", "target.bin"}}, false, "gridlaunch.png"},
        {"link to nowhere", {{"gridlaunch.jpg", 10}}, {}, {{"gridlaunch.png", "gone.png"}}, false, "gridlaunch.jpg"},
        {"link to a folder", {}, {"d"}, {{"gridlaunch.png", "d"}}, false, ""},
        {"link to a raw frame", {{"frame.bin", RAW}}, {}, {{"shot.raw", "frame.bin"}}, true, "shot.raw"},
        {"empty folder", {}, {}, {}, true, ""},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string folder = dir.mkdir("os");
        for (const auto& [name, size] : c.files)
            dir.write("os/" + name, std::string(size, 'p'));
        for (const std::string& d : c.dirs)
            dir.mkdir("os/" + d);
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), dir.at("os/" + name).c_str()), 0);
        std::string want = *c.expected ? folder + "/" + c.expected : "";
        EXPECT_EQ(find(folder, c.allow_raw), want);
    }
}

TEST(FindEntryImage, EqualRanksKeepTheOneListedFirst)
{
    TempDir dir;
    std::string folder = dir.mkdir("os");
    const std::vector<std::string> raws = {"one.raw", "two.raw", "three.raw", "four.raw"};
    for (const std::string& r : raws)
        dir.write("os/" + r, std::string(RAW, 'r'));
    dir.write("os/gridlaunch.png", "a");
    dir.write("os/GRIDLAUNCH.png", "b");
    dir.write("os/gridlaunch.PNG", "c");
    std::vector<std::string> order = listing(folder);
    auto first_of = [&](const std::vector<std::string>& names) {
        for (const std::string& n : order)
            if (std::find(names.begin(), names.end(), n) != names.end())
                return n;
        return std::string();
    };
    EXPECT_EQ(find(folder, true), folder + "/" + first_of({"gridlaunch.png", "GRIDLAUNCH.png", "gridlaunch.PNG"}));
    unlink(dir.at("os/gridlaunch.png").c_str());
    unlink(dir.at("os/GRIDLAUNCH.png").c_str());
    unlink(dir.at("os/gridlaunch.PNG").c_str());
    order = listing(folder);
    EXPECT_EQ(find(folder, true), folder + "/" + first_of(raws));
}

TEST(FindEntryImage, UsesTheFolderUnchangedAndEmptiesOut)
{
    TempDir dir;
    dir.write("os/gridlaunch.png", "p");
    EXPECT_EQ(find(dir.at("os/"), false), dir.at("os//gridlaunch.png"));
    EXPECT_EQ(find(dir.at("missing"), true), "");
    EXPECT_EQ(find(dir.at("os/gridlaunch.png"), true), "") << "a file is no folder";
}

// Position of name among the names the listing returns, "." and ".." not counted.
size_t listed_at(const std::string& folder, const std::string& name)
{
    size_t at = 0;
    for (const std::string& n : listing(folder)) {
        if (n == name)
            return at;
        if (n != "." && n != "..")
            at++;
    }
    return std::string::npos;
}

// The picture search looks at the first 256 names a folder lists, hidden ones included, and
// logs once when there are more; a picture listed later is not used.
TEST(FindEntryImage, AtMost256NamesAreLookedAt)
{
    struct Case {
        const char* what;
        int fillers;
        const char* filler;  // printf format of the other names
        bool cut;
    } cases[] = {
        {"256 names", 255, "f%04d.png", false},
        {"256 names, hidden ones among them", 255, ".f%04d", false},
        {"257 names", 256, "f%04d.png", true},
        {"257 names, hidden ones among them", 256, ".f%04d", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.mkdir("os");
        dir.write("os/gridlaunch.jpg", "j");
        for (int i = 0; i < c.fillers; i++) {
            char name[32];
            snprintf(name, sizeof name, c.filler, i);
            dir.write(std::string("os/") + name, "x");
        }
        FdCapture err(2);
        const std::string found = find(folder, true);
        err.restore();
        const std::string line = "gridlaunch-ui: " + folder +
                                 ": 256 names looked at, the rest is not searched for a picture\n";
        EXPECT_EQ(err.text(), c.cut ? line : "");
        const bool seen = listed_at(folder, "gridlaunch.jpg") < 256;
        EXPECT_EQ(found, seen ? folder + "/gridlaunch.jpg" : "");
    }

    // A picture that the listing returns after the first 256 names is not used.
    TempDir dir;
    const std::string folder = dir.mkdir("os");
    dir.write("os/gridlaunch.png", "p");
    for (int i = 0; i < 5000 && listed_at(folder, "gridlaunch.png") < 256;)
        for (int end = i + 64; i < end; i++)
            dir.write("os/page" + std::to_string(i) + ".html", "x");
    ASSERT_GE(listed_at(folder, "gridlaunch.png"), 256u);
    FdCapture err(2);
    EXPECT_EQ(find(folder, false), "");
    err.restore();
    EXPECT_EQ(err.text(),
              "gridlaunch-ui: " + folder + ": 256 names looked at, the rest is not searched for a picture\n");
}

}  // namespace
