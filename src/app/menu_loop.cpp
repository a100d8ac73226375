#include "app/menu_loop.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include "app/menu_status.h"

#include "audio/beep.h"
#include "audio/codec.h"
#include "base/log.h"
#include "base/options.h"
#include "display/display.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "input/input_cycle.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "render/picture_loader.h"
#include "render/screens.h"

namespace {

constexpr double QUESTION_SECONDS = 10.0;
constexpr int POLL_MS = 100;
constexpr double HEADPHONE_CHECK_SECONDS = 0.3;

enum class Screen { nothing, menu, question };

// The longest the first frame waits for the preselected entry's picture. A decode ends by its
// work budget well before this on this machine's cores; the wait also bounds a slower core and a
// storage slow to read. A picture that takes longer shows once the loader has it, and the
// countdown starts from the first frame.
constexpr double FIRST_PICTURE_WAIT_SECONDS = 5.0;

struct Shown {
    Screen screen = Screen::nothing;
    int selection = -1;
    int number = -2;
    bool identified = false;
    bool picture_pending = false;  // drawn with the template while the loader had the picture to come
};

// Redraws only when something visible changed, so an idle countdown costs one draw a second.
bool needs_draw(const Shown& shown, Screen screen, int selection, int number, bool identified)
{
    return shown.screen != screen || shown.number != number || shown.selection != selection ||
           shown.identified != identified || (shown.picture_pending && !entry_picture_pending(selection));
}

}  // namespace

MenuState menu_state_start(int selection, double now)
{
    return MenuState{selection, false, now, -1.0, -10.0};
}

int countdown_number(double limit, double elapsed)
{
    return static_cast<int>(limit - elapsed + 0.999);
}

bool countdown_beep_due(int number, int& last_beep_number)
{
    if (number >= 6) {
        last_beep_number = 0;
        return false;
    }
    if (number < 1 || number == last_beep_number)
        return false;
    last_beep_number = number;
    return true;
}

MenuEnd menu_apply_input(MenuState& state, const InputCycle& input, double now, int count)
{
    if (state.question_start >= 0) {
        if (input.encoder_pushed || input.power_pressed) {
            log_line("switch off confirmed");
            return MenuEnd::switch_off;
        }
        if (input.encoder_steps != 0) {
            log_line("switch off cancelled");
            state.question_start = -1.0;
            state.countdown_start = now;
            state.browsed = true;
        }
        return MenuEnd::none;
    }
    if (input.power_pressed) {
        state.question_start = now;
        log_line("power button: asking to switch off");
        return MenuEnd::none;
    }
    if (!input.encoder_pushed && input.encoder_steps == 0)
        return MenuEnd::none;
    state.countdown_start = now;
    if (input.encoder_steps != 0) {
        state.selection = ((state.selection + input.encoder_steps) % count + count) % count;
        state.browsed = true;
    }
    return input.encoder_pushed ? MenuEnd::start : MenuEnd::none;
}

namespace {

// The open devices the loop works with, owned by the run mode.
struct MenuDevices {
    Display& display;
    AudioState& audio;
    SurfacePort& surface;
    PowerKey& power;
};

// What the clock decides at the start of a cycle: the screen and its number, or that the
// countdown ran out (start), or that the question timed out (a new cycle at once).
struct ClockStep {
    Screen screen = Screen::menu;
    int number = -1;  // countdown or question seconds; -1 for no countdown
    bool timed_out = false;
    bool question_closed = false;
};

ClockStep read_clock(MenuState& state, double now, int& last_beep_number, MenuDevices& d)
{
    ClockStep step;
    if (state.question_start >= 0) {
        double open_for = now - state.question_start;
        if (open_for >= QUESTION_SECONDS) {
            log_line("switch-off question timed out");
            state.question_start = -1.0;
            state.countdown_start = now;
            step.question_closed = true;
            return step;
        }
        step.screen = Screen::question;
        step.number = countdown_number(QUESTION_SECONDS, open_for);
        return step;
    }
    if (options.timeout <= 0)
        return step;
    double limit = state.browsed ? options.timeout_browse : options.timeout;
    double elapsed = now - state.countdown_start;
    if (limit <= elapsed) {
        log_line("timeout");
        step.timed_out = true;
        return step;
    }
    step.number = countdown_number(limit, elapsed);
    if (countdown_beep_due(step.number, last_beep_number) && d.audio.pcm.fd >= 0)
        request_beep(d.audio, step.number, d.surface.main_volume);
    return step;
}

void draw_when_changed(Shown& shown, const ClockStep& step, int selection, bool identified, Display& display)
{
    if (!needs_draw(shown, step.screen, selection, step.number, identified))
        return;
    // Read before drawing: a picture finished during the draw still gets its redraw.
    bool pending = entry_picture_pending(selection);
    if (step.screen == Screen::question)
        draw_switch_off_question(selection, step.number);
    else
        draw_menu_screen(selection, step.number);
    present_canvas(display);
    if (shown.screen != step.screen)
        send_screen(step.screen == Screen::question ? "question" : "menu");
    if (shown.selection != selection)
        send_selection(selection);
    shown = {step.screen, selection, step.number, identified, pending};
}

// Waits at most one poll interval for the surface, the power key and, while the shown entry's
// picture is still to come, the loader; reads what came into input. False when the poll failed
// (after a pause of one interval): no input this cycle.
bool wait_for_input(MenuDevices& d, bool picture_pending, double& last_power_press, InputCycle& input)
{
    pollfd fds[3];
    int nfds = 0;
    int surface_slot = -1;
    int power_slot = -1;
    int picture_slot = -1;
    if (d.surface.fd >= 0) {
        surface_slot = nfds;
        fds[nfds++] = {d.surface.fd, POLLIN, 0};
    }
    if (d.power.fd >= 0) {
        power_slot = nfds;
        fds[nfds++] = {d.power.fd, POLLIN, 0};
    }
    // A picture the loader finishes wakes the loop, so it shows at once.
    if (picture_pending && picture_ready_fd() >= 0) {
        picture_slot = nfds;
        fds[nfds++] = {picture_ready_fd(), POLLIN, 0};
    }
    int ready = poll(nfds ? fds : nullptr, static_cast<nfds_t>(nfds), POLL_MS);
    if (ready < 0 && errno != EINTR) {
        usleep(POLL_MS * 1000);
        return false;
    }
    if (ready <= 0)
        return true;
    if (surface_slot >= 0)
        read_surface(d.surface, fds[surface_slot].revents, input);
    if (power_slot >= 0)
        read_power_button(d.power, fds[power_slot].revents, input, last_power_press);
    if (picture_slot >= 0 && fds[picture_slot].revents)
        picture_ready_clear();
    return true;
}

// Closes what the loop used and shows the last screen, then the result line.
void end_menu(MenuEnd end, int selection, MenuDevices& d)
{
    picture_loader_stop();
    if (d.audio.pcm.fd >= 0)
        audio_close(d.audio);
    close_surface_port(d.surface);
    close_power_button(d.power);
    const char* result;
    if (end == MenuEnd::switch_off) {
        draw_switching_off_screen();
        result = "__poweroff";
    } else {
        result = catalogue.entries[selection].id;
        log_line("selected: %s", result);
        draw_starting_screen(selection);
    }
    present_canvas(d.display);
    send_screen(end == MenuEnd::switch_off ? "off" : "starting");
    display_close(d.display);
    printf("%s\n", result);
    fflush(stdout);
    send_result(result);
}

}  // namespace

void run_menu_loop(int start_selection, Display& display, AudioState& audio, SurfacePort& surface, PowerKey& power)
{
    MenuDevices d{display, audio, surface, power};
    const int count = catalogue.count;
    (void)picture_wait(start_selection, FIRST_PICTURE_WAIT_SECONDS);
    MenuState state = menu_state_start(start_selection, now_seconds());
    Shown shown;
    int last_beep_number = 0;
    double next_headphone_check = 0;
    MenuEnd end = MenuEnd::none;

    while (end == MenuEnd::none) {
        double now = now_seconds();
        bool identified = firmware_identified.load(std::memory_order_acquire) != 0;
        ClockStep step = read_clock(state, now, last_beep_number, d);
        if (step.question_closed)
            continue;
        if (step.timed_out) {
            end = MenuEnd::start;
            break;
        }
        draw_when_changed(shown, step, state.selection, identified, display);

        InputCycle input;
        if (!wait_for_input(d, shown.picture_pending, state.last_power_press, input))
            continue;
        if (audio.pcm.fd >= 0 && now >= next_headphone_check) {
            check_headphones(audio);
            next_headphone_check = now_seconds() + HEADPHONE_CHECK_SECONDS;
        }
        end = menu_apply_input(state, input, now_seconds(), count);
        picture_loader_follow(state.selection);
    }
    end_menu(end, state.selection, d);
}
