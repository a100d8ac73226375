// The check mode as an author's CI runs it: the storage as the device will see it, every mistake
// named once on standard output, the exit status telling whether there is any.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hostile_png.h"
#include "process.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A storage holding one of each mistake an author makes, and the problem line each must give.
struct MistakenStorage {
    TempDir storage;
    TempDir elsewhere;
    std::vector<std::string> problems;

    MistakenStorage()
    {
        const std::string s = storage.path();
        storage.write("gridlaunch/gridlaunch.conf", "# a comment, and a blank line\n"
                                                    "\n"
                                                    "TOP_BAR_TITLE = #FF0000\n"
                                                    "template_bg=#FF0000\n"
                                                    "TEMPLATE_BG:#00FF00\n"
                                                    "TEMPLATE_TEXT=#00FF00\n"
                                                    "TEMPLATE_TEXT=\"#0f0\"\n"
                                                    "SHADOW=#000000\n");
        storage.write("gridlaunch/gridlaunch.txt", "Caf\xe9 Syst\xe8me\n");
        storage.write("gridlaunch/firmware.txt",
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad 1.2.3\n"
                      "1.2.4 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
                      "# comments and blank lines are fine\n"
                      "\n");
        storage.write("mods/good/autorun.sh", "#!/bin/sh\n");
        storage.write("mods/good/gridlaunch.txt", "Good OS\n");
        EXPECT_TRUE(write_jpg(storage.at("mods/good/whole.jpg"), 64, 48, noise_rgb(64, 48, 7), 90));
        const std::string jpeg = read_file(storage.at("mods/good/whole.jpg"));
        unlink(storage.at("mods/good/whole.jpg").c_str());
        storage.write("mods/good/gridlaunch.jpg", jpeg.substr(0, jpeg.size() / 2));
        storage.write("mods/big/autorun.sh", "#!/bin/sh\n");
        storage.write("mods/big/gridlaunch.png", crafted_png(9000, 8000, 20, std::string(28, 'x')));
        storage.write("mods/webp/autorun.sh", "#!/bin/sh\n");
        storage.write("mods/webp/gridlaunch.WebP", "RIFF");
        storage.write("mods/cased/Autorun.sh", "#!/bin/sh\n");
        storage.write("mods/noscript/gridlaunch.txt", "No script\n");
        storage.write("gridlaunch/splash-night.png", "not a picture");
        storage.write("mods/link/autorun.sh", "#!/bin/sh\n");
        EXPECT_EQ(symlink(elsewhere.write("secret.txt", "root's secret\n").c_str(),
                          storage.at("mods/link/gridlaunch.txt").c_str()),
                  0);
        problems = {
            "gridlaunch.conf: \"TOP_BAR_TITLE = #FF0000\": no blank may stand between the key and \"=\", line ignored",
            "gridlaunch.conf: \"template_bg=#FF0000\": keys are upper case: TEMPLATE_BG, line ignored",
            "gridlaunch.conf: \"TEMPLATE_BG:#00FF00\": \":\" where \"=\" belongs, line ignored",
            "gridlaunch.conf: TEMPLATE_TEXT=\"#0f0\" is not a #RRGGBB colour, previous value kept",
            "gridlaunch.conf: unknown key \"SHADOW\", line ignored",
            s + "/gridlaunch/gridlaunch.txt: not UTF-8, read as Windows-1252 (Latin-1): save it as UTF-8",
            "mods: skipping \"cased\": no start script (looked for autorun/autorun.json, autorun/autorun.sh, "
            "autorun.json and autorun.sh); found \"Autorun.sh\", but script names are case-sensitive",
            "mods: skipping \"noscript\": no start script (looked for autorun/autorun.json, autorun/autorun.sh, "
            "autorun.json and autorun.sh)",
            s + "/mods/webp/gridlaunch.WebP: WebP is a picture format the menu does not read (PNG, JPEG and BMP are)",
            s + "/mods/link/gridlaunch.txt: a link to a file outside the storage, not read",
            "firmware.txt line 2: \"1.2.4 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\" is not a "
            "SHA-256 digest (64 hexadecimal digits), a blank and a version",
            s + "/mods/good/gridlaunch.jpg: picture data ends early, the rest is drawn grey",
            "cannot decode " + s + "/mods/big/gridlaunch.png: too large (9000x8000, 72000000 pixels; at most 67108864)",
            "cannot decode " + s + "/gridlaunch/splash-night.png: unknown image type",
        };
    }

    std::vector<std::string> entries() const
    {
        const std::string s = storage.path();
        return {
            "entry 1: Caf\xc3\xa9 Syst\xc3\xa8me [stock] script: -, picture: template",
            "entry 2: big [big] script: autorun.sh, picture: " + s + "/mods/big/gridlaunch.png",
            "entry 3: Good OS [good] script: autorun.sh, picture: " + s + "/mods/good/gridlaunch.jpg",
            "entry 4: link [link] script: autorun.sh, picture: template",
            "entry 5: webp [webp] script: autorun.sh, picture: template",
        };
    }
};

TEST(CheckMode, TheSampleStorageHasNoProblem)
{
    const std::string s = SAMPLE_STORAGE;
    TempDir dir;
    std::vector<std::string> args = offline_device_options(dir.path());
    args.insert(args.end(), {"--check", s});
    const ProcessResult r = run_gridlaunch(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "entry 1: AKAI original firmware [stock] script: -, picture: " + s +
                         "/gridlaunch/gridlaunch.png\n"
                         "entry 2: bare-linux [bare-linux] script: autorun.sh, picture: " +
                         s +
                         "/mods/bare-linux/screen.raw\n"
                         "entry 3: Drum Box [drumbox] script: autorun.sh, picture: " +
                         s +
                         "/mods/drumbox/gridlaunch.bmp\n"
                         "entry 4: Sketch Pad [sketch] script: autorun.sh, picture: template\n"
                         "entry 5: Tracker Sessions [tracker] script: autorun/autorun.sh, picture: " +
                         s +
                         "/mods/tracker/autorun/gridlaunch.jpg\n"
                         "entry 6: Wavetable Lab [wavetable] script: bin/start.sh, picture: " +
                         s +
                         "/mods/wavetable/gridlaunch.png\n"
                         "6 entries, 0 problems\n");
}

// Every mistake is one line, the entries are those the menu holds, and nothing is written on the
// storage (no firmware label from a readable --stock-bin) nor sent to a device.
TEST(CheckMode, EveryMistakeIsNamedOnceAndTheStatusIsOne)
{
    MistakenStorage m;
    TempDir dir;
    std::vector<std::string> args = offline_device_options(dir.path());
    args.insert(args.end(), {"--stock-bin", dir.write("stock", "abc"), "--check", m.storage.path()});
    const ProcessResult r = run_gridlaunch(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> out = lines_of(r.out);
    const std::vector<std::string> entries = m.entries();
    ASSERT_EQ(out.size(), entries.size() + m.problems.size() + 1) << r.out;
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 5), entries);
    EXPECT_EQ(out.back(), "5 entries, 14 problems");
    // The folders are looked at in the order the file system lists them.
    std::vector<std::string> problems(out.begin() + 5, out.end() - 1);
    std::vector<std::string> expected = m.problems;
    std::sort(problems.begin(), problems.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(problems, expected);
    EXPECT_FALSE(file_exists(m.storage.at("gridlaunch/detected-firmware.txt")));
    EXPECT_EQ(read_file(dir.at("fb")), "");
}

// The JSON document, read by a JSON parser and printed back one value a line in a fixed order.
TEST(CheckMode, JsonHoldsTheSameEntriesAndProblems)
{
    MistakenStorage m;
    TempDir dir;
    const ProcessResult r = run_gridlaunch({"--check", m.storage.path(), "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string document = dir.write("check.json", r.out);
    const std::string reader =
        dir.write("read.py", "import json, sys\n"
                             "d = json.load(open(sys.argv[1]))\n"
                             "print(sorted(d.keys()))\n"
                             "print(d['storage'], d['entry_count'], d['problem_count'])\n"
                             "for e in d['entries']:\n"
                             "    print(sorted(e.keys()), e['index'], e['id'], e['title'], e['script'], e['picture'])\n"
                             "for p in sorted(d['problems'], key=lambda p: p['message']):\n"
                             "    print(sorted(p.keys()), p['path'], p['message'])\n");
    FILE* pipe = popen(("python3 " + reader + " " + document).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string parsed;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        parsed.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << r.out;

    const std::string s = m.storage.path();
    const std::string e = "['id', 'index', 'picture', 'script', 'title'] ";
    std::string expected = "['entries', 'entry_count', 'problem_count', 'problems', 'storage']\n" + s + " 5 14\n" + e +
                           "1 stock Caf\xc3\xa9 Syst\xc3\xa8me None None\n" + e + "2 big big autorun.sh " + s +
                           "/mods/big/gridlaunch.png\n" + e + "3 good Good OS autorun.sh " + s +
                           "/mods/good/gridlaunch.jpg\n" + e + "4 link link autorun.sh None\n" + e +
                           "5 webp webp autorun.sh None\n";
    const std::string conf = s + "/gridlaunch/gridlaunch.conf";
    const std::string places[] = {
        conf,
        conf,
        conf,
        conf,
        conf,
        s + "/gridlaunch/gridlaunch.txt",
        s + "/mods/cased",
        s + "/mods/noscript",
        s + "/mods/webp",
        s + "/mods/link/gridlaunch.txt",
        s + "/gridlaunch/firmware.txt",
        s + "/mods/good/gridlaunch.jpg",
        s + "/mods/big/gridlaunch.png",
        s + "/gridlaunch/splash-night.png",
    };
    std::vector<std::string> problems;
    for (size_t i = 0; i < m.problems.size(); i++)
        problems.push_back("['message', 'path'] " + places[i] + " " + m.problems[i] + "\n");
    std::sort(problems.begin(), problems.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find(' ', 21) + 1) < b.substr(b.find(' ', 21) + 1);
    });
    for (const std::string& p : problems)
        expected += p;
    EXPECT_EQ(parsed, expected);
}

TEST(CheckMode, AFolderThatIsNotThereAndWrongUsage)
{
    TempDir dir;
    ProcessResult r = run_gridlaunch({"--check", dir.at("none")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir.at("none") + ": not a folder (No such file or directory)\n0 entries, 1 problem\n");
    EXPECT_EQ(r.err, "");

    // 1 is a storage with problems, so wrong usage of the check mode ends with 2.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* line;
    } cases[] = {
        {{"--check"}, 2, "gridlaunch-ui: --check needs a value\n"},
        {{"--check", dir.path(), "--nosuch"}, 2, "gridlaunch-ui: unknown option --nosuch\n"},
        {{"--autorun", dir.path(), "--json"}, 1, "gridlaunch-ui: --json needs --check DIR\n"},
    };
    for (const auto& c : cases) {
        r = run_gridlaunch(c.args);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.line);
    }
}

}  // namespace
