/*
 * Checks how a storage folder becomes the boot menu's catalogue: which folders count as entries,
 * their titles, pictures and order, the limits, and what is logged about the rest. Each test lays
 * out files in a temporary folder, runs catalogue_build on it while standard error is captured,
 * then compares the log text and the global catalogue. That catalogue is shared by all tests and
 * refilled by each build, so its entries have to be read before the next build. Entry 0 is the
 * stock firmware, and the folders under mods follow from index 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "entries/catalogue.h"
#include "process.h"
#include "tmpdir.h"

namespace {

// Log lines are compared with this prefix in front, so a changed program name breaks nearly every
// log check here at once.
const std::string PREFIX = "gridlaunch-ui: ";
// The length in bytes of the raw frames written below. The tests expect a raw file of this length
// beside the start script to be taken as the picture.
constexpr size_t RAW = 307200;

// Builds the catalogue of a storage root; returns the log.
std::string build(const TempDir& dir)
{
    // The log goes to descriptor 2, so the capture has to begin before the build and be ended
    // before its text is read.
    FdCapture err(2);
    catalogue_build(dir.path().c_str());
    err.restore();
    return err.text();
}

// Finds a folder's entry by its exact id. The result points into the global catalogue, so it
// describes the latest build, and it is null when no entry has that id.
const BootEntry* by_id(const char* id)
{
    // Starting at 1 passes over the stock entry, so an id of "stock" is not found here.
    for (int i = 1; i < catalogue.count; i++)
        if (std::string(catalogue.entries[i].id) == id)
            return &catalogue.entries[i];
    return nullptr;
}

// Copies the titles in menu order, the stock title first, so the list stays valid when the
// catalogue is built again.
std::vector<std::string> titles()
{
    std::vector<std::string> t;
    for (int i = 0; i < catalogue.count; i++)
        t.emplace_back(catalogue.entries[i].title);
    return t;
}

TEST(CatalogueBuild, WithoutModsFolderOnlyTheStockEntry)
{
    // The folder is left empty on purpose. The missing mods folder is the whole log in this case:
    // the stock entry exists but gets no entry line.
    TempDir dir;
    EXPECT_EQ(build(dir), PREFIX + "no mods folder: " + dir.at("mods") + "\n");
    ASSERT_EQ(catalogue.count, 1);
    const BootEntry& stock = catalogue.entries[0];
    EXPECT_STREQ(stock.id, "stock");
    EXPECT_STREQ(stock.title, "AKAI original firmware");
    EXPECT_EQ(stock_title_given, 0);
    EXPECT_STREQ(stock.script_path, "");
    EXPECT_STREQ(stock.image_path, "");

    // A plain file named mods is no folder either.
    dir.write("mods", "x");
    EXPECT_EQ(build(dir), PREFIX + "no mods folder: " + dir.at("mods") + "\n");
}

// With a mods folder present the stock entry does get its line, numbered from 1. A missing script
// is written as "-" and a missing picture as "(generated)".
TEST(CatalogueBuild, EmptyModsFolderLogsTheStockEntry)
{
    TempDir dir;
    dir.mkdir("mods");
    EXPECT_EQ(build(dir), PREFIX + "entry 1: AKAI original firmware [stock] script: -, image: (generated)\n");
    EXPECT_EQ(catalogue.count, 1);
}

TEST(CatalogueBuild, StockEntryFromTheProgramsOwnFolder)
{
    TempDir dir;
    // One title file tries several rules at once: the byte-order mark is dropped, blanks and the
    // carriage return around the text are trimmed, and the second line is ignored.
    dir.write("gridlaunch/gridlaunch.txt", "\xEF\xBB\xBF  My MPC \r\nsecond line\n");
    dir.write("gridlaunch/gridlaunch.jpg", "j");
    // The raw frame lies beside the JPEG from the start, but can prove nothing until the JPEG is
    // gone.
    dir.write("gridlaunch/frame.raw", std::string(RAW, 'r'));
    dir.mkdir("mods");
    build(dir);
    EXPECT_STREQ(catalogue.entries[0].title, "My MPC");
    EXPECT_EQ(stock_title_given, 1);
    EXPECT_EQ(std::string(catalogue.entries[0].image_path), dir.at("gridlaunch/gridlaunch.jpg"));

    // A byte-order mark alone is no title either.
    dir.write("gridlaunch/gridlaunch.txt", "\xEF\xBB\xBF\r\n");
    // The second build has to clear what the first one left, both the title and the flag that says
    // a title was given.
    build(dir);
    EXPECT_STREQ(catalogue.entries[0].title, "AKAI original firmware");
    EXPECT_EQ(stock_title_given, 0);

    // A blank first line is no title; a raw frame is no stock picture.
    dir.write("gridlaunch/gridlaunch.txt", "  \nlater text\n");
    // With the JPEG removed, frame.raw is the one picture file left in the folder, so an empty
    // image path shows that it is passed over.
    unlink(dir.at("gridlaunch/gridlaunch.jpg").c_str());
    build(dir);
    EXPECT_STREQ(catalogue.entries[0].title, "AKAI original firmware");
    EXPECT_EQ(stock_title_given, 0);
    EXPECT_STREQ(catalogue.entries[0].image_path, "");
}

TEST(CatalogueBuild, StartScriptsDecideWhichFoldersAreEntries)
{
    TempDir dir;
    // Both places hold a script here, and the expected path shows that the autorun subfolder wins.
    dir.write("mods/both/autorun/autorun.sh", "s");
    dir.write("mods/both/autorun.sh", "s");
    dir.write("mods/top/autorun.sh", "s");
    // The path in autorun.json is relative to the folder holding that file. "bin/go.sh" in the
    // autorun subfolder therefore becomes "autorun/bin/go.sh" in the entry, while "start.sh" at
    // the top stays as it is.
    dir.write("mods/json/autorun/autorun.json", R"({"path": "bin/go.sh"})");
    dir.write("mods/json/autorun/bin/go.sh", "s");
    dir.write("mods/jsontop/autorun.json", R"({"path": "start.sh"})");
    dir.write("mods/jsontop/start.sh", "s");
    // An autorun subfolder without a script does not end the search: the script at the top of the
    // folder is still used.
    dir.mkdir("mods/emptysub/autorun");
    dir.write("mods/emptysub/autorun.sh", "s");
    dir.write("mods/_old/autorun.sh", "s");
    dir.write("mods/.cache/autorun.sh", "s");
    dir.write("mods/plain.sh", "s");
    dir.write("mods/noscript/gridlaunch.txt", "No script\n");
    dir.mkdir("mods/subonly/autorun");
    // A folder that bears the script's name is not a script, so this one makes no entry.
    dir.mkdir("mods/dirscript/autorun.sh");
    build(dir);

    const std::map<std::string, std::string> expected = {
        {"both", "autorun/autorun.sh"}, {"top", "autorun.sh"},      {"json", "autorun/bin/go.sh"},
        {"jsontop", "start.sh"},        {"emptysub", "autorun.sh"},
    };
    // A map is compared because the menu order is not the subject here. It would hide an id listed
    // twice, which is why the count is checked as well: five folders and the stock entry make 6.
    std::map<std::string, std::string> got;
    for (int i = 1; i < catalogue.count; i++)
        got[catalogue.entries[i].id] = catalogue.entries[i].script_path;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(catalogue.count, 6);
}

TEST(CatalogueBuild, TitlesAndTheirFallBacks)
{
    TempDir dir;
    // Autorun-subfolder entries read their own title first, then the OS folder's.
    dir.write("mods/subown/autorun/autorun.sh", "s");
    // The subfolder has its own title and so has the folder above it; the one nearer the script is
    // expected.
    dir.write("mods/subown/autorun/gridlaunch.txt", "Sub title\n");
    dir.write("mods/subown/gridlaunch.txt", "Folder title\n");
    dir.write("mods/subfolder/autorun/autorun.sh", "s");
    dir.write("mods/subfolder/gridlaunch.txt", "From the OS folder\n");
    // A first line of blanks counts as no title, so the search goes on to the OS folder's file.
    dir.write("mods/subblank/autorun/autorun.sh", "s");
    dir.write("mods/subblank/autorun/gridlaunch.txt", "\t \n");
    dir.write("mods/subblank/gridlaunch.txt", "Blank sub, folder title\n");
    // A top-level entry never looks into an autorun subfolder.
    dir.write("mods/topentry/autorun.sh", "s");
    dir.write("mods/topentry/autorun/gridlaunch.txt", "Never read\n");
    dir.write("mods/blankfirst/autorun.sh", "s");
    dir.write("mods/blankfirst/gridlaunch.txt", "\nLater line\n");
    dir.write("mods/bom/autorun.sh", "s");
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the "C" and "af" of "Caf" would become part of "\xBF".
    dir.write("mods/bom/gridlaunch.txt", "\xEF\xBB\xBF"
                                         "Caf\xC3\xA9 OS\n");
    // A byte-order mark alone is no title: the folder name stands in.
    dir.write("mods/bomonly/autorun.sh", "s");
    dir.write("mods/bomonly/gridlaunch.txt", "\xEF\xBB\xBF\n");
    dir.write("mods/subbom/autorun/autorun.sh", "s");
    dir.write("mods/subbom/autorun/gridlaunch.txt", "\xEF\xBB\xBF");
    dir.write("mods/subbom/gridlaunch.txt", "Title beside a mark-only one\n");
    // The id keeps all 200 bytes of the name, as the look-up below needs, while the title made
    // from it is cut to 159.
    const std::string long_name(200, 'n');
    dir.write("mods/" + long_name + "/autorun.sh", "s");
    build(dir);

    // Nine folders and the stock entry. An entry lost or added fails here, before the titles are
    // compared one by one.
    ASSERT_EQ(catalogue.count, 10);
    const std::map<std::string, std::string> expected = {
        {"bomonly", "bomonly"},
        {"subbom", "Title beside a mark-only one"},
        {"subown", "Sub title"},
        {"subfolder", "From the OS folder"},
        {"subblank", "Blank sub, folder title"},
        {"topentry", "topentry"},
        {"blankfirst", "blankfirst"},
        {"bom", "Caf\xC3\xA9 OS"},
        {long_name, std::string(159, 'n')},
    };
    for (const auto& [id, title] : expected) {
        const BootEntry* e = by_id(id.c_str());
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(std::string(e->title), title) << id;
    }
}

// A title file that is not UTF-8 comes from an editor writing Windows-1252: it is read as that,
// with one line naming the file; UTF-8 titles, and a UTF-8 title cut at its capacity in the middle
// of a character, say nothing.
TEST(CatalogueBuild, TitlesNotInUtf8AreReadAsWindows1252)
{
    TempDir dir;
    // The flag says whether the log must name the file. In "long1252" the first accented letter
    // grows from one byte to two, so 150 + 2 + 7 = 159 bytes fill the title and the eighth "e" is
    // dropped. In "utf8cut" the last character would need bytes 159 and 160, so it goes as a whole
    // and 158 remain.
    const struct {
        const char* id;
        std::string file;
        std::string title;
        bool named;
    } cases[] = {
        {"latin1", "Caf\xe9 Syst\xe8me\n", "Caf\xc3\xa9 Syst\xc3\xa8me", true},
        {"cp1252", "\x80 \x93quoted\x94 \x85 \x99",
         "\xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\xa6 \xe2\x84\xa2", true},
        // 0x81 has no character in Windows-1252: the replacement character stands in.
        {"undefined",
         "a\x81"
         "b",
         "a\xef\xbf\xbd"
         "b",
         true},
        // 159 bytes of Latin-1 become more than a title holds: whole characters only.
        {"long1252", std::string(150, 'e') + "\xe9" + std::string(8, 'e') + "\xe9",
         std::string(150, 'e') + "\xc3\xa9" + std::string(7, 'e'), true},
        {"utf8", "Caf\xc3\xa9 \xe2\x80\xa6", "Caf\xc3\xa9 \xe2\x80\xa6", false},
        {"utf8cut", std::string(158, 'e') + "\xc3\xa9", std::string(158, 'e'), false},
    };
    for (const auto& c : cases) {
        dir.write(std::string("mods/") + c.id + "/autorun.sh", "s");
        dir.write(std::string("mods/") + c.id + "/gridlaunch.txt", c.file);
    }
    // The stock title goes through the same conversion. The literal is split because "d" is a hex
    // digit and would be read as part of "\xe9".
    dir.write("gridlaunch/gridlaunch.txt", "Stock \xe9"
                                           "dition\n");
    const std::string log = build(dir);
    EXPECT_STREQ(catalogue.entries[0].title, "Stock \xc3\xa9"
                                             "dition");
    EXPECT_EQ(count_lines_with(log, PREFIX + dir.at("gridlaunch/gridlaunch.txt") +
                                        ": not UTF-8, read as Windows-1252 (Latin-1): save it as UTF-8"),
              1);
    for (const auto& c : cases) {
        const BootEntry* e = by_id(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(std::string(e->title), c.title) << c.id;
        EXPECT_EQ(count_lines_with(log, PREFIX + dir.at(std::string("mods/") + c.id + "/gridlaunch.txt") +
                                            ": not UTF-8, read as Windows-1252 (Latin-1): save it as UTF-8"),
                  c.named ? 1 : 0)
            << c.id;
    }
    // Four cases are marked as named and the stock title makes five, so no other title was
    // reported.
    EXPECT_EQ(count_lines_with(log, "not UTF-8"), 5) << log;
}

// Picture formats and picture names the menu does not read, beside the start script, are named
// once each.
TEST(CatalogueBuild, PictureFormatsAndNamesTheMenuDoesNotReadAreNamed)
{
    TempDir dir;
    dir.write("mods/a/autorun.sh", "s");
    // Upper-case endings are mixed in to show that the format is recognised in either case. The
    // two arrays run in parallel, so a name added here needs its format at the same position
    // below.
    const char* names[] = {"gridlaunch.webp", "photo.GIF", "scan.tif", "scan2.TIFF", "phone.HEIC", "x.heif", "y.avif"};
    const char* formats[] = {"WebP", "GIF", "TIFF", "TIFF", "HEIC", "HEIF", "AVIF"};
    for (const char* n : names)
        dir.write(std::string("mods/a/") + n, "x");
    dir.write("mods/a/notes.txt", "x");
    // A hidden file stays silent although its ending is one of those reported; the total of 7
    // further down depends on it.
    dir.write("mods/a/.hidden.webp", "x");
    // Names meant as the picture that the search passes over.
    const char* misnamed[] = {"gridlaunch.png.png", "GridLaunch.JFIF", "gridlaunch.jpe"};
    // These go beside the start script like the formats above. The name "gridlaunch.webp" is
    // reported for its format and not a second time as a wrong name, which the total of 3
    // confirms.
    for (const char* n : misnamed)
        dir.write(std::string("mods/a/") + n, "x");
    dir.write("mods/a/gridlaunch.txt", "A\n");
    // Sharing the "gridlaunch" stem is not enough to be reported: neither this file nor the title
    // file is taken for a misnamed picture.
    dir.write("mods/a/gridlaunch.conf.bak", "x");
    const std::string log = build(dir);
    for (const char* n : misnamed)
        EXPECT_EQ(count_lines_with(log, PREFIX + dir.at(std::string("mods/a/") + n) +
                                            ": a picture name the menu does not read (gridlaunch.png, .jpg, .jpeg, "
                                            ".bmp or .raw)"),
                  1)
            << n;
    EXPECT_EQ(count_lines_with(log, "a picture name the menu does not read"), 3) << log;
    for (size_t i = 0; i < std::size(names); i++)
        EXPECT_EQ(count_lines_with(log, PREFIX + dir.at(std::string("mods/a/") + names[i]) + ": " + formats[i] +
                                            " is a picture format the menu does not read (PNG, JPEG and BMP are)"),
                  1)
            << names[i];
    EXPECT_EQ(count_lines_with(log, "picture format the menu does not read"), 7) << log;
    EXPECT_STREQ(by_id("a")->image_path, "");
}

// A full menu of long names: the line stays within 1,000 bytes and counts the rest.
TEST(CatalogueBuild, AFullMenuLineOfLongNamesCountsTheRest)
{
    TempDir dir;
    // The stock entry and 63 folders fill the menu, so the folders numbered 063 to 072 are the ten
    // left out. The padded numbers make byte order the same as counting order.
    for (int i = 0; i < 73; i++) {
        char name[16];
        snprintf(name, sizeof name, "%03d", i);
        dir.write("mods/" + std::string(name) + std::string(97, 'x') + "/autorun.sh", "s");
    }
    const std::string log = build(dir);
    std::string expected = PREFIX + "mods: the menu is full: 10 OS folders not listed: ";
    // Each name takes 104 bytes with its quotes and comma: eight fit beside the count of two more.
    for (int i = 63; i < 71; i++)
        expected += (i > 63 ? ", \"0" : "\"0") + std::to_string(i) + std::string(97, 'x') + "\"";
    // The prefix and opening words take 65 bytes, eight quoted names with their commas 830, and
    // this ending 12, which makes 907. A ninth name would add 104 and pass 1,000.
    expected += " and 2 more\n";
    EXPECT_EQ(count_lines_with(log, expected.substr(0, expected.size() - 1)), 1) << log;
    const size_t at = log.find("mods: the menu is full");
    ASSERT_NE(at, std::string::npos);
    // The cut runs from after the previous line feed through this line's own, so the length
    // checked includes the line feed. If the line is the first in the log, rfind gives npos and
    // the unsigned arithmetic wraps round to start at 0 with the same result.
    const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at));
    EXPECT_EQ(line, expected);
    EXPECT_LE(line.size(), 1000u);
}

// A raw frame counts when it lies beside the start script. Found in the OS folder of an entry
// whose script is in the autorun subfolder, it is ignored, whereas a PNG there is still used.
TEST(CatalogueBuild, PicturesAndTheRawFrameRule)
{
    TempDir dir;
    dir.write("mods/subpng/autorun/autorun.sh", "s");
    dir.write("mods/subpng/gridlaunch.png", "p");
    dir.write("mods/subraw/autorun/autorun.sh", "s");
    dir.write("mods/subraw/screen.raw", std::string(RAW, 'r'));
    // The subfolder is searched to its end before the OS folder: its raw frame is preferred to a
    // PNG one level up.
    dir.write("mods/subownraw/autorun/autorun.sh", "s");
    dir.write("mods/subownraw/autorun/screen.raw", std::string(RAW, 'r'));
    dir.write("mods/subownraw/gridlaunch.png", "p");
    dir.write("mods/subboth/autorun/autorun.sh", "s");
    // The same order holds between ordinary formats, so the JPEG beside the script is taken and
    // not the PNG above.
    dir.write("mods/subboth/autorun/gridlaunch.jpg", "j");
    dir.write("mods/subboth/gridlaunch.png", "p");
    dir.write("mods/topraw/autorun.sh", "s");
    dir.write("mods/topraw/screen.raw", std::string(RAW, 'r'));
    dir.write("mods/none/autorun.sh", "s");
    build(dir);

    const std::map<std::string, std::string> expected = {
        {"subpng", dir.at("mods/subpng/gridlaunch.png")},
        {"subraw", ""},
        {"subownraw", dir.at("mods/subownraw/autorun/screen.raw")},
        {"subboth", dir.at("mods/subboth/autorun/gridlaunch.jpg")},
        {"topraw", dir.at("mods/topraw/screen.raw")},
        {"none", ""},
    };
    for (const auto& [id, image] : expected) {
        const BootEntry* e = by_id(id.c_str());
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(std::string(e->image_path), image) << id;
    }
}

TEST(CatalogueBuild, SortsByTitleIgnoringAsciiCaseOnly)
{
    TempDir dir;
    // The titles are out of step with the folder names, so a sort by name would give a different
    // list. "Alp", "Alpha" and "ALPHA2" also show that a shorter title comes before a longer one
    // that begins with it.
    const std::map<std::string, std::string> folders = {
        {"f1", "beta"},   {"f2", "Alpha"}, {"f3", "gamma"},  {"f4", "Alp"},          {"f5", "Zeta"},
        {"f6", "_under"}, {"f7", "zulu"},  {"f8", "ALPHA2"}, {"f9", "\xC3\x89mile"},
    };
    for (const auto& [name, title] : folders) {
        dir.write("mods/" + name + "/autorun.sh", "s");
        dir.write("mods/" + name + "/gridlaunch.txt", title + "\n");
    }
    // This title would sort behind most of the others; the stock entry must keep index 0 all the
    // same.
    dir.write("gridlaunch/gridlaunch.txt", "zzz stock stays first\n");
    build(dir);
    // '_' lies between 'Z' and 'a': only with A-Z folded does "_under" sort first.
    const std::vector<std::string> expected = {
        "zzz stock stays first", "_under", "Alp", "Alpha", "ALPHA2", "beta", "gamma", "Zeta", "zulu", "\xC3\x89mile",
    };
    // The accented title comes last because its first byte, 0xC3, is above every ASCII letter and
    // is not folded.
    EXPECT_EQ(titles(), expected);
}

// Titles equal apart from A-Z case keep the order in which the folder listing returned them.
TEST(CatalogueBuild, EqualTitlesKeepTheListingOrder)
{
    TempDir dir;
    const char* const same[] = {"Drum Box", "DRUM BOX", "drum box", "Drum box", "dRUM bOX"};
    int n = 0;
    for (const char* title : same) {
        // The titles differ only in case, so the folder names are what tells the five entries
        // apart afterwards.
        const std::string name = "same" + std::to_string(n++);
        dir.write("mods/" + name + "/autorun.sh", "s");
        dir.write("mods/" + name + "/gridlaunch.txt", std::string(title) + "\n");
    }
    // These two are named against their titles: "aaa" must end up last and "zzz" first, which
    // shows the sort really ran and leaves the five equal titles at indexes 2 to 6.
    dir.write("mods/aaa/autorun.sh", "s");
    dir.write("mods/aaa/gridlaunch.txt", "Zither\n");
    dir.write("mods/zzz/autorun.sh", "s");
    dir.write("mods/zzz/gridlaunch.txt", "Accordion\n");

    // The order the file system lists the folders in, as the program meets it.
    std::vector<std::string> listed;
    // The listing is read after the last folder is made, since adding a folder may change the
    // order the file system returns.
    DIR* d = opendir(dir.at("mods").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("same", 0) == 0)
            listed.emplace_back(e->d_name);
    closedir(d);
    ASSERT_EQ(listed.size(), 5u);

    build(dir);
    ASSERT_EQ(catalogue.count, 8);
    EXPECT_STREQ(catalogue.entries[1].id, "zzz");
    EXPECT_STREQ(catalogue.entries[7].id, "aaa");
    std::vector<std::string> sorted;
    for (int i = 2; i < 7; i++)
        sorted.emplace_back(catalogue.entries[i].id);
    // This holds only if the sort is stable: equal titles must not change places.
    EXPECT_EQ(sorted, listed);
}

TEST(CatalogueBuild, LogsOneLinePerEntryInCatalogueOrder)
{
    TempDir dir;
    dir.write("mods/b/autorun/autorun.sh", "s");
    dir.write("mods/b/autorun/gridlaunch.txt", "Beta OS\n");
    // The ending is accepted in upper case and the path keeps the spelling found on the disk. The
    // picture lies in the OS folder although the script and the title are in the subfolder.
    dir.write("mods/b/gridlaunch.PNG", "p");
    dir.write("mods/a/autorun.sh", "s");
    dir.write("mods/a/gridlaunch.txt", "alpha os\n");
    dir.write("gridlaunch/gridlaunch.bmp", "b");
    // The whole log is compared, so an extra line fails too. The numbers follow the sorted menu
    // and not the folder names alone: "alpha os" comes before "Beta OS" with case ignored.
    const std::string expected = PREFIX + "entry 1: AKAI original firmware [stock] script: -, image: " +
                                 dir.at("gridlaunch/gridlaunch.bmp") + "\n" + PREFIX +
                                 "entry 2: alpha os [a] script: autorun.sh, image: (generated)\n" + PREFIX +
                                 "entry 3: Beta OS [b] script: autorun/autorun.sh, image: " +
                                 dir.at("mods/b/gridlaunch.PNG") + "\n";
    EXPECT_EQ(build(dir), expected);
}

TEST(CatalogueBuild, HoldsAtMost64Entries)
{
    TempDir dir;
    // The numbers are padded to three digits, so byte order is counting order and the kept folders
    // are os000 to os062.
    for (int i = 0; i < 100; i++) {
        char name[16];
        snprintf(name, sizeof name, "os%03d", i);
        dir.write(std::string("mods/") + name + "/autorun.sh", "s");
    }
    std::string log = build(dir);
    ASSERT_EQ(catalogue.count, 64);
    // One line for each of the 64 entries and a single one for the full menu.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 65);
    // Every folder left out is named, as far as one line of 1,000 bytes holds them.
    std::string left_out;
    // The 37 names from os063 to os099 take 9 bytes each with quotes and separator, far below the
    // limit, so none is replaced by a count.
    for (int i = 63; i < 100; i++)
        left_out += (i > 63 ? ", \"os0" : "\"os0") + std::to_string(i) + "\"";
    EXPECT_EQ(count_lines_with(log, PREFIX + "mods: the menu is full: 37 OS folders not listed: " + left_out), 1);
    std::vector<std::string> t = titles();
    // A plain byte comparison will do for these titles, since they are all lower case. The stock
    // title at the front is left out because it is not sorted.
    EXPECT_TRUE(std::is_sorted(t.begin() + 1, t.end()));
    EXPECT_EQ(t[1], "os000");
    EXPECT_EQ(t[63], "os062");
    // The first mention of entry 64 must also be the last entry line of all, so no entry 65 was
    // logged.
    EXPECT_EQ(log.find(PREFIX + "entry 64: os062 [os062]"), log.rfind(PREFIX + "entry "));
}

// Which OS folders a full menu leaves out does not depend on the order the file system lists
// them in: the 63 whose names come first in byte order stay, whatever order they were made in.
// The folders left out cost no title or picture, and leave nothing of theirs in a kept entry.
TEST(CatalogueBuild, AFullMenuKeepsTheFirst63NamesInByteOrder)
{
    std::vector<std::string> names;
    for (int i = 0; i < 70; i++) {
        char name[16];
        snprintf(name, sizeof name, "os%02d", i);
        names.emplace_back(name);
    }
    names.emplace_back("Zulu");               // 'Z' comes before 'o'
    names.emplace_back("\xC3\xA9t\xC3\xA9");  // bytes above 0x7F come last
    // The same names are created in both directions to vary the order in which the file system may
    // list them; the outcome must be the same.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "made last to first" : "made first to last");
        TempDir dir;
        std::vector<std::string> order = names;
        if (reversed)
            std::reverse(order.begin(), order.end());
        for (const std::string& name : order) {
            // One of these two is kept and the other left out, and both have a title, a picture
            // and a script in their subfolder. The values of os05 must survive, and those of os65
            // must not turn up anywhere.
            if (name == "os05" || name == "os65") {
                dir.write("mods/" + name + "/autorun/autorun.sh", "s");
                dir.write("mods/" + name + "/autorun/gridlaunch.txt", name + " in its subfolder\n");
                dir.write("mods/" + name + "/autorun/gridlaunch.png", "p");
            } else {
                dir.write("mods/" + name + "/autorun.sh", "s");
            }
            // These double the number of folders to 144, still under the 256 that are looked at,
            // and must not use up places in the menu.
            dir.mkdir("mods/" + name + "-notes");  // no start script: never counted
        }
        const std::string log = build(dir);
        // The 63 places go to Zulu and os00 to os61, which leaves os62 to os69 and the accented
        // name as the nine in the log line.
        ASSERT_EQ(catalogue.count, 64);
        EXPECT_EQ(count_lines_with(
                      log, PREFIX +
                               "mods: the menu is full: 9 OS folders not listed: \"os62\", \"os63\", "
                               "\"os64\", \"os65\", \"os66\", \"os67\", \"os68\", \"os69\", \"\xC3\xA9t\xC3\xA9\""),
                  1);
        EXPECT_EQ(count_lines_with(log, "mods: the menu is full"), 1);
        std::vector<std::string> ids;
        for (int i = 1; i < catalogue.count; i++)
            ids.emplace_back(catalogue.entries[i].id);
        // The catalogue is in title order with case ignored, so the ids are sorted by bytes here
        // to find both ends of the kept range.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids.front(), "Zulu");
        EXPECT_EQ(ids[1], "os00");
        EXPECT_EQ(ids.back(), "os61");
        const BootEntry* five = by_id("os05");
        ASSERT_NE(five, nullptr);
        EXPECT_STREQ(five->title, "os05 in its subfolder");
        EXPECT_STREQ(five->script_path, "autorun/autorun.sh");
        EXPECT_EQ(std::string(five->image_path), dir.at("mods/os05/autorun/gridlaunch.png"));
        // These have neither a title file nor a picture, so anything but their own name and an
        // empty path would be left over from another folder.
        for (const char* id : {"os10", "os61", "Zulu"}) {
            const BootEntry* e = by_id(id);
            ASSERT_NE(e, nullptr) << id;
            EXPECT_STREQ(e->title, id);
            EXPECT_STREQ(e->script_path, "autorun.sh");
            EXPECT_STREQ(e->image_path, "");
        }
        EXPECT_EQ(by_id("os65"), nullptr);
    }

    // 63 OS folders fit: no line.
    TempDir dir;
    // Together with the stock entry these fill the menu exactly; the line about a full menu must
    // wait for one folder more.
    for (int i = 0; i < 63; i++)
        dir.write("mods/os" + std::to_string(i) + "/autorun.sh", "s");
    EXPECT_EQ(count_lines_with(build(dir), "mods: the menu is full"), 0);
    EXPECT_EQ(catalogue.count, 64);
}

// A folder that is not listed says why, naming what was looked for, so its author knows what
// to fix. One line per folder; hidden folders and plain files stay silent.
TEST(CatalogueBuild, SkippedFoldersSayWhatWasLookedFor)
{
    TempDir dir;
    // One way to get a folder skipped: make lays it out, given its path below the storage root,
    // and why is the text expected after the folder's name in the log.
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> make;
        std::string why;
    };
    // The places are named in the order they are tried, the autorun subfolder before the top and
    // the JSON file before the script.
    const std::string nothing =
        "no start script (looked for autorun/autorun.json, autorun/autorun.sh, autorun.json and autorun.sh)";
    // Shared by a misspelt member, a value that is not a string and a file that is not valid JSON:
    // all three end in this same message.
    const std::string no_member = "has no \"path\" member naming the script, as in {\"path\": \"start.sh\"}";
    const Case cases[] = {
        {"empty", [&](const std::string& f) { dir.mkdir(f); }, nothing},
        {"title-only", [&](const std::string& f) { dir.write(f + "/gridlaunch.txt", "Title\n"); }, nothing},
        {"empty-sub", [&](const std::string& f) { dir.mkdir(f + "/autorun"); }, nothing},
        {"script-elsewhere", [&](const std::string& f) { dir.write(f + "/bin/autorun.sh", "s"); }, nothing},
        {"typo",
         [&](const std::string& f) {
             // The script itself exists here, so the misspelt member is the one thing that keeps
             // the folder out.
             dir.write(f + "/autorun.json", R"({"pth": "start.sh"})");
             dir.write(f + "/start.sh", "s");
         },
         "autorun.json " + no_member},
        {"number", [&](const std::string& f) { dir.write(f + "/autorun.json", R"({"path": 5})"); },
         "autorun.json " + no_member},
        {"sub-typo", [&](const std::string& f) { dir.write(f + "/autorun/autorun.json", "{path: \"go.sh\"}"); },
         "autorun/autorun.json " + no_member},
        {"missing", [&](const std::string& f) { dir.write(f + "/autorun/autorun.json", R"({"path": "bin/run.sh"})"); },
         "autorun/autorun.json names \"bin/run.sh\": autorun/bin/run.sh does not exist"},
        // A file where the path wants a folder: nothing is there, as for a missing name.
        {"through-file",
         [&](const std::string& f) {
             // The path runs through start.sh as if it were a folder, and start.sh is written as a
             // plain file.
             dir.write(f + "/autorun.json", R"({"path": "start.sh/run.sh"})");
             dir.write(f + "/start.sh", "s");
         },
         "autorun.json names \"start.sh/run.sh\": start.sh/run.sh does not exist"},
        {"sub-file", [&](const std::string& f) { dir.write(f + "/autorun", "not a folder"); }, nothing},
        {"first-member",
         [&](const std::string& f) { dir.write(f + "/autorun.json", R"({"path": "a.sh", "x": {"path": "b.sh"}})"); },
         "autorun.json names \"a.sh\": a.sh does not exist"},
        {"folder-named",
         [&](const std::string& f) {
             dir.write(f + "/autorun.json", R"({"path": "bin"})");
             dir.mkdir(f + "/bin");
         },
         "autorun.json names \"bin\": bin is not a regular file"},
        {"absolute", [&](const std::string& f) { dir.write(f + "/autorun.json", R"({"path": "/bin/sh"})"); },
         "autorun.json names \"/bin/sh\", which is not inside the folder (a leading \"/\" or \"..\")"},
        {"climbing", [&](const std::string& f) { dir.write(f + "/autorun.json", R"({"path": "../top/autorun.sh"})"); },
         "autorun.json names \"../top/autorun.sh\", which is not inside the folder (a leading \"/\" or \"..\")"},
        {"empty-path", [&](const std::string& f) { dir.write(f + "/autorun.json", R"({"path": ""})"); },
         "the \"path\" in autorun.json is empty"},
        {"long-path",
         [&](const std::string& f) { dir.write(f + "/autorun.json", "{\"path\": \"" + std::string(512, 'a') + "\"}"); },
         "the \"path\" in autorun.json is longer than 511 bytes"},
        {"line-feed", [&](const std::string& f) { dir.write(f + "/autorun.json", "{\"path\": \"run\n.sh\"}"); },
         "autorun.json names \"run\\x0a.sh\", which holds a control character"},
        {"link-loop",
         [&](const std::string& f) {
             dir.write(f + "/autorun.json", R"({"path": "loop.sh"})");
             // The link points to itself, so following it fails with ELOOP. ASSERT_EQ works here
             // because the lambda returns nothing; on failure it leaves the lambda, not the test.
             ASSERT_EQ(symlink("loop.sh", dir.at(f + "/loop.sh").c_str()), 0);
         },
         "autorun.json names \"loop.sh\": loop.sh cannot be examined (Too many levels of symbolic links)"},
        {"json-loop",
         [&](const std::string& f) {
             // The folder has to be made first because symlink does not create missing parents.
             dir.mkdir(f);
             ASSERT_EQ(symlink("autorun.json", dir.at(f + "/autorun.json").c_str()), 0);
         },
         "autorun.json cannot be read (Too many levels of symbolic links)"},
        {"json-folder", [&](const std::string& f) { dir.mkdir(f + "/autorun.json"); },
         "autorun.json is not a regular file"},
        {"sh-folder", [&](const std::string& f) { dir.mkdir(f + "/autorun.sh"); }, "autorun.sh is not a regular file"},
        {"sub-sh-folder", [&](const std::string& f) { dir.mkdir(f + "/autorun/autorun.sh"); },
         "autorun/autorun.sh is not a regular file"},
        // The autorun subfolder is tried first; a broken autorun.json says more than a broken
        // autorun.sh beside it.
        {"both-broken",
         [&](const std::string& f) {
             // Both files name a script that is not there, and the folder must still give one
             // line, about the subfolder's file.
             dir.write(f + "/autorun/autorun.json", R"({"path": "sub.sh"})");
             dir.write(f + "/autorun.json", R"({"path": "top.sh"})");
         },
         "autorun/autorun.json names \"sub.sh\": autorun/sub.sh does not exist"},
        // Script names are case-sensitive: one in another case is named, since it is the fix.
        {"cased-sh", [&](const std::string& f) { dir.write(f + "/Autorun.sh", "s"); },
         nothing + "; found \"Autorun.sh\", but script names are case-sensitive"},
        {"cased-json", [&](const std::string& f) { dir.write(f + "/AUTORUN.JSON", R"({"path": "go.sh"})"); },
         nothing + "; found \"AUTORUN.JSON\", but script names are case-sensitive"},
        {"cased-sub", [&](const std::string& f) { dir.write(f + "/Autorun/autorun.sh", "s"); },
         nothing + "; found \"Autorun/autorun.sh\", but script names are case-sensitive"},
        {"cased-in-sub", [&](const std::string& f) { dir.write(f + "/autorun/AutoRun.sh", "s"); },
         nothing + "; found \"autorun/AutoRun.sh\", but script names are case-sensitive"},
        {"json-and-sh-folder",
         [&](const std::string& f) {
             // Two faults at the same level: the message is about the JSON file, and the folder
             // named autorun.sh goes unmentioned.
             dir.write(f + "/autorun.json", R"({"path": "go.sh"})");
             dir.mkdir(f + "/autorun.sh");
         },
         "autorun.json names \"go.sh\": go.sh does not exist"},
    };
    // All cases share one storage and one build, so their names must differ and each must give its
    // own line.
    for (const Case& c : cases)
        c.make("mods/" + std::string(c.name));
    // This folder, the hidden one and the plain file below must not add a line, which the exact
    // totals at the end would show.
    dir.mkdir("mods/_old");
    dir.mkdir("mods/.cache");
    dir.write("mods/notes.txt", "not a folder");
    dir.write("mods/listed/autorun.sh", "s");
    // A broken autorun subfolder beside a working script is no skipped folder.
    dir.write("mods/listed/autorun/autorun.json", R"({"path": "gone.sh"})");

    const std::string log = build(dir);
    ASSERT_EQ(catalogue.count, 2);
    EXPECT_STREQ(catalogue.entries[1].id, "listed");
    for (const Case& c : cases)
        EXPECT_EQ(count_lines_with(log, PREFIX + "mods: skipping \"" + c.name + "\": " + c.why), 1) << c.name << "\n"
                                                                                                    << log;
    // The total catches a folder reported twice or one that should have stayed silent, which the
    // separate checks above could miss.
    EXPECT_EQ(count_lines_with(log, "mods: skipping"), static_cast<int>(std::size(cases))) << log;
    // The two further lines are the entries for the stock firmware and "listed".
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(std::size(cases)) + 2);
}

// The id is the result line the boot script reads: a name that would print more than one line,
// or the stock firmware's own "stock", is no entry. Each is logged once, its bytes escaped.
TEST(CatalogueBuild, NamesThatCannotBeAResultLineAreSkipped)
{
    TempDir dir;
    // Control characters include 0x7F, but bytes above it are allowed, so the accented name is
    // listed. "Stock" is listed too: the reserved name is compared with its case.
    for (const char* name :
         {"evil\nstock", "stock", "tab\there", "del\x7f", "esc\x1b[2J", "caf\xc3\xa9", "plain", "Stock"})
        dir.write(std::string("mods/") + name + "/autorun.sh", "s");
    // A name that merely begins with "stock" is not reserved, so this folder has to be reported
    // for its missing script.
    dir.write("mods/stock2/readme.txt", "no start script");
    const std::string log = build(dir);
    ASSERT_EQ(catalogue.count, 4);
    EXPECT_STREQ(catalogue.entries[1].id, "caf\xc3\xa9");
    EXPECT_STREQ(catalogue.entries[2].id, "plain");
    EXPECT_STREQ(catalogue.entries[3].id, "Stock");
    for (const char* line : {
             "gridlaunch-ui: mods: skipping \"evil\\x0astock\": control characters in the name",
             "gridlaunch-ui: mods: skipping \"stock\": the name of the stock firmware",
             "gridlaunch-ui: mods: skipping \"tab\\x09here\": control characters in the name",
             "gridlaunch-ui: mods: skipping \"del\\x7f\": control characters in the name",
             "gridlaunch-ui: mods: skipping \"esc\\x1b[2J\": control characters in the name",
         })
        EXPECT_EQ(count_lines_with(log, line), 1) << line;
    // Without a start script, the name is not what keeps the folder out.
    EXPECT_EQ(count_lines_with(log, "mods: skipping \"stock2\": no start script"), 1);
    // Five names refused, one folder without a script and four entries. The sum also relies on the
    // escaping: a raw line feed from "evil\nstock" would add a line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5 + 1 + 4);
}

// Each folder costs look-ups before anything is on the screen: at most 256 are looked at, with
// one log line when more are there. Names skipped by their first byte cost nothing and do not count.
TEST(CatalogueBuild, AtMost256FoldersAreLookedAt)
{
    // Exactly 256 folders must pass without the line, with or without 40 hidden ones beside them,
    // and one more must bring it.
    struct Case {
        int folders;
        int hidden;
        bool cut;
    } cases[] = {{256, 0, false}, {256, 40, false}, {257, 0, true}, {300, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.folders) + " folders");
        TempDir dir;
        // The folders have no start script, so the count of entries stays at 1 whether or not the
        // limit is reached, and the log line is what tells the cases apart.
        for (int i = 0; i < c.folders; i++)
            dir.mkdir("mods/f" + std::to_string(i));
        for (int i = 0; i < c.hidden; i++)
            dir.mkdir("mods/_old" + std::to_string(i));
        const std::string log = build(dir);
        EXPECT_EQ(catalogue.count, 1);
        EXPECT_EQ(count_lines_with(log, "gridlaunch-ui: mods: 256 folders looked at, the rest of " + dir.at("mods") +
                                            " is not listed"),
                  c.cut ? 1 : 0);
    }
}

// Folder paths live in 1024 bytes and the script path in 512. A name whose path does not fit
// is skipped with a log line: cut, DIR/mods/NAME names another folder (here a sibling with a
// start script of its own, whose autorun subfolder path does not fit either), and "autorun/" +
// a long script name names no script.
TEST(CatalogueBuild, PathsThatDoNotFitMakeNoEntry)
{
    TempDir dir;
    // One file name may be at most 255 bytes on common file systems, so the length is built from
    // four nested folders of 240, 965 bytes in all.
    std::string storage = "s";
    for (char c : {'a', 'b', 'c', 'd'})
        storage.append("/").append(240, c);
    dir.mkdir(storage + "/mods");
    const std::string root = dir.at(storage);
    const std::string name(250, 'x');
    const std::string mods = root + "/mods/";
    // Makes sure the setup does what it should: DIR/mods/NAME must be too long for 1023 bytes and
    // a terminator.
    ASSERT_GT(mods.size() + name.size(), 1023u);
    // The first bytes of the long name, as many as bring the path to exactly 1023. This is the
    // folder that a silently cut path would name, so it really exists and holds a script.
    const std::string sibling = name.substr(0, 1023 - mods.size());
    dir.write(storage + "/mods/" + name + "/autorun.sh", "s");
    dir.write(storage + "/mods/" + sibling + "/autorun.sh", "s");
    // The script itself fits its 512 bytes, but not behind "autorun/".
    const std::string script = std::string(250, 'y') + "/" + std::string(254, 'z');
    // A second root with a short path, so that the folder's path fits and the script path alone is
    // too long.
    const std::string short_root = dir.mkdir("t");
    dir.write("t/mods/os/autorun/" + script, "s");
    dir.write("t/mods/os/autorun/autorun.json", "{\"path\": \"" + script + "\"}");

    std::string log;
    {
        // The root is a folder inside the temporary one, so build, which starts from the temporary
        // folder itself, cannot be used.
        FdCapture err(2);
        catalogue_build(root.c_str());
        err.restore();
        log = err.text();
    }
    // Neither folder may be listed. A second entry here would mean that a cut path had been
    // followed to the sibling's script.
    EXPECT_EQ(catalogue.count, 1);
    EXPECT_EQ(count_lines_with(log, "gridlaunch-ui: mods: skipping \"" + name + "\": its path is too long"), 1);
    EXPECT_EQ(count_lines_with(log, "gridlaunch-ui: mods: skipping \"" + sibling + "\": its path is too long"), 1);

    {
        FdCapture err(2);
        catalogue_build(short_root.c_str());
        err.restore();
        log = err.text();
    }
    // The script exists and its name is valid in the JSON file, so the length of the joined path
    // is the one reason to refuse it.
    EXPECT_EQ(catalogue.count, 1);
    EXPECT_EQ(count_lines_with(log, "gridlaunch-ui: mods: skipping \"os\": its script path is too long"), 1);
}

}  // namespace
