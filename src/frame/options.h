// The command line: every option value in one record, filled once and read-only afterwards.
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
    bool surface_busy = false;
    VolumeMode volume = VolumeMode::none;
};

extern ProgramOptions options;

inline constexpr char PROGRAM_VERSION[] = "1.0.7";

// What the walk over the arguments decided.
enum class ParseOutcome {
    run,        // options filled: choose the run mode
    usage,      // usage error: the caller prints the usage text and exits 1
    exit_now,   // an action option already answered (--version, --script): exit with exit_status
};

struct ParseResult {
    ParseOutcome outcome;
    int exit_status;
};

// Walks argv exactly once. --version and --script act as soon as they are reached and print
// their answer on standard output.
[[nodiscard]] ParseResult parse_options(int argc, char** argv, ProgramOptions& out);

// The usage text on standard error.
void print_usage();
