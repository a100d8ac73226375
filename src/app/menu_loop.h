// The interactive part of menu mode: countdown, browsing, the switch-off question, result line.
#pragma once

struct AudioState;
struct Display;
struct InputCycle;
struct PowerKey;
struct SurfacePort;

enum class MenuEnd { none, start, switch_off };

// The loop's decision state; what was last drawn is kept apart, in the loop itself.
struct MenuState {
    int selection;
    bool browsed;
    double countdown_start;
    double question_start;  // negative while the question is closed
    double last_power_press;
};

// The loop's decisions, exported for the tests, which drive them without devices or a clock;
// in the program only run_menu_loop calls them.

// The state the loop starts in: selection shown, countdown running from now, no question.
[[nodiscard]] MenuState menu_state_start(int selection, double now);

// Acts on one cycle's input at time now: moves the selection, opens, confirms or cancels the
// switch-off question, restarts the countdown; says whether the menu ends and how.
[[nodiscard]] MenuEnd menu_apply_input(MenuState& state, const InputCycle& input, double now, int count);

// The number shown for limit seconds of which elapsed have passed: the full limit right after a
// reset, 1 during most of the last second.
[[nodiscard]] int countdown_number(double limit, double elapsed);

// Whether a countdown beep is due: true when number (1 to 5) differs from the last beeped number,
// which it then becomes; 6 or more re-arms, so the next approach to zero beeps again.
[[nodiscard]] bool countdown_beep_due(int number, int& last_beep_number);

// Runs until an entry starts or the device is to switch off, showing the screens on display,
// asking audio for the countdown beeps and reading the surface and the power key, all of which
// it closes at the end; prints and flushes the result line.
void run_menu_loop(int start_selection, Display& display, AudioState& audio, SurfacePort& surface, PowerKey& power);
