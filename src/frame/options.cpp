#include "frame/options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
    "       gridlaunch-ui --render DIR --autorun DIR   (writes every screen as .ppm, for testing)\n";
static_assert(sizeof(USAGE) - 1 == 721, "the usage text is part of the program's interface");

// Saturates out-of-range numbers instead of wrapping them into an unrelated value
// ("--timeout 4294967306" must not become 10).
int32_t to_int(const char* text)
{
    long v = strtol(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

enum class Kind { text, integer, real };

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
};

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
    fflush(stdout);
    size_t done = 0;
    while (done < sizeof(USAGE) - 1) {
        ssize_t n = write(2, USAGE + done, sizeof(USAGE) - 1 - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

ParseResult parse_options(int argc, char** argv, ProgramOptions& out)
{
    if (argc <= 1)
        return {ParseOutcome::usage, nullptr};
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--version") == 0) {
            return {ParseOutcome::version, nullptr};
        }
        if (strcmp(arg, "--surface-busy") == 0) {
            out.surface_busy = true;
            continue;
        }
        if (strcmp(arg, "--script") == 0) {
            if (i + 1 >= argc)
                return {ParseOutcome::script_missing, nullptr};
            return {ParseOutcome::script, argv[i + 1]};
        }
        if (strcmp(arg, "--volume-down") == 0) {
            out.volume = VolumeMode::lower;
            continue;
        }
        if (strcmp(arg, "--volume-restore") == 0) {
            out.volume = VolumeMode::restore;
            continue;
        }
        if (i + 1 >= argc)
            return {ParseOutcome::usage, nullptr};
        const ValueOption* o = find_value_option(arg);
        if (!o)
            return {ParseOutcome::usage, nullptr};
        const char* value = argv[++i];
        switch (o->kind) {
        case Kind::text: out.*(o->text) = value; break;
        case Kind::integer: out.*(o->integer) = to_int(value); break;
        case Kind::real: out.*(o->real) = strtod(value, nullptr); break;
        }
    }
    return {ParseOutcome::run, nullptr};
}
