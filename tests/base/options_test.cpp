/*
 * Checks command line parsing, the log lines about odd option values, and the help and usage
 * texts. A parsing test builds a writable, null-terminated argv over strings it owns, passes it to
 * parse_options with a fresh ProgramOptions, and compares the result with an expected record. Most
 * of these comparisons go through describe(), which turns a record into text so that a mismatch is
 * readable. Text options point into the argv strings, so the strings must outlive every look at
 * the record. Output is observed by capturing descriptors 1 and 2, and a capture is restored
 * before its text is checked.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "base/options.h"
#include "capture.h"
#include "expected_usage.h"
#include "tmpdir.h"

namespace {

// Keeps an unset option apart from an empty one: null becomes "(none)" while "" stays empty.
// Building a std::string from a null pointer is undefined, so describe() needs this step for
// options that were never given.
const char* shown(const char* text)
{
    return text ? text : "(none)";
}

// Every field of the record, one per line, so a mismatch names the field.
std::string describe(const ProgramOptions& o)
{
    std::string s;
    // Both helpers append to s through the reference capture, so the order of the calls below is
    // the order of the lines in the result.
    auto text = [&](const char* name, const char* value) {
        s += std::string(name) + "=" + shown(value) + "\n";
    };
    // The parameter is a long so that one helper serves the 32-bit numbers and the flags alike; a
    // bool shows as 0 or 1.
    auto number = [&](const char* name, long value) {
        s += std::string(name) + "=" + std::to_string(value) + "\n";
    };
    text("autorun", o.autorun);
    text("last", o.last);
    number("timeout", o.timeout);
    number("timeout_browse", o.timeout_browse);
    number("beep", o.beep);
    number("hold_cs", o.hold_cs);
    text("splash", o.splash);
    // std::to_string prints six decimals, so 0.25 shows as 0.250000 and two times that differ by
    // less than that look equal here. The exact comparison of splash times is in
    // ConvertsNumbersLikeStrtol.
    s += "splash_time=" + std::to_string(o.splash_time) + "\n";
    text("state", o.state);
    text("sys", o.sys);
    text("codec_clock", o.codec_clock);
    text("fb", o.fb);
    text("dri", o.dri);
    text("rotate", o.rotate);
    text("cards", o.cards);
    text("snd", o.snd);
    text("input_class", o.input_class);
    text("input_dir", o.input_dir);
    text("stock_bin", o.stock_bin);
    text("render", o.render);
    number("surface_busy", o.surface_busy);
    number("read_choice", o.read_choice);
    text("save_choice", o.save_choice);
    number("volume", static_cast<int>(o.volume));
    return s;
}

// One command line and what the parser must make of it. The program name is left out of args,
// since the loop puts it in front. For the usage outcome expect is not called, so its value does
// not matter there.
struct ParseCase {
    std::vector<std::string> args;
    ParseOutcome outcome;
    const char* script_dir;           // what --script names, for ParseOutcome::script
    // A plain function pointer, so the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*expect)(ProgramOptions&);  // the defaults, changed as the case expects
};

// Leaves the record as constructed: the case expects no field to differ from its default. It also
// fills the slot in the usage cases, where no record is compared.
void defaults(ProgramOptions&) {}

// Walks through the parser's decisions from left to right: an option takes its value, a flag is
// set, or an argument ends the parse at once. Where the parse ends early, the outcome comes from
// the first argument that decides it, so "--bogus --version" is usage but "--version --bogus" is
// version.
TEST(ParseOptions, DecidesArgumentByArgument)
{
    // The order inside a case matters more than the set of arguments. "--autorun /s --last" is
    // usage although its first option is complete, because --last has no value after it. An option
    // name must match exactly: another case, a single dash or the "=value" form is refused, and so
    // is a stray word, even after a complete option.
    const ParseCase cases[] = {
        // The last-argument rule, and unknown options anywhere.
        {{}, ParseOutcome::usage, nullptr, defaults},
        {{"--timeout"}, ParseOutcome::usage, nullptr, defaults},
        {{"--autorun", "/s", "--last"}, ParseOutcome::usage, nullptr, defaults},
        {{"--bogus"}, ParseOutcome::usage, nullptr, defaults},
        {{"--bogus", "x"}, ParseOutcome::usage, nullptr, defaults},
        {{"--Timeout", "5"}, ParseOutcome::usage, nullptr, defaults},
        {{"-timeout", "5"}, ParseOutcome::usage, nullptr, defaults},
        {{"--timeout=5", "--autorun", "/s"}, ParseOutcome::usage, nullptr, defaults},
        {{"--", "--autorun", "/s"}, ParseOutcome::usage, nullptr, defaults},
        {{"/s", "--autorun", "/s"}, ParseOutcome::usage, nullptr, defaults},
        {{"--autorun", "/s", "stray"}, ParseOutcome::usage, nullptr, defaults},
        // Flags and modes may stand last.
        {{"--surface-busy"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             // A lone flag is enough for the run outcome; --autorun is not required for it.
             o.surface_busy = true;
         }},
        {{"--autorun", "/s", "--no-cache"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.autorun = "/s";
             o.no_cache = true;
         }},
        {{"--volume-down"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.volume = VolumeMode::lower;
         }},
        {{"--volume-down", "--volume-restore"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             // The two volume flags share one field, so the later one wins. The next case has them
             // the other way round to show that the order decides and not a fixed priority.
             o.volume = VolumeMode::restore;
         }},
        {{"--volume-restore", "--volume-down"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.volume = VolumeMode::lower;
         }},
        {{"--read-choice"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.read_choice = true;
         }},
        {{"--save-choice"}, ParseOutcome::usage, nullptr, defaults},
        {{"--save-choice", "--read-choice"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             // --read-choice is consumed as the value here, so read_choice must stay false;
             // describe() would show it as 1 if the word were also taken as a flag.
             o.save_choice = "--read-choice";
         }},
        // A value is the next argument, whatever it looks like.
        {{"--last", "--timeout"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.last = "--timeout";
         }},
        {{"--fb", "--version"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.fb = "--version";
         }},
        {{"--last", "--script"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.last = "--script";
         }},
        {{"--splash", "--surface-busy"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.splash = "--surface-busy";
         }},
        {{"--timeout", "--volume-down"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             // The word is taken as the number's text, and with no leading digits it converts to
             // 0. That differs from the default of 10, so the case proves that the value was
             // stored, and volume must stay at its default.
             o.timeout = 0;
         }},
        {{"--last", ""}, ParseOutcome::run, nullptr, defaults},
        // Repeated options replace earlier values.
        {{"--timeout", "5", "--timeout", "7", "--last", "a", "--last", "b"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.timeout = 7;
             o.last = "b";
         }},
        // --version acts at once; later arguments are never looked at.
        {{"--version"}, ParseOutcome::version, nullptr, defaults},
        {{"--version", "--bogus"}, ParseOutcome::version, nullptr, defaults},
        {{"--timeout", "5", "--version", "--timeout"},
         ParseOutcome::version,
         nullptr,
         [](ProgramOptions& o) {
             // What stood before --version is kept in the record. The trailing --timeout has no
             // value and would be usage if the parser reached it.
             o.timeout = 5;
         }},
        {{"--bogus", "--version"}, ParseOutcome::usage, nullptr, defaults},
        // --script acts at once as well.
        {{"--script"}, ParseOutcome::script_missing, nullptr, defaults},
        {{"--script", "S"}, ParseOutcome::script, "S", defaults},
        {{"--script", "S", "--bogus"}, ParseOutcome::script, "S", defaults},
        {{"--surface-busy", "--script", "S"},
         ParseOutcome::script,
         "S",
         [](ProgramOptions& o) {
             o.surface_busy = true;
         }},
        {{"--script", "--version"}, ParseOutcome::script, "--version", defaults},
        {{"--bogus", "--script", "S"}, ParseOutcome::usage, nullptr, defaults},
        {{"--last", "--script", "--version"},
         ParseOutcome::version,
         nullptr,
         [](ProgramOptions& o) {
             // --last swallows --script, so the next argument examined is --version, and that one
             // decides the outcome. No script directory is reported.
             o.last = "--script";
         }},
        // --help acts at once, like --version; as a value it is only a value.
        {{"--help"}, ParseOutcome::help, nullptr, defaults},
        {{"--help", "--bogus"}, ParseOutcome::help, nullptr, defaults},
        {{"--bogus", "--help"}, ParseOutcome::usage, nullptr, defaults},
        {{"--help", "--version"}, ParseOutcome::help, nullptr, defaults},
        {{"--last", "--help"},
         ParseOutcome::run,
         nullptr,
         [](ProgramOptions& o) {
             o.last = "--help";
         }},
    };
    for (const ParseCase& c : cases) {
        std::vector<std::string> args;
        std::string joined;
        for (const std::string& a : c.args) {
            joined += " " + a;
            args.push_back(a);
        }
        SCOPED_TRACE("args:" + joined);

        // A writable copy: the table is const, while argv needs char pointers. The pointers taken
        // below refer to the strings in full, so the vector must not grow or shrink after that,
        // and it must live until got has been described.
        std::vector<std::string> full = args;
        full.insert(full.begin(), "gridlaunch-ui");
        std::vector<char*> argv;
        for (std::string& a : full)
            argv.push_back(a.data());
        // The terminator that main() also gets after its last argument. It is not part of the
        // count, which is why the call passes full.size() and not argv.size().
        argv.push_back(nullptr);
        ProgramOptions got;
        // Both captures must be in place before the call, or output from the parser would go
        // unnoticed.
        FdCapture out(1);
        FdCapture err(2);
        ParseResult r = parse_options(static_cast<int>(full.size()), argv.data(), got);
        // Restored before the first expectation, because a failing one prints its message to
        // standard output and would otherwise write into the capture.
        out.restore();
        err.restore();

        EXPECT_EQ(r.outcome, c.outcome);
        // Null becomes the same word on both sides, so cases that do not end in
        // ParseOutcome::script also check that no directory is reported.
        EXPECT_STREQ(r.script_dir ? r.script_dir : "(none)", c.script_dir ? c.script_dir : "(none)");
        EXPECT_EQ(out.text(), "") << "the run mode prints answers, the parser never does";
        EXPECT_EQ(err.text(), "") << "the caller prints the usage text, the parser never does";
        // After usage the contents of the record are left open, since options before the bad
        // argument may already be stored. For the other outcomes, including version, help and
        // script, the record must hold exactly what was parsed up to that point.
        if (c.outcome != ParseOutcome::usage) {
            ProgramOptions want;
            c.expect(want);
            EXPECT_EQ(describe(got), describe(want));
        }
    }
}

// Gives each option a value that no other option here has, so a value stored in the wrong field
// shows up as two wrong lines in the comparison. --script is absent although it takes a value,
// because it would end the parse.
TEST(ParseOptions, EveryValueOptionSetsItsOwnField)
{
    std::vector<std::string> args = {"gridlaunch-ui",
                                     "--autorun",
                                     "A",
                                     "--last",
                                     "L",
                                     "--timeout",
                                     "3",
                                     "--timeout-browse",
                                     "4",
                                     "--beep",
                                     "55",
                                     "--hold-cs",
                                     "9",
                                     "--splash",
                                     "light",
                                     "--splash-time",
                                     "0.25",
                                     "--state",
                                     "ST",
                                     "--sys",
                                     "SY",
                                     "--codec-clock",
                                     "CC",
                                     "--fb",
                                     "FB",
                                     "--dri",
                                     "DR",
                                     "--rotate",
                                     "90",
                                     "--cards",
                                     "CA",
                                     "--snd",
                                     "SN",
                                     "--input-class",
                                     "IC",
                                     "--input-dir",
                                     "ID",
                                     "--stock-bin",
                                     "SB",
                                     "--render",
                                     "RE",
                                     "--save-choice",
                                     "SC"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ProgramOptions got;
    ParseResult r = parse_options(static_cast<int>(args.size()), argv.data(), got);
    ASSERT_EQ(r.outcome, ParseOutcome::run);

    ProgramOptions want;
    want.autorun = "A";
    want.last = "L";
    want.timeout = 3;
    want.timeout_browse = 4;
    want.beep = 55;
    want.hold_cs = 9;
    want.splash = "light";
    want.splash_time = 0.25;
    want.state = "ST";
    want.sys = "SY";
    want.codec_clock = "CC";
    want.fb = "FB";
    want.dri = "DR";
    want.rotate = "90";
    want.cards = "CA";
    want.snd = "SN";
    want.input_class = "IC";
    want.input_dir = "ID";
    want.stock_bin = "SB";
    want.render = "RE";
    want.save_choice = "SC";
    EXPECT_EQ(describe(got), describe(want));
    // Text values are borrowed from the argument vector, not copied.
    EXPECT_EQ(got.autorun, argv[2]);
    // Compares the pointers, not the characters. The value of the n-th option stands at index 2n,
    // and --render is the twentieth, hence 40; an option inserted before it in the list moves this
    // index.
    EXPECT_EQ(got.render, argv[40]);
}

// Parses args (the program name first) into a fresh record; its text values point into args.
ProgramOptions parsed(std::vector<std::string>& args)
{
    // This vector goes away on return, which does no harm: the record refers to the characters
    // owned by args, not to the array of pointers. The caller must keep args alive and unchanged
    // while it uses the result.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ProgramOptions o;
    // EXPECT and not ASSERT, because the fatal form returns without a value and so cannot be used
    // in a function that returns one. After a failure the record is still returned.
    EXPECT_EQ(parse_options(static_cast<int>(args.size()), argv.data(), o).outcome, ParseOutcome::run);
    return o;
}

// A boot script that leaves an option out gets what it would get by giving the default that
// the usage and the boot scripts rely on; the options without a default stay unset.
TEST(ParseOptions, LeavingAnOptionOutIsGivingItsDefault)
{
    // These literals are the contract: if a default in the program changes, the comparison fails
    // until the list is changed with it. The empty --last matters too, because the default is an
    // empty text and not an unset one, and describe() tells the two apart.
    static const std::vector<std::string> defaults_given = {
        "--last",
        "",
        "--timeout",
        "10",
        "--timeout-browse",
        "20",
        "--beep",
        "100",
        "--splash",
        "dark",
        "--splash-time",
        "2.0",
        "--state",
        "/run/gridlaunch",
        "--sys",
        "/sys",
        "--codec-clock",
        "/sys/kernel/debug/clk/i2s1_mclkout_tx/clk_rate",
        "--fb",
        "/dev/fb0",
        "--rotate",
        "auto",
        "--cards",
        "/proc/asound/cards",
        "--snd",
        "/dev/snd",
        "--input-class",
        "/sys/class/input",
        "--input-dir",
        "/dev/input",
        "--stock-bin",
        "/usr/bin/MPC Sample",
    };
    // At least one argument is needed, as an empty command line gives usage. Both lines share this
    // start, so the listed defaults are the only difference between them.
    std::vector<std::string> short_line = {"gridlaunch-ui", "--autorun", "/media/storage"};
    std::vector<std::string> long_line = short_line;
    long_line.insert(long_line.end(), defaults_given.begin(), defaults_given.end());
    // The results borrow from short_line and long_line, so both vectors stay untouched from here
    // on.
    const ProgramOptions left_out = parsed(short_line);
    const ProgramOptions spelled_out = parsed(long_line);
    EXPECT_EQ(describe(left_out), describe(spelled_out));

    // These options are on neither line, so the comparison above would pass whatever value they
    // had. They are checked one by one instead.
    EXPECT_EQ(left_out.dri, nullptr) << "no --dri: the framebuffer first";
    EXPECT_EQ(left_out.render, nullptr);
    EXPECT_FALSE(left_out.surface_busy);
    EXPECT_FALSE(left_out.read_choice);
    EXPECT_EQ(left_out.save_choice, nullptr);
    EXPECT_EQ(left_out.volume, VolumeMode::none);
}

// Follows strtol in base 10: leading spaces and a sign are accepted, reading stops at the first
// character that does not fit, and no digits give 0. So "0x10" is 0, stopped at the x, and "010"
// is 10, not octal.
TEST(ParseOptions, ConvertsNumbersLikeStrtol)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // 4294967306 is 2^32 + 10, so a plain cut to 32 bits would give a harmless looking 10; the
    // case demands INT32_MAX. The longest number does not fit 64 bits either and must end at the
    // same limit.
    const Case cases[] = {
        {"12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-3", -3},
        {"  7", 7},
        {"+4", 4},
        {"0x10", 0},
        {"010", 10},
        {"2147483647", INT32_MAX},
        // Out of the 32-bit range saturates instead of wrapping.
        {"2147483648", INT32_MAX},
        {"4294967306", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
    };
    for (const Case& c : cases) {
        // Separate strings give the parser writable text, and they live until the end of the
        // iteration, past the last use of o.
        std::string a0 = "gridlaunch-ui", a1 = "--timeout", a2 = c.text;
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        ProgramOptions o;
        ASSERT_EQ(parse_options(3, argv, o).outcome, ParseOutcome::run);
        EXPECT_EQ(o.timeout, c.value) << "text: '" << c.text << "'";
    }

    struct RealCase {
        const char* text;
        double value;
    };
    // The limit works only upwards: "10.5" becomes 10, while "-2" and even "-inf" are kept as
    // parsed. NaN has to be turned into 0 explicitly, because it compares false with any limit.
    const RealCase reals[] = {
        {"0.5", 0.5},
        {"1e1", 10.0},
        {"x", 0.0},
        {"-2", -2.0},
        {"2.5s", 2.5},
        {" 3", 3.0},
        {"", 0.0},
        // Limited to 10 s, so that the splash cannot hold the boot; NaN is no splash.
        {"10.5", 10.0},
        {"1e9", 10.0},
        {"1e999", 10.0},
        {"inf", 10.0},
        {"2147484", 10.0},
        {"nan", 0.0},
        {"-inf", -HUGE_VAL},
    };
    for (const RealCase& c : reals) {
        std::string a0 = "gridlaunch-ui", a1 = "--splash-time", a2 = c.text;
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        ProgramOptions o;
        ASSERT_EQ(parse_options(3, argv, o).outcome, ParseOutcome::run);
        // Exact equality is fine for doubles here, since the expected values are all exactly
        // representable or infinite.
        EXPECT_EQ(o.splash_time, c.value) << "text: '" << c.text << "'";
    }
}

// Every value the program does not take as written gets one line saying what it uses; values
// taken as written, and options not given, get none.
TEST(LogOptionValues, OneLinePerValueNotTakenAsWritten)
{
    // The arguments without the program name, and the complete text expected on standard error; an
    // empty log means that nothing may be written.
    struct Case {
        std::vector<std::string> args;
        std::string log;
    };
    // A line quotes the text as given and then names the value in use after all limits. For "20s"
    // the number read is 20, the limit makes it 10, and the complaint is about the form, not the
    // range. An unusual spelling of a valid number, such as "+7", " 3" or "1e1", is not reported.
    // "90x" still rotates by 90, but "Auto" gives 0, as the word must match in case.
    const Case cases[] = {
        {{"--last", "x"}, ""},
        {{"--timeout", "5", "--timeout-browse", "-2", "--beep", "0", "--splash-time", "0.5", "--rotate", "270",
          "--splash", "blue"},
         ""},
        {{"--beep", "100", "--beep", "+7", "--timeout", " 3", "--splash-time", "1e1", "--rotate", "auto", "--splash",
          "off"},
         ""},
        {{"--timeout", "abc"}, "gridlaunch-ui: --timeout \"abc\" is not a number: using 0 (no countdown)\n"},
        {{"--timeout", ""}, "gridlaunch-ui: --timeout \"\" is not a number: using 0 (no countdown)\n"},
        {{"--timeout", "12s"}, "gridlaunch-ui: --timeout \"12s\" is not a number: using 12\n"},
        {{"--timeout", "4294967306"}, "gridlaunch-ui: --timeout \"4294967306\" is out of range: using 2147483647\n"},
        {{"--timeout", "-99999999999"},
         "gridlaunch-ui: --timeout \"-99999999999\" is out of range: using -2147483648 (no countdown)\n"},
        // Only the value that is used counts.
        {{"--timeout", "abc", "--timeout", "8"}, ""},
        // The browse countdown is raised to --timeout (10 by default): the line says what is used.
        {{"--timeout-browse", "x"}, "gridlaunch-ui: --timeout-browse \"x\" is not a number: using 10\n"},
        {{"--timeout-browse", "x", "--timeout", "0"},
         "gridlaunch-ui: --timeout-browse \"x\" is not a number: using 0\n"},
        {{"--timeout-browse", "30s"}, "gridlaunch-ui: --timeout-browse \"30s\" is not a number: using 30\n"},
        {{"--beep", "-5"}, "gridlaunch-ui: --beep \"-5\" is not a number from 0 to 100: using 0 (no beeps)\n"},
        // 100 is in the range, the first number above it is not.
        {{"--beep", "100"}, ""},
        {{"--beep", "101"}, "gridlaunch-ui: --beep \"101\" is not a number from 0 to 100: using 100\n"},
        {{"--beep", "150"}, "gridlaunch-ui: --beep \"150\" is not a number from 0 to 100: using 100\n"},
        {{"--beep", "50%"}, "gridlaunch-ui: --beep \"50%\" is not a number from 0 to 100: using 50\n"},
        {{"--beep", "loud"}, "gridlaunch-ui: --beep \"loud\" is not a number from 0 to 100: using 0 (no beeps)\n"},
        {{"--splash-time", "2s"}, "gridlaunch-ui: --splash-time \"2s\" is not a number: using 2\n"},
        {{"--splash-time", "x"}, "gridlaunch-ui: --splash-time \"x\" is not a number: using 0 (no splash)\n"},
        {{"--splash-time", "inf"}, "gridlaunch-ui: --splash-time \"inf\" is more than 10 seconds: using 10\n"},
        {{"--splash-time", "1e9"}, "gridlaunch-ui: --splash-time \"1e9\" is more than 10 seconds: using 10\n"},
        {{"--splash-time", "20s"}, "gridlaunch-ui: --splash-time \"20s\" is not a number: using 10\n"},
        {{"--splash-time", "nan"},
         "gridlaunch-ui: --splash-time \"nan\" is not a finite number: using 0 (no splash)\n"},
        {{"--splash-time", "-inf"},
         "gridlaunch-ui: --splash-time \"-inf\" is not a finite number: using -inf (no splash)\n"},
        {{"--splash-time", "10"}, ""},
        {{"--rotate", "45"}, "gridlaunch-ui: --rotate \"45\" is not auto, 0, 90, 180 or 270: using 0\n"},
        {{"--rotate", "sideways"}, "gridlaunch-ui: --rotate \"sideways\" is not auto, 0, 90, 180 or 270: using 0\n"},
        {{"--rotate", "90x"}, "gridlaunch-ui: --rotate \"90x\" is not auto, 0, 90, 180 or 270: using 90\n"},
        {{"--rotate", "Auto"}, "gridlaunch-ui: --rotate \"Auto\" is not auto, 0, 90, 180 or 270: using 0\n"},
        {{"--splash", "../x"}, "gridlaunch-ui: --splash \"../x\" names no splash picture: using off\n"},
        {{"--splash", ""}, "gridlaunch-ui: --splash \"\" names no splash picture: using off\n"},
        // One line for each, in option order whatever the order on the command line.
        {{"--splash", "a/b", "--beep", "-1", "--timeout", "x"},
         "gridlaunch-ui: --timeout \"x\" is not a number: using 0 (no countdown)\n"
         "gridlaunch-ui: --beep \"-1\" is not a number from 0 to 100: using 0 (no beeps)\n"
         "gridlaunch-ui: --splash \"a/b\" names no splash picture: using off\n"},
        // --hold-cs is never used, so no value of it is reported.
        {{"--hold-cs", "x"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> full = c.args;
        full.insert(full.begin(), "gridlaunch-ui");
        std::string joined;
        std::vector<char*> argv;
        for (std::string& a : full) {
            joined += " " + a;
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        SCOPED_TRACE("args:" + joined);
        ProgramOptions o;
        ParseResult r = parse_options(static_cast<int>(full.size()), argv.data(), o);
        ASSERT_EQ(r.outcome, ParseOutcome::run);
        // Taken before the call so that the last check can prove that logging changes nothing in
        // the record, although the lines name corrected values.
        const std::string before = describe(o);
        FdCapture err(2);
        // The record alone cannot tell "abc" from "0", as both are stored as 0, so the call also
        // needs what the parser noted in r.given.
        log_option_values(o, r.given);
        err.restore();
        // Compares the whole capture, so a missing line, an extra one or a wrong order fails the
        // case.
        EXPECT_EQ(err.text(), c.log);
        EXPECT_EQ(describe(o), before) << "the values stay as parsed";
    }
}

TEST(PrintHelp, ListsEveryOptionOnItsOwnLineOnStandardOutput)
{
    FdCapture out(1);
    FdCapture err(2);
    print_help();
    // Text still in the stdio buffer would miss the capture and come out on the real standard
    // output after restore(). The flush must therefore stand before it.
    fflush(stdout);
    out.restore();
    err.restore();
    EXPECT_EQ(err.text(), "");
    const std::string text = out.text();
    // rfind with position 0 can match only at the very start, so the help has to begin with the
    // program name and version.
    EXPECT_EQ(text.rfind("gridlaunch-ui " EXPECTED_VERSION ": ", 0), 0u) << text;
    for (const char* option : {"--autorun",     "--last",        "--timeout",        "--timeout-browse",
                               "--beep",        "--splash",      "--splash-time",    "--fb",
                               "--dri",         "--rotate",      "--cards",          "--snd",
                               "--input-class", "--input-dir",   "--stock-bin",      "--sys",
                               "--codec-clock", "--state",       "--no-cache",       "--hold-cs",
                               "--render",      "--script",      "--surface-busy",   "--read-choice",
                               "--save-choice", "--volume-down", "--volume-restore", "--version",
                               "--help"}) {
        // The line break and indent tie the match to the start of an entry, so a mention inside
        // another option's description does not count. The space at the end keeps --timeout from
        // matching --timeout-browse.
        const std::string start = std::string("\n  ") + option + " ";
        size_t at = text.find(start);
        EXPECT_NE(at, std::string::npos) << option;
        // Searching on from at + 1 finds a second entry. If the option was not found at all, npos
        // + 1 wraps to 0 and the search fails again, so a missing option is not also reported as
        // listed twice.
        EXPECT_EQ(text.find(start, at + 1), std::string::npos) << option << " listed twice";
    }
    // Steps from one line break to the next; the length is counted in bytes without the break, so
    // exactly 110 passes. Text after the last line break is not measured.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 110u) << text.substr(at, end - at);
}

// Needs no flush, unlike the help test, because stdio does not buffer standard error by default.
TEST(PrintUsage, WritesTheWholeUsageTextToStandardError)
{
    FdCapture out(1);
    FdCapture err(2);
    print_usage();
    out.restore();
    err.restore();
    EXPECT_EQ(out.text(), "");
    const std::string expected = EXPECTED_USAGE;
    // Pins the length of the expected text itself, so a change to EXPECTED_USAGE that alters its
    // size must be made here as well, even if the program prints the same new text.
    EXPECT_EQ(expected.size(), 924u);
    EXPECT_EQ(err.text(), expected);
}

}  // namespace
