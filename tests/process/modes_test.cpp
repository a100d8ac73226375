// The run modes as the boot scripts see them: exit status, standard output and the log.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "expected_usage.h"
#include "process.h"
#include "tmpdir.h"

namespace {

// Starts the built program once per command line and compares its exit status, standard output and
// log with what the boot scripts rely on. The tables of ModeCase are run in order: expand fills in
// the temporary folder and joined names the failing case in the trace. Cases of one table share
// one folder, so a case that saves something changes what later cases see. The remaining tests
// start from offline_device_options and add the options under test, comparing the log whole where
// it is fully known and by prefix, order or line count elsewhere.
const std::string BANNER = "gridlaunch-ui: GridLaunch " EXPECTED_VERSION "\n";

// "$D" in an argument stands for the test's temporary folder.
std::vector<std::string> expand(const std::vector<std::string>& args, const TempDir& dir)
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // With the folder /tmp/x, "$D/os" becomes "/tmp/x/os"; a "$D" further inside an argument stays
    // as it is.
    for (const std::string& a : args)
        out.push_back(a.rfind("$D", 0) == 0 ? dir.path() + a.substr(2) : a);
    return out;
}

// Puts a blank before each argument, so {"--last", "alpha"} gives " --last alpha" and an empty
// list gives "". It serves trace messages only: arguments that hold blanks are not quoted.
std::string joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args)
        s += " " + a;
    return s;
}

// One run and its full expected result. Only args goes through expand; out and err are compared as
// they stand, so an expected path has to be built with dir.at and not written with "$D".
struct ModeCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

TEST(Modes, UsageVersionAndScriptAnswers)
{
    TempDir dir;
    dir.write("os/autorun.sh", "#!/bin/sh\n");
    // The script path has a folder and a blank in it, so the answer must be the whole path
    // "bin/start os.sh", relative to the OS folder and not cut at the blank.
    dir.write("jsonos/autorun.json", R"({"path": "bin/start os.sh"})");
    dir.write("jsonos/bin/start os.sh", "#!/bin/sh\n");
    // This folder exists without a script, while "$D/missing" is not created at all. Both must
    // give status 1 with no text, unlike a wrong command line, which also logs a reason and the
    // usage.
    dir.mkdir("empty");
    dir.mkdir("storage/mods");
    // The order of arguments decides: "--bogus --version" fails on the unknown option, while
    // "--version --bogus" answers with status 0 before the bad option matters. An unknown option
    // is reported the same way with or without a value after it, and "-t" counts as a stray
    // argument, not as an option.
    const ModeCase cases[] = {
        {{}, 1, "", std::string("gridlaunch-ui: no --autorun DIR given\n") + EXPECTED_USAGE},
        {{"--last", "alpha"}, 1, "", std::string("gridlaunch-ui: no --autorun DIR given\n") + EXPECTED_USAGE},
        {{"--timeout", "5", "--beep", "0"},
         1,
         "",
         std::string("gridlaunch-ui: no --autorun DIR given\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "--timeout"},
         1,
         "",
         std::string("gridlaunch-ui: --timeout needs a value\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "--bogus", "1"},
         1,
         "",
         std::string("gridlaunch-ui: unknown option --bogus\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "--bogus"},
         1,
         "",
         std::string("gridlaunch-ui: unknown option --bogus\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "storage"},
         1,
         "",
         std::string("gridlaunch-ui: unexpected argument storage\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "-t", "5"},
         1,
         "",
         std::string("gridlaunch-ui: unexpected argument -t\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "--hold-cs"},
         1,
         "",
         std::string("gridlaunch-ui: --hold-cs needs a value\n") + EXPECTED_USAGE},
        {{"--bogus", "--version"}, 1, "", std::string("gridlaunch-ui: unknown option --bogus\n") + EXPECTED_USAGE},
        {{"--bogus", "--help"}, 1, "", std::string("gridlaunch-ui: unknown option --bogus\n") + EXPECTED_USAGE},
        {{"--version"}, 0, EXPECTED_VERSION "\n", ""},
        {{"--version", "--bogus"}, 0, EXPECTED_VERSION "\n", ""},
        {{"--autorun", "$D/storage", "--version"}, 0, EXPECTED_VERSION "\n", ""},
        {{"--script"}, 1, "", std::string("gridlaunch-ui: --script needs a folder\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "--script"},
         1,
         "",
         std::string("gridlaunch-ui: --script needs a folder\n") + EXPECTED_USAGE},
        {{"--script", "$D/os"}, 0, "autorun.sh\n", ""},
        {{"--script", "$D/jsonos", "--bogus"}, 0, "bin/start os.sh\n", ""},
        {{"--autorun", "$D/storage", "--script", "$D/os"}, 0, "autorun.sh\n", ""},
        {{"--script", "$D/empty"}, 1, "", ""},
        {{"--script", "$D/missing"}, 1, "", ""},
    };
    for (const ModeCase& c : cases) {
        std::vector<std::string> args = expand(c.args, dir);
        SCOPED_TRACE("args:" + joined(args));
        ProcessResult r = run_gridlaunch(args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The boot script's last choice, read and saved by the program: the answer, the status and the
// one line a refusal logs.
TEST(Modes, LastChoiceIsReadAndSavedOnTheStorage)
{
    TempDir dir;
    // The second line must not show up in the answer: reading the choice gives the first line,
    // "bashos", alone.
    dir.write("storage/gridlaunch/last-choice.txt", "bashos\nmore\n");
    dir.mkdir("elsewhere");
    dir.mkdir("linked-storage");
    // The link is the gridlaunch folder itself and the file behind it is an ordinary, readable
    // one, so a refusal can only come from the linked folder.
    ASSERT_EQ(symlink(dir.at("elsewhere").c_str(), dir.at("linked-storage/gridlaunch").c_str()), 0);
    dir.write("elsewhere/last-choice.txt", "bashos\n");
    const std::string linked = "gridlaunch-ui: " + dir.at("linked-storage/gridlaunch") + " is a symbolic link: ";
    // Keep the order of these cases. The first read must see "bashos" before "shos" is saved, and
    // the last read shows that the refused "two\nlines" left "shos" in place. Reading has three
    // statuses: 0 with an answer, 1 without a stored choice (no "$D/empty" is created here), 2 for
    // a refused link.
    const ModeCase cases[] = {
        {{"--read-choice", "--autorun", "$D/storage"}, 0, "bashos\n", ""},
        {{"--read-choice", "--autorun", "$D/empty"}, 1, "", ""},
        {{"--read-choice", "--autorun", "$D/linked-storage"}, 2, "", linked + "the last choice is not read\n"},
        {{"--autorun", "$D/linked-storage", "--save-choice", "shos"}, 1, "", linked + "the choice is not saved\n"},
        {{"--read-choice"}, 1, "", std::string("gridlaunch-ui: no --autorun DIR given\n") + EXPECTED_USAGE},
        {{"--save-choice", "shos"}, 1, "", std::string("gridlaunch-ui: no --autorun DIR given\n") + EXPECTED_USAGE},
        {{"--autorun", "$D/storage", "--save-choice"},
         1,
         "",
         std::string("gridlaunch-ui: --save-choice needs a value\n") + EXPECTED_USAGE},
        // Saving comes before reading, and the next read gives what was saved.
        {{"--autorun", "$D/storage", "--read-choice", "--save-choice", "shos"}, 0, "", ""},
        {{"--autorun", "$D/storage", "--read-choice"}, 0, "shos\n", ""},
        {{"--autorun", "$D/storage", "--save-choice", "two\nlines"},
         1,
         "",
         "gridlaunch-ui: the choice is empty, longer than 255 bytes or holds a control character: not saved\n"},
        {{"--autorun", "$D/storage", "--read-choice"}, 0, "shos\n", ""},
    };
    for (const ModeCase& c : cases) {
        std::vector<std::string> args = expand(c.args, dir);
        SCOPED_TRACE("args:" + joined(args));
        ProcessResult r = run_gridlaunch(args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // The refused save must not have written through the link, so the file behind it still holds
    // its first content.
    EXPECT_EQ(read_file(dir.at("elsewhere/last-choice.txt")), "bashos\n");
}

TEST(Modes, HelpListsTheOptionsOnStandardOutput)
{
    // Help wins over what follows it, be it an unknown option or --version, and valid options in
    // front of it do not get in its way.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"--help", "--bogus"},
                                               {"--timeout", "5", "--help", "--version"}}) {
        SCOPED_TRACE("args:" + joined(args));
        ProcessResult r = run_gridlaunch(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("gridlaunch-ui " EXPECTED_VERSION ": ", 0), 0u) << r.out;
        EXPECT_EQ(count_lines_with(r.out, "  --autorun DIR "), 1) << r.out;
        EXPECT_EQ(count_lines_with(r.out, "  --help "), 1) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
    }
}

// Values not taken as written are reported right after the banner in menu and render mode,
// and the run goes on with what the line says.
TEST(Modes, OptionValuesNotTakenAsWrittenAreLoggedAfterTheBanner)
{
    TempDir dir;
    dir.mkdir("storage");
    dir.mkdir("shots");
    std::vector<std::string> base = offline_device_options(dir.path());
    // Each value fails in its own way: no digits, below the range, an unknown word, a path instead
    // of a name, and a number with a unit. "30s" is refused as a whole although the value then
    // used is also 30, so only the log line tells the two apart.
    const std::vector<std::string> odd{"--timeout", "abc",  "--beep",           "-5", "--rotate", "sideways",
                                       "--splash",  "../x", "--timeout-browse", "30s"};
    // The lines come in a fixed order, not in that of the command line: --timeout-browse is given
    // last but reported second.
    const std::string lines = "gridlaunch-ui: --timeout \"abc\" is not a number: using 0 (no countdown)\n"
                              "gridlaunch-ui: --timeout-browse \"30s\" is not a number: using 30\n"
                              "gridlaunch-ui: --beep \"-5\" is not a number from 0 to 100: using 0 (no beeps)\n"
                              "gridlaunch-ui: --rotate \"sideways\" is not auto, 0, 90, 180 or 270: using 0\n"
                              "gridlaunch-ui: --splash \"../x\" names no splash picture: using off\n";
    const std::string no_mods = "gridlaunch-ui: no mods folder: " + dir.at("storage") + "/mods\n";

    std::vector<std::string> args = base;
    args.insert(args.end(), {"--autorun", dir.at("storage")});
    args.insert(args.end(), odd.begin(), odd.end());
    ProcessResult r = run_gridlaunch(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "stock\n");
    // The whole log is compared, so any further line in menu mode fails the test. The render run
    // below checks the same text only as a prefix, because that mode may log more after it.
    EXPECT_EQ(r.err, BANNER + lines + no_mods);

    args.insert(args.end(), {"--render", dir.at("shots")});
    r = run_gridlaunch(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(BANNER + lines + no_mods, 0), 0u) << r.err;

    // The one-shot modes use none of these values and say nothing about them.
    args = base;
    // Starts again from base, so neither --autorun nor --render is left over. Each of the five
    // messages names its option with "--", so a count of 0 rules out all of them.
    args.insert(args.end(), odd.begin(), odd.end());
    args.push_back("--surface-busy");
    r = run_gridlaunch(args);
    EXPECT_EQ(count_lines_with(r.err, "--"), 0) << r.err;
}

TEST(Modes, OneShotModesNeedNoStorageAndLogNoBanner)
{
    TempDir dir;
    // A saved volume: lowering would answer "already lowered" with status 0.
    dir.write("state/volume", "0 100 100\n");
    std::vector<std::string> base = offline_device_options(dir.path());
    base.insert(base.end(), {"--state", dir.at("state")});

    // The surface-busy probe wins over volume lowering; without a surface card it fails.
    std::vector<std::string> args = base;
    // The probe is given second and still has to win, so the choice between the two modes cannot
    // come from their order on the command line.
    args.insert(args.end(), {"--volume-down", "--surface-busy"});
    ProcessResult r = run_gridlaunch(args);
    // Any failure status will do here. What matters is that it is not 0, the answer that lowering
    // would give with the volume already saved.
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count_lines_with(r.err, "volume"), 0) << r.err;
    EXPECT_EQ(count_lines_with(r.err, "GridLaunch"), 0);
    EXPECT_EQ(count_lines_with(r.err, "usage:"), 0);

    // There is no --autorun in base, so the missing usage text shows that these modes do not ask
    // for it. The exit status is left unchecked.
    for (const char* mode : {"--volume-down", "--volume-restore"}) {
        args = base;
        args.push_back(mode);
        r = run_gridlaunch(args);
        SCOPED_TRACE(mode);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(count_lines_with(r.err, "GridLaunch"), 0);
        EXPECT_EQ(count_lines_with(r.err, "usage:"), 0);
    }
}

// A storage root whose catalogue holds only the stock entry.
TEST(Modes, OnlyTheStockEntryPrintsStockAtOnce)
{
    TempDir dir;
    dir.mkdir("storage");
    std::vector<std::string> base = offline_device_options(dir.path());
    // A countdown of 30 seconds is asked for, yet with a single entry there is nothing to choose:
    // the exact log checked below has no timeout line.
    base.insert(base.end(), {"--autorun", dir.at("storage"), "--timeout", "30"});
    // The second --hold-cs value is not a number, but the expected log is the same for all three
    // cases, so nothing may be logged about it on this path.
    const std::vector<std::vector<std::string>> extras = {{}, {"--hold-cs", "7"}, {"--hold-cs", "x", "--beep", "0"}};
    for (const std::vector<std::string>& extra : extras) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE("args:" + joined(extra));
        ProcessResult r = run_gridlaunch(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "stock\n");
        EXPECT_EQ(r.err, BANNER + "gridlaunch-ui: no mods folder: " + dir.at("storage") + "/mods\n");
        EXPECT_EQ(read_file(dir.at("fb")), "") << "the display is never opened";
    }

    // Render mode still renders that catalogue and prints nothing.
    dir.mkdir("shots");
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--render", dir.at("shots")});
    ProcessResult r = run_gridlaunch(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(BANNER, 0), 0u) << r.err;
    EXPECT_EQ(count_lines_with(r.err, "no mods folder: "), 1);
}

TEST(Modes, StartUpLogsBannerThemeAndCatalogueInOrder)
{
    TempDir dir;
    // Three of these lines must be refused: a colour with three digits instead of six, a key in
    // lower case, and 101, one above the top of the range. The comment line and the last line, a
    // valid colour followed by a comment, must pass without a message.
    dir.write("storage/gridlaunch/gridlaunch.conf", "# theme\n"
                                                    "TOP_BAR_BG=#fff\n"
                                                    "top_bar_bg=#zzzzzz\n"
                                                    "POPUP_SHADE_OPACITY=101\n"
                                                    "TOP_BAR_LINE=#8a8a94 # fine\n");
    // The folders are written in the order b, a, c, but the log must list a, b, c after the stock
    // entry. Folder a keeps its script and title in autorun/, the others at the top, so both
    // layouts are covered.
    dir.write("storage/mods/b/autorun.sh", "s");
    dir.write("storage/mods/b/gridlaunch.txt", "beta\n");
    dir.write("storage/mods/a/autorun/autorun.sh", "s");
    dir.write("storage/mods/a/autorun/gridlaunch.txt", "Alpha\n");
    dir.write("storage/mods/c/autorun.sh", "s");
    dir.write("storage/mods/c/gridlaunch.txt", "gamma\n");
    // This folder has a start script like the others but must give no entry: the count of 4 at the
    // end is stock, a, b and c.
    dir.write("storage/mods/_old/autorun.sh", "s");
    dir.mkdir("shots");
    std::vector<std::string> args = offline_device_options(dir.path());
    args.insert(args.end(), {"--autorun", dir.at("storage"), "--render", dir.at("shots")});
    ProcessResult r = run_gridlaunch(args);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    const std::vector<std::string> in_order = {
        BANNER,
        "gridlaunch-ui: gridlaunch.conf: TOP_BAR_BG=\"#fff\" is not a #RRGGBB colour, default kept\n",
        "gridlaunch-ui: gridlaunch.conf: \"top_bar_bg=#zzzzzz\": keys are upper case: TOP_BAR_BG, line ignored\n",
        "gridlaunch-ui: gridlaunch.conf: POPUP_SHADE_OPACITY=101 is not 0-100, default kept\n",
        "gridlaunch-ui: entry 1: AKAI original firmware [stock] script: -, image: (generated)\n",
        "gridlaunch-ui: entry 2: Alpha [a] script: autorun/autorun.sh, image: (generated)\n",
        "gridlaunch-ui: entry 3: beta [b] script: autorun.sh, image: (generated)\n",
        "gridlaunch-ui: entry 4: gamma [c] script: autorun.sh, image: (generated)\n",
    };
    EXPECT_EQ(r.err.rfind(BANNER, 0), 0u) << "the banner is the first log line";
    // Each search begins just behind the previous match, so a line that is present but too early
    // counts as missing. Other log lines may stand in between, which is why the counts below are
    // needed to catch extra ones.
    size_t at = 0;
    for (const std::string& line : in_order) {
        size_t found = r.err.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "log:\n" << r.err;
        at = found + line.size();
    }
    EXPECT_EQ(count_lines_with(r.err, "gridlaunch.conf:"), 3);
    EXPECT_EQ(count_lines_with(r.err, "entry "), 4);
}

}  // namespace

// Started with its standard error (or input or output) closed, the program must not take that
// number for the framebuffer: the log would land in the frames.
TEST(Modes, ClosedStandardDescriptorsAreNotReused)
{
    // A newly opened file gets the lowest free descriptor number. With 2 closed, the first file
    // opened could become 2 and receive everything written to standard error.
    for (const char* closing : {"2>&-", "0<&- 2>&-", "1>&- 2>&-"}) {
        SCOPED_TRACE(closing);
        TempDir dir;
        dir.write("storage/mods/os/autorun.sh", "#!/bin/sh\n");
        // The shell takes the program as $0 and the options as "$@", then replaces itself by exec
        // with the closing redirections applied, so the program begins with those descriptors
        // already closed.
        std::vector<std::string> args{"/bin/sh",
                                      "-c",
                                      std::string("exec \"$0\" \"$@\" ") + closing,
                                      gridlaunch_binary(),
                                      "--autorun",
                                      dir.path() + "/storage",
                                      "--timeout",
                                      "1",
                                      "--beep",
                                      "0"};
        for (const std::string& a : offline_device_options(dir.path()))
            args.push_back(a);
        ChildProcess child(args);
        ProcessResult r = child.finish(1 + PROMPT_SECONDS);
        EXPECT_FALSE(r.timed_out);
        // Standard output is not compared, since one of the cases closes it and the result line
        // has nowhere to go. The program must still end with status 0.
        EXPECT_EQ(r.status, 0);
        // One frame is 320 by 240 pixels of 4 bytes, which makes 307200. Log text written behind
        // the frame would make the file longer.
        EXPECT_EQ(read_file(dir.path() + "/fb").size(), 307200u);
    }
}
