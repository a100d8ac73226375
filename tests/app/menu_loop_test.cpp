/*
 * Checks the menu's input rules, countdown, preselection and result line without any device. The
 * table test builds a MenuState, hands one InputCycle to menu_apply_input and compares the
 * returned MenuEnd, the changed state and the text captured from stderr. The countdown tests call
 * the number and beep functions directly, while the last test runs run_menu_loop on
 * default-constructed handles. The preselection and loop tests both use the global catalogue, so
 * they fill it themselves before reading it.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/menu_loop.h"
#include "app/modes.h"
#include "audio/audio_state.h"
#include "base/log.h"
#include "base/options.h"
#include "capture.h"
#include "display/display.h"
#include "entries/catalogue.h"
#include "input/input_cycle.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "process.h"
#include "saved_options.h"
#include "tmpdir.h"

namespace {

// Three different times, so a comparison shows which one a field holds: 50 means the countdown was
// left alone, 95 that an open question kept its start, 100 that the call stored its own time.
constexpr double NOW = 100.0;
constexpr double COUNTDOWN_START = 50.0;
constexpr double QUESTION_START = 95.0;

// One row holds the state before, the input, and then the expected result. The log text leaves out
// the program prefix and the newline; an empty one means that nothing may be printed.
struct InputCase {
    const char* what;
    int count;
    int selection;
    bool browsed;
    bool question_open;
    InputCycle input;
    MenuEnd end;
    int selection_after;
    bool browsed_after;
    bool countdown_restarted;
    bool question_open_after;
    const char* log;
};

InputCycle turn(int steps)
{
    return InputCycle{steps, false, false};
}
InputCycle push(int steps = 0)
{
    return InputCycle{steps, true, false};
}
InputCycle power(int steps = 0, bool pushed = false)
{
    return InputCycle{steps, pushed, true};
}

// The wrapping rows by hand: from entry 1 of 3, seven steps forward reach 8, remainder 2. Eight
// steps back reach -7, which must become 2, although the plain C++ remainder is -1. With 4 entries
// -7 becomes 1, so the selection stays put, yet the turn still counts as browsing and restarts the
// countdown.
TEST(MenuApplyInput, FollowsTheStateTable)
{
    const InputCase cases[] = {
        {"nothing happens", 3, 1, false, false, InputCycle{}, MenuEnd::none, 1, false, false, false, ""},
        {"steps summing to zero are no input", 3, 1, false, false, turn(0), MenuEnd::none, 1, false, false, false, ""},
        {"a step forward", 3, 0, false, false, turn(1), MenuEnd::none, 1, true, true, false, ""},
        {"a step back from the first wraps to the last", 3, 0, false, false, turn(-1), MenuEnd::none, 2, true, true,
         false, ""},
        {"a step forward from the last wraps to the first", 3, 2, false, false, turn(1), MenuEnd::none, 0, true, true,
         false, ""},
        {"more steps than entries wrap by the remainder", 3, 1, false, false, turn(7), MenuEnd::none, 2, true, true,
         false, ""},
        {"more steps back than entries", 3, 1, false, false, turn(-8), MenuEnd::none, 2, true, true, false, ""},
        {"a multiple of the count stays put", 4, 1, false, false, turn(-8), MenuEnd::none, 1, true, true, false, ""},
        {"two entries", 2, 1, true, false, turn(3), MenuEnd::none, 0, true, true, false, ""},
        {"the largest catalogue", 64, 63, false, false, turn(1), MenuEnd::none, 0, true, true, false, ""},
        {"a push starts the shown entry", 3, 2, false, false, push(), MenuEnd::start, 2, false, true, false, ""},
        {"a push with a turn starts the new entry", 3, 2, false, false, push(2), MenuEnd::start, 1, true, true, false,
         ""},
        {"a push with steps summing to zero", 3, 1, false, false, push(0), MenuEnd::start, 1, false, true, false, ""},
        {"power opens the question", 3, 1, false, false, power(), MenuEnd::none, 1, false, false, true,
         "power button: asking to switch off"},
        {"power ignores a push and steps of the same cycle", 3, 1, false, false, power(1, true), MenuEnd::none, 1,
         false, false, true, "power button: asking to switch off"},
        {"question: a push confirms", 3, 1, false, true, push(), MenuEnd::switch_off, 1, false, false, true,
         "switch off confirmed"},
        {"question: power confirms", 3, 1, false, true, power(), MenuEnd::switch_off, 1, false, false, true,
         "switch off confirmed"},
        {"question: a push with a turn confirms", 3, 1, false, true, push(1), MenuEnd::switch_off, 1, false, false,
         true, "switch off confirmed"},
        {"question: a turn cancels without moving", 3, 1, false, true, turn(-1), MenuEnd::none, 1, true, true, false,
         "switch off cancelled"},
        {"question: nothing keeps it open", 3, 1, false, true, InputCycle{}, MenuEnd::none, 1, false, false, true, ""},
        {"question: steps summing to zero", 3, 1, true, true, turn(0), MenuEnd::none, 1, true, false, true, ""},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        MenuState s = menu_state_start(c.selection, COUNTDOWN_START);
        s.browsed = c.browsed;
        // Without this the field keeps its negative start value, which stands for a closed
        // question.
        if (c.question_open)
            s.question_start = QUESTION_START;
        // The capture spans a single call, so a line logged by one row cannot show up in the next.
        FdCapture err(2);
        MenuEnd end = menu_apply_input(s, c.input, NOW, c.count);
        err.restore();

        EXPECT_EQ(end, c.end);
        EXPECT_EQ(s.selection, c.selection_after);
        EXPECT_EQ(s.browsed, c.browsed_after);
        // Cancelling the question restarts the countdown; opening or confirming it leaves the old
        // start in place.
        EXPECT_EQ(s.countdown_start, c.countdown_restarted ? NOW : COUNTDOWN_START);
        EXPECT_EQ(s.question_start >= 0, c.question_open_after);
        if (c.question_open_after) {
            // A question that was already open keeps its 95, while one opened by this call gets
            // 100.
            EXPECT_EQ(s.question_start, c.question_open ? QUESTION_START : NOW);
        }
        EXPECT_EQ(s.last_power_press, -10.0) << "the 0.4 s rule lives in the power-button read";
        EXPECT_EQ(err.text(), *c.log ? "gridlaunch-ui: " + std::string(c.log) + "\n" : "");
    }
}

TEST(MenuApplyInput, StartsWithTheStartUpSelection)
{
    MenuState s = menu_state_start(4, 12.5);
    EXPECT_EQ(s.selection, 4);
    EXPECT_FALSE(s.browsed);
    EXPECT_EQ(s.countdown_start, 12.5);
    EXPECT_LT(s.question_start, 0);
    EXPECT_EQ(s.last_power_press, -10.0);
}

// The rows fit the remaining time rounded up, with a leftover of about a thousandth dropped: 10 -
// 0.9989 leaves 9.0011 and shows 10, but 10 - 0.9995 leaves 9.0005 and shows 9. Near the end,
// 0.002 s left still shows 1 and 0.0005 s shows 0.
TEST(CountdownNumber, FullLimitAfterAResetOneInTheLastSecond)
{
    struct Case {
        double limit;
        double elapsed;
        int number;
    };
    const Case cases[] = {
        {10, 0, 10},  {10, 0.5, 10},  {10, 0.9989, 10}, {10, 0.9995, 9}, {10, 5.2, 5},
        {10, 9.0, 1}, {10, 9.998, 1}, {10, 9.9995, 0},  {20, 0, 20},     {1, 0.25, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countdown_number(c.limit, c.elapsed), c.number) << c.limit << " " << c.elapsed;
}

TEST(CountdownBeep, BeepsOncePerNumberFromFiveDownAndReArms)
{
    // The numbers a countdown of 10 shows, then a browse restart at 20 seen from 3.
    const int numbers[] = {10, 9, 6, 5, 5, 4, 3, 3, 20, 19, 6, 5, 4, 3, 2, 1, 1, 0};
    // Runs parallel to numbers, so a change to one array needs the same change in the other. The
    // second 5, 3 and 1 are repeats and stay silent; the 5 after the restart beeps because the
    // last beep was for 3.
    const bool due[] = {false, false, false, true, false, true, true, false, false,
                        false, false, true,  true, true,  true, true, false, false};
    // Passed by reference: a beep that is due stores its number here, and that is what silences
    // the repeat.
    int last = 0;
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; i++)
        EXPECT_EQ(countdown_beep_due(numbers[i], last), due[i]) << "step " << i << " number " << numbers[i];

    // Any number from 5 down that differs from the last beeped one beeps, also after a restart.
    last = 3;
    EXPECT_TRUE(countdown_beep_due(5, last));
    EXPECT_EQ(last, 5);
    last = 4;
    EXPECT_FALSE(countdown_beep_due(-1, last)) << "no countdown, no beep";
    EXPECT_EQ(last, 4);
}

TEST(PreselectEntry, LastMatchWinsAndNoMatchIsStock)
{
    // Folder names are unique and none is "stock", but the rule holds for any catalogue.
    catalogue = {};
    // The catalogue is filled by hand, since two entries with the same id could not come from
    // folders.
    catalogue.count = 4;
    const char* ids[] = {"stock", "alpha", "beta", "alpha"};
    for (int i = 0; i < 4; i++)
        snprintf(catalogue.entries[i].id, sizeof catalogue.entries[i].id, "%s", ids[i]);
    // A --last that names no entry says so; none given (the first boot) says nothing.
    const struct {
        const char* last;
        int selection;
        std::string log;
    } cases[] = {
        {"alpha", 3, ""},  // the later of two matches
        {"beta", 2, ""},
        {"stock", 0, ""},
        {"Alpha", 0, "gridlaunch-ui: --last \"Alpha\" names no entry: the stock entry is preselected\n"},
        {"", 0, ""},
        {"alph", 0, "gridlaunch-ui: --last \"alph\" names no entry: the stock entry is preselected\n"},
        {"gone\x1b", 0, "gridlaunch-ui: --last \"gone\\x1b\" names no entry: the stock entry is preselected\n"},
    };
    // The misses show that the whole id is compared, with case: neither "Alpha" nor the prefix
    // "alph" finds alpha. The control byte in the last row must appear in the log as the four
    // characters \x1b, not raw.
    for (const auto& c : cases) {
        FdCapture err(2);
        EXPECT_EQ(preselect_entry(c.last), c.selection) << c.last;
        err.restore();
        EXPECT_EQ(err.text(), c.log) << c.last;
    }
}

// The loop against no devices at all: it counts down and prints the selected id, and the line
// is already out of the stdio buffer when the loop returns.
TEST(RunMenuLoop, TimesOutAndFlushesTheResultLine)
{
    TempDir dir;
    dir.write("mods/alpha/autorun.sh", "s");
    dir.write("mods/beta/autorun.sh", "s");
    {
        FdCapture err(2);
        catalogue_build(dir.path().c_str());
    }
    // The stock entry plus the two folders, which puts beta at index 2, the selection passed to
    // the loop below.
    ASSERT_EQ(catalogue.count, 3);
    SavedOptions saved;
    options.timeout = 1;
    options.timeout_browse = 1;
    Display display;
    AudioState audio;
    SurfacePort surface;
    PowerKey power;

    FdCapture out(1);
    FdCapture err(2);
    run_menu_loop(2, display, audio, surface, power);
    // Taken while stdout is still redirected, so restoring it cannot be what brings the line out.
    std::string printed = out.text();
    out.restore();
    err.restore();

    EXPECT_EQ(printed, "beta\n");
    // The result goes to stdout and the reasons to stderr; here the timeout must be logged before
    // the selection it leads to.
    std::string log = err.text();
    EXPECT_TRUE(logged_in_order(log, {"gridlaunch-ui: timeout\n", "gridlaunch-ui: selected: beta\n"})) << log;
}

}  // namespace
