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

void run_menu_loop(int start_selection, Display& display, AudioState& audio, SurfacePort& surface, PowerKey& power)
{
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

        Screen screen = Screen::menu;
        int number = -1;
        if (state.question_start >= 0) {
            double open_for = now - state.question_start;
            if (open_for >= QUESTION_SECONDS) {
                log_line("switch-off question timed out");
                state.question_start = -1.0;
                state.countdown_start = now;
                continue;
            }
            screen = Screen::question;
            number = countdown_number(QUESTION_SECONDS, open_for);
        } else if (options.timeout > 0) {
            double limit = state.browsed ? options.timeout_browse : options.timeout;
            double elapsed = now - state.countdown_start;
            if (limit <= elapsed) {
                log_line("timeout");
                end = MenuEnd::start;
                break;
            }
            number = countdown_number(limit, elapsed);
            if (countdown_beep_due(number, last_beep_number) && audio.pcm.fd >= 0)
                request_beep(audio, number, surface.main_volume);
        }
        if (needs_draw(shown, screen, state.selection, number, identified)) {
            // Read before drawing: a picture finished during the draw still gets its redraw.
            bool pending = entry_picture_pending(state.selection);
            if (screen == Screen::question)
                draw_switch_off_question(state.selection, number);
            else
                draw_menu_screen(state.selection, number);
            present_canvas(display);
            if (shown.screen != screen)
                send_screen(screen == Screen::question ? "question" : "menu");
            if (shown.selection != state.selection)
                send_selection(state.selection);
            shown = {screen, state.selection, number, identified, pending};
        }

        pollfd fds[3];
        int nfds = 0;
        int surface_slot = -1;
        int power_slot = -1;
        int picture_slot = -1;
        if (surface.fd >= 0) {
            surface_slot = nfds;
            fds[nfds++] = {surface.fd, POLLIN, 0};
        }
        if (power.fd >= 0) {
            power_slot = nfds;
            fds[nfds++] = {power.fd, POLLIN, 0};
        }
        // A picture the loader finishes wakes the loop, so it shows at once.
        if (shown.picture_pending && picture_ready_fd() >= 0) {
            picture_slot = nfds;
            fds[nfds++] = {picture_ready_fd(), POLLIN, 0};
        }
        int ready = poll(nfds ? fds : nullptr, static_cast<nfds_t>(nfds), POLL_MS);
        if (ready < 0 && errno != EINTR) {
            usleep(POLL_MS * 1000);
            continue;
        }
        InputCycle input;
        if (ready > 0) {
            if (surface_slot >= 0)
                read_surface(surface, fds[surface_slot].revents, input);
            if (power_slot >= 0)
                read_power_button(power, fds[power_slot].revents, input, state.last_power_press);
            if (picture_slot >= 0 && fds[picture_slot].revents)
                picture_ready_clear();
        }
        if (audio.pcm.fd >= 0 && now >= next_headphone_check) {
            check_headphones(audio);
            next_headphone_check = now_seconds() + HEADPHONE_CHECK_SECONDS;
        }
        end = menu_apply_input(state, input, now_seconds(), count);
        picture_loader_follow(state.selection);
    }

    picture_loader_stop();

    if (audio.pcm.fd >= 0)
        audio_close(audio);
    close_surface_port(surface);
    close_power_button(power);
    const char* result;
    if (end == MenuEnd::switch_off) {
        draw_switching_off_screen();
        result = "__poweroff";
    } else {
        result = catalogue.entries[state.selection].id;
        log_line("selected: %s", result);
        draw_starting_screen(state.selection);
    }
    present_canvas(display);
    send_screen(end == MenuEnd::switch_off ? "off" : "starting");
    display_close(display);
    printf("%s\n", result);
    fflush(stdout);
    send_result(result);
}
