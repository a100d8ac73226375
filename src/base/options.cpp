/*
 * Turns argv into a ProgramOptions record and a ParseResult that says how the walk ended, and
 * prints the usage, the help and the complaints that go with them. parse_options compares the
 * flags directly and looks the other options up in a table that ties each name to one member of
 * the record. It logs nothing itself: a mistake travels back in the result for print_usage_error.
 * log_option_values works later from the record and the number texts saved during the walk, and
 * changes neither. Text values are stored as pointers into argv, so argv must outlive both
 * records.
 */
#include "base/options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/log.h"
#include "base/write_all.h"

// The record display_open reads --dri and --fb from. The functions here work on the record they
// are handed, so this one holds its defaults until a caller passes it to parse_options.
ProgramOptions options;

namespace {

constexpr char USAGE[] =
    "usage: gridlaunch-ui --autorun DIR [--last ID] [--timeout S] [--timeout-browse S] [--beep 0-100]\n"
    "       [--splash dark|light|off] [--splash-time S] [--fb PATH]\n"
    "       [--dri /dev/dri/cardN] [--rotate auto|0|90|180|270]\n"
    "       [--cards PATH] [--snd DIR] [--input-class DIR] [--input-dir DIR] [--stock-bin PATH]\n"
    "       gridlaunch-ui --script DIR   (print the start script of an OS folder: autorun.json, else autorun.sh)\n"
    "       gridlaunch-ui --surface-busy   (exit 0 and print \"pid name\" if a process holds the surface port)\n"
    "       gridlaunch-ui --volume-down | --volume-restore   (codec volume ramp around stopping the stock app)\n"
    "       gridlaunch-ui --render DIR --autorun DIR   (writes every screen as .ppm, for testing)\n"
    "       gridlaunch-ui --read-choice | --save-choice ID --autorun DIR   (the boot script's last choice)\n"
    "       gridlaunch-ui --check DIR [--json]   (lists the entries and every problem of the storage DIR)\n";
// sizeof counts the closing NUL, hence the - 1. An edit that changes the length of the text must
// change this number too, or the build stops.
static_assert(sizeof(USAGE) - 1 == 924, "the usage text is part of the program's interface");

// One line per option; every option of the parser is here.
constexpr char HELP[] =
    "gridlaunch-ui " GRIDLAUNCH_VERSION ": the boot menu; prints the chosen entry's id, \"stock\" or \"__poweroff\"\n"
    "usage: gridlaunch-ui --autorun DIR [options]      menu mode\n"
    "       gridlaunch-ui --render OUT --autorun DIR   write every screen as a PPM picture into OUT\n"
    "       gridlaunch-ui --read-choice | --save-choice ID --autorun DIR   the last choice in DIR/gridlaunch\n"
    "       gridlaunch-ui --check DIR [--json]         list the storage's entries and problems (1: problems)\n"
    "       gridlaunch-ui --script DIR | --surface-busy | --volume-down | --volume-restore | --version | --help\n"
    "options (the value is always the next argument):\n"
    "  --autorun DIR         storage root: DIR/gridlaunch (theme, pictures, firmware table) and DIR/mods\n"
    "  --last ID             entry to preselect (default: none, the stock entry)\n"
    "  --timeout S           countdown before the selected entry starts (default 10; 0 or less: none)\n"
    "  --timeout-browse S    countdown once the user has browsed (default 20, at least --timeout)\n"
    "  --beep 0-100          beep volume in percent (default 100; 0: no beeps)\n"
    "  --splash NAME         splash picture DIR/gridlaunch/splash-NAME.png (default dark; off: none)\n"
    "  --splash-time S       how long the splash stays, in seconds (default 2.0, at most 10; 0 or less: none)\n"
    "  --fb PATH             framebuffer device (default /dev/fb0)\n"
    "  --dri PATH            DRM device to use instead of the framebuffer (e.g. /dev/dri/card0)\n"
    "  --rotate R            DRM/KMS screen rotation: auto, 0, 90, 180 or 270 (default auto)\n"
    "  --cards PATH          the kernel's sound card list (default /proc/asound/cards)\n"
    "  --snd DIR             ALSA device nodes (default /dev/snd)\n"
    "  --input-class DIR     sysfs input class searched for the power button (default /sys/class/input)\n"
    "  --input-dir DIR       input device nodes (default /dev/input)\n"
    "  --stock-bin PATH      stock application whose digest names the firmware (default \"/usr/bin/MPC Sample\")\n"
    "  --sys DIR             sysfs root for the sound card's widgets (default /sys)\n"
    "  --codec-clock PATH    codec clock rate file (default /sys/kernel/debug/clk/i2s1_mclkout_tx/clk_rate)\n"
    "  --state DIR           where --volume-down keeps the saved volume (default /run/gridlaunch)\n"
    "  --no-cache            decode every picture; neither read nor write DIR/gridlaunch/cache\n"
    "  --hold-cs N           accepted for older boot scripts; no effect\n"
    "  --render OUT          render mode: write every screen as a PPM picture into OUT\n"
    "  --check DIR           check mode: the entries DIR gives and every problem found, on standard output\n"
    "  --json                with --check: the same as one JSON document\n"
    "  --status-fd N         menu mode: one line per event (entries, selection, screen, result) on descriptor N\n"
    "  --script DIR          print the start script of the OS folder DIR (autorun.json, else autorun.sh)\n"
    "  --surface-busy        print \"pid name\" of a process holding the control surface (0 held, 1 free, 2 none)\n"
    "  --read-choice         print the last choice saved on the storage (0 printed, 1 none, 2 linked folder)\n"
    "  --save-choice ID      save ID as the last choice on the storage (0 saved, 1 not)\n"
    "  --volume-down         lower the codec volume and save it in --state\n"
    "  --volume-restore      restore the volume saved by --volume-down\n"
    "  --version             print the version\n"
    "  --help                print this list\n";

// Saturates out-of-range numbers instead of wrapping them into an unrelated value
// ("--timeout 4294967306" must not become 10).
int32_t to_int(const char* text)
{
    // strtol clamps to the range of long on its own, so a number too big even for long still ends
    // at the 32-bit limit below. It stops at the first character that does not fit: "15s" gives 15
    // and "abc" gives 0.
    long v = strtol(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Limits only the upper end: 12.5 and infinity become 10, while a negative value passes unchanged.
double splash_seconds(double v)
{
    // NaN compares false with everything, so without this test it would slip through the limit
    // below as it is.
    if (std::isnan(v))
        return 0;
    return v > SPLASH_TIME_MAX ? SPLASH_TIME_MAX : v;
}

enum class Kind { text, integer, real };

// One row of the option table. kind says which of the three member pointers is set; the other two
// are null, and parse_options follows the one that kind selects, so the two must agree.
struct ValueOption {
    const char* name;
    Kind kind;
    const char* ProgramOptions::*text;
    int32_t ProgramOptions::*integer;
    double ProgramOptions::*real;
};

constexpr ValueOption text_option(const char* name, const char* ProgramOptions::*field)
{
    return {name, Kind::text, field, nullptr, nullptr};
}
constexpr ValueOption int_option(const char* name, int32_t ProgramOptions::*field)
{
    return {name, Kind::integer, nullptr, field, nullptr};
}

// A new option with a value needs a row here, and a branch in parse_options as well if a badly
// written number is to be reported. Flags without a value and --script are missing because
// parse_options handles them before the lookup. The one real row is --splash-time: parse_options
// treats that kind as splash seconds, so a second real option would need its own handling there.
constexpr ValueOption VALUE_OPTIONS[] = {
    text_option("--autorun", &ProgramOptions::autorun),
    text_option("--last", &ProgramOptions::last),
    int_option("--timeout", &ProgramOptions::timeout),
    int_option("--timeout-browse", &ProgramOptions::timeout_browse),
    int_option("--beep", &ProgramOptions::beep),
    int_option("--hold-cs", &ProgramOptions::hold_cs),
    text_option("--splash", &ProgramOptions::splash),
    {"--splash-time", Kind::real, nullptr, nullptr, &ProgramOptions::splash_time},
    text_option("--state", &ProgramOptions::state),
    text_option("--sys", &ProgramOptions::sys),
    text_option("--codec-clock", &ProgramOptions::codec_clock),
    text_option("--fb", &ProgramOptions::fb),
    text_option("--dri", &ProgramOptions::dri),
    text_option("--rotate", &ProgramOptions::rotate),
    text_option("--cards", &ProgramOptions::cards),
    text_option("--snd", &ProgramOptions::snd),
    text_option("--input-class", &ProgramOptions::input_class),
    text_option("--input-dir", &ProgramOptions::input_dir),
    text_option("--stock-bin", &ProgramOptions::stock_bin),
    text_option("--render", &ProgramOptions::render),
    text_option("--save-choice", &ProgramOptions::save_choice),
    text_option("--check", &ProgramOptions::check),
    int_option("--status-fd", &ProgramOptions::status_fd),
};

// The whole argument must match, so "--timeout" never catches "--timeout-browse", and
// "--timeout=5" is found nowhere and ends as an unknown option.
const ValueOption* find_value_option(const char* arg)
{
    for (const ValueOption& o : VALUE_OPTIONS)
        if (strcmp(arg, o.name) == 0)
            return &o;
    return nullptr;
}

}  // namespace

void print_usage()
{
    // The text below goes straight to descriptor 2, past stdio's buffers. Flushing first keeps
    // earlier standard output ahead of it when both lead to the same place.
    fflush(stdout);
    // Nothing is left to tell when standard error itself cannot be written.
    (void)write_all(2, USAGE, sizeof(USAGE) - 1);
}

// arg must be a real string for the mistakes whose line prints it; parse_options passes nullptr
// only with no_autorun, which does not.
void print_usage_error(UsageMistake mistake, const char* arg)
{
    switch (mistake) {
    case UsageMistake::none: break;
    case UsageMistake::no_autorun: log_line("no --autorun DIR given"); break;
    case UsageMistake::unknown_option: log_line("unknown option %s", arg); break;
    case UsageMistake::unexpected_argument: log_line("unexpected argument %s", arg); break;
    case UsageMistake::needs_value: log_line("%s needs a value", arg); break;
    case UsageMistake::script_needs_folder: log_line("%s needs a folder", arg); break;
    case UsageMistake::json_without_check: log_line("--json needs --check DIR"); break;
    }
    print_usage();
}

void print_help()
{
    // HELP ends with its own line feed, so fputs is used, which adds none.
    fputs(HELP, stdout);
}

// Values stored before an early end stay in out: "--timeout 5 --version" sets timeout and ends
// with version. When an option is repeated, the last one counts. A missing --autorun is noticed
// here only when there are no arguments at all, so the outcome run can come with autorun still
// nullptr.
ParseResult parse_options(int argc, char** argv, ProgramOptions& out)
{
    ParseResult result;
    // Returns a copy of what the walk has gathered so far, so the saved number texts and
    // check_given are kept whichever way it ends.
    auto ending = [&result](ParseOutcome outcome) {
        result.outcome = outcome;
        return result;
    };
    auto mistaken = [&result](UsageMistake mistake, const char* arg) {
        // Only a missing --script folder has an outcome of its own; the other mistakes share usage
        // and differ in result.mistake.
        result.outcome = mistake == UsageMistake::script_needs_folder ? ParseOutcome::script_missing
                                                                      : ParseOutcome::usage;
        result.mistake = mistake;
        result.mistake_arg = arg;
        return result;
    };
    if (argc <= 1)
        return mistaken(UsageMistake::no_autorun, nullptr);
    // This needs a pass of its own before the walk: in "--bogus --check DIR" the walk stops at the
    // first argument, yet the caller must still learn that --check was there. It compares every
    // argument, also those that are values of other options.
    for (int i = 1; i < argc; i++)
        result.check_given = result.check_given || strcmp(argv[i], "--check") == 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--version") == 0)
            return ending(ParseOutcome::version);
        if (strcmp(arg, "--help") == 0)
            return ending(ParseOutcome::help);
        if (strcmp(arg, "--surface-busy") == 0) {
            out.surface_busy = true;
            continue;
        }
        if (strcmp(arg, "--script") == 0) {
            if (i + 1 >= argc)
                return mistaken(UsageMistake::script_needs_folder, arg);
            result.script_dir = argv[i + 1];
            return ending(ParseOutcome::script);
        }
        if (strcmp(arg, "--no-cache") == 0) {
            out.no_cache = true;
            continue;
        }
        if (strcmp(arg, "--read-choice") == 0) {
            out.read_choice = true;
            continue;
        }
        if (strcmp(arg, "--volume-down") == 0) {
            // Both volume flags write this one field, so the later of the two on the command line
            // decides.
            out.volume = VolumeMode::lower;
            continue;
        }
        if (strcmp(arg, "--volume-restore") == 0) {
            out.volume = VolumeMode::restore;
            continue;
        }
        if (strcmp(arg, "--json") == 0) {
            out.json = true;
            continue;
        }
        const ValueOption* o = find_value_option(arg);
        // Two leading dashes decide which mistake is named: "--foo" is an unknown option, while
        // "foo" and "-f" are unexpected arguments.
        if (!o)
            return mistaken(strncmp(arg, "--", 2) == 0 ? UsageMistake::unknown_option
                                                       : UsageMistake::unexpected_argument,
                            arg);
        if (i + 1 >= argc)
            return mistaken(UsageMistake::needs_value, arg);
        // The next argument is taken whatever it looks like, which lets "--timeout -1" work and
        // makes "--last --help" store "--help" as the id. Advancing i keeps the loop from reading
        // the value as an option.
        const char* value = argv[++i];
        // The text is kept because the converted number no longer shows how it was written: "abc"
        // and "0" both give 0. Rows of another kind hold a null integer pointer and so match none
        // of the three comparisons. --hold-cs and --status-fd are not saved, so log_option_values
        // does not report them.
        if (o->integer == &ProgramOptions::timeout)
            result.given.timeout = value;
        else if (o->integer == &ProgramOptions::timeout_browse)
            result.given.timeout_browse = value;
        else if (o->integer == &ProgramOptions::beep)
            result.given.beep = value;
        else if (o->kind == Kind::real)
            result.given.splash_time = value;
        switch (o->kind) {
        case Kind::text: out.*(o->text) = value; break;
        case Kind::integer: out.*(o->integer) = to_int(value); break;
        case Kind::real: out.*(o->real) = splash_seconds(strtod(value, nullptr)); break;
        }
    }
    // Checked after the walk, so --json may stand before or after --check.
    if (out.json && !out.check)
        return mistaken(UsageMistake::json_without_check, "--json");
    return ending(ParseOutcome::run);
}

namespace {

// Whether strtol reads all of text as one number that fits 32 bits.
bool whole_int32(const char* text)
{
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
    // look bad.
    errno = 0;
    long v = strtol(text, &end, 10);
    // The conditions reject, in order, text with no number ("abc" or empty), trailing characters
    // ("12x"), overflow of long, and values that fit long but not 32 bits. Leading blanks pass,
    // since strtol skips them.
    return end != text && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
}

// The same test as whole_int32 without the range, so that check_count can tell a number that is
// too big from text that is no number.
bool whole_number(const char* text)
{
    char* end = nullptr;
    strtol(text, &end, 10);
    return end != text && *end == '\0';
}

// Returns an empty string rather than nullptr when there is nothing to add, since the result goes
// straight to a %s.
const char* consequence(int32_t used, const char* none)
{
    return used <= 0 ? none : "";
}

// Silent when the option was not given or was taken as written. "4294967306" is whole but too big,
// so the line says "out of range" and shows the 2147483647 that to_int made of it; "15s" is "not a
// number: using 15".
void check_count(const char* name, const char* text, int32_t used, const char* none)
{
    if (!text || whole_int32(text))
        return;
    log_line("%s \"%s\" is %s: using %d%s", name, text, whole_number(text) ? "out of range" : "not a number", used,
             consequence(used, none));
}

}  // namespace

// Both arguments must come from the same parse, since each saved text is reported next to the
// converted value in o. For example, "--timeout 30 --timeout-browse abc" reports 30 for the browse
// countdown, because the parsed 0 is below it.
void log_option_values(const ProgramOptions& o, const GivenNumbers& given)
{
    check_count("--timeout", given.timeout, o.timeout, " (no countdown)");
    // The menu raises the browse countdown to at least --timeout: say the value it really uses.
    check_count("--timeout-browse", given.timeout_browse, o.timeout_browse > o.timeout ? o.timeout_browse : o.timeout,
                "");

    // The beep level is limited to 0-100 where it is used: below 1 there are no beeps, above
    // 100 they are as loud as at 100.
    if (given.beep && (!whole_int32(given.beep) || o.beep < 0 || o.beep > 100)) {
        // Limits the value for the message only. "150" is reported as using 100, "-5" as using 0
        // with no beeps, and "50%" as using 50, since its leading digits were parsed.
        int32_t used = o.beep < 0 ? 0 : o.beep > 100 ? 100 : o.beep;
        log_line("--beep \"%s\" is not a number from 0 to 100: using %d%s", given.beep, used,
                 consequence(used, " (no beeps)"));
    }

    if (given.splash_time) {
        char* end = nullptr;
        const double v = strtod(given.splash_time, &end);
        const bool whole = end != given.splash_time && *end == '\0';
        // The order matters: text that is no number comes first because strtod returns an ordinary
        // 0 for it. "nan" and "-inf" are read whole by strtod and need the second test, while plus
        // infinity falls under the limit. "30" is reported as using 10, the value already limited
        // in o; "-1" counts as taken as written and gives no line. The 10 in the text has to
        // follow SPLASH_TIME_MAX.
        const char* why = !whole                            ? "not a number"
                          : std::isnan(v) || v == -HUGE_VAL ? "not a finite number"
                          : v > SPLASH_TIME_MAX             ? "more than 10 seconds"
                                                            : nullptr;
        if (why)
            log_line("--splash-time \"%s\" is %s: using %g%s", given.splash_time, why, o.splash_time,
                     o.splash_time <= 0 ? " (no splash)" : "");
    }

    // DRM/KMS reads any other rotation from its leading digits and takes 0 for anything else.
    constexpr const char* ROTATIONS[] = {"auto", "0", "90", "180", "270"};
    // The comparison is by exact text, so "090" is reported too, although it leads to 90.
    bool rotation_as_given = false;
    for (const char* r : ROTATIONS)
        rotation_as_given = rotation_as_given || strcmp(o.rotate, r) == 0;
    if (!rotation_as_given) {
        // "90deg" gives 90, while "45", "left" and an empty text all end at 0.
        long r = strtol(o.rotate, nullptr, 10);
        if (r != 90 && r != 180 && r != 270)
            r = 0;
        log_line("--rotate \"%s\" is not auto, 0, 90, 180 or 270: using %ld", o.rotate, r);
    }

    // The name becomes part of a file name, splash-NAME.png, so a slash would turn it into a path
    // through another folder. Whether the picture exists is not checked here.
    if (o.splash[0] == '\0' || strchr(o.splash, '/'))
        log_line("--splash \"%s\" names no splash picture: using off", o.splash);
}
