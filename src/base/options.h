// The command line: every option value in one record, filled once by parse_options. Only the
// menu start-up changes it afterwards (it raises --timeout-browse to at least --timeout).
#pragma once

#include <cstdint>

enum class VolumeMode { none, lower, restore };

struct ProgramOptions {
    const char* autorun = nullptr;
    const char* last = "";
    int32_t timeout = 10;
    int32_t timeout_browse = 20;
    int32_t beep = 100;
    int32_t hold_cs = 0;  // accepted for older boot scripts, has no effect
    const char* splash = "dark";
    double splash_time = 2.0;
    const char* state = "/run/gridlaunch";
    const char* sys = "/sys";
    const char* codec_clock = "/sys/kernel/debug/clk/i2s1_mclkout_tx/clk_rate";
    const char* fb = "/dev/fb0";
    const char* dri = nullptr;
    const char* rotate = "auto";
    const char* cards = "/proc/asound/cards";
    const char* snd = "/dev/snd";
    const char* input_class = "/sys/class/input";
    const char* input_dir = "/dev/input";
    const char* stock_bin = "/usr/bin/MPC Sample";
    const char* render = nullptr;
    bool no_cache = false;        // --no-cache: every picture decoded, the frame cache left alone
    const char* check = nullptr;  // the storage --check looks at
    bool json = false;
    int32_t status_fd = -1;  // where the status channel's lines go; -1: none
    bool surface_busy = false;
    bool read_choice = false;           // print the last choice saved under --autorun
    const char* save_choice = nullptr;  // save this id as the last choice under --autorun
    VolumeMode volume = VolumeMode::none;
};

extern ProgramOptions options;

// The build gives the project's version (CMake's project version), so it is written in one place.
inline constexpr char PROGRAM_VERSION[] = GRIDLAUNCH_VERSION;

// What the walk over the arguments decided.
enum class ParseOutcome {
    run,             // options filled: choose the run mode
    usage,           // usage error: the caller prints the usage text and exits 1
    version,         // --version was reached: print the version, exit 0
    script,          // --script DIR was reached: print DIR's start script (script_dir holds DIR)
    script_missing,  // --script was the last argument: usage error, exit 1
    help,            // --help was reached: print the option list, exit 0
};

// The texts given to the options that are converted to numbers (nullptr: not given), kept so
// that a value not taken as written can be reported once the banner is out.
struct GivenNumbers {
    const char* timeout = nullptr;
    const char* timeout_browse = nullptr;
    const char* beep = nullptr;
    const char* splash_time = nullptr;
};

// What was wrong with the command line, for the one line before the usage text.
enum class UsageMistake {
    none,
    no_autorun,           // no --autorun DIR in menu or render mode
    unknown_option,       // an argument starting with "--" that is no option
    unexpected_argument,  // any other argument where an option was expected
    needs_value,          // a value option in last place
    script_needs_folder,  // --script in last place
    json_without_check,   // --json, which only --check takes
};

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::run;
    const char* script_dir = nullptr;
    GivenNumbers given;
    UsageMistake mistake = UsageMistake::none;
    const char* mistake_arg = nullptr;  // the argument the mistake is about
    bool check_given = false;           // --check stands among the arguments: wrong usage ends with 2
};

// The splash stays at most this long: a longer one would hold the boot for no purpose, and the
// wait is counted in milliseconds in an int.
inline constexpr double SPLASH_TIME_MAX = 10.0;

// Walks argv exactly once and fills out. --version and --script end the walk where they stand,
// so options after them are never looked at. --splash-time is limited to SPLASH_TIME_MAX, and
// one that is not a number at all (NaN) is taken as 0: no splash.
[[nodiscard]] ParseResult parse_options(int argc, char** argv, ProgramOptions& out);

// The usage text on standard error.
void print_usage();

// One log line naming the mistake (none for UsageMistake::none), then the usage text.
void print_usage_error(UsageMistake mistake, const char* arg);

// The option list, one line each, on standard output.
void print_help();

// Logs one line for each option value that is not taken as written (not wholly a number, out of
// its range, a rotation or splash name the program does not use as given), saying what is used
// instead. The values themselves stay as parsed.
void log_option_values(const ProgramOptions& o, const GivenNumbers& given);
