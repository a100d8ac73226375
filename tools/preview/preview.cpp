// gridlaunch-preview: the real gridlaunch-ui on a storage folder, in a desktop window, with the
// keyboard and the mouse standing in for the device's encoder, power key and volume knob.
#include <SDL.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/text_escape.h"
#include "menu_run.h"
#include "render/canvas.h"
#include "render/text.h"
#include "screenshot.h"
#include "stand_ins.h"
#include "storage_watch.h"

namespace {

constexpr char USAGE[] = "usage: gridlaunch-preview [--scale N] [--ui PATH] DIR [MENU-OPTION...]\n";

constexpr char HELP[] =
    "gridlaunch-preview " GRIDLAUNCH_VERSION ": runs gridlaunch-ui on the storage folder DIR in a desktop window\n"
    "usage: gridlaunch-preview [--scale N] [--ui PATH] DIR [MENU-OPTION...]\n"
    "  --scale N      each menu pixel as an N x N block (1 to 8, default 3)\n"
    "  --ui PATH      the gridlaunch-ui to run (default: the one beside gridlaunch-preview)\n"
    "  MENU-OPTION    passed on to the menu: --last ID, --timeout S, --timeout-browse S, --beep 0-100,\n"
    "                 --splash NAME, --splash-time S, --stock-bin PATH, --hold-cs N; and --rotate R\n"
    "                 (auto, 0, 90, 180 or 270), which turns the window's picture as the device's panel\n"
    "keys: Right/Down or wheel down  encoder one step forward    Left/Up or wheel up  one step back\n"
    "      Return/Space/left click   encoder push                P  power button\n"
    "      + / -                     Main Volume knob            S  save a 320x240 PNG screenshot\n"
    "      D                         the problems of the storage, over the menu (Up/Down scroll)\n"
    "      Q/Escape                  quit\n"
    "The menu's result line goes to standard output, its log to standard error. After a result the\n"
    "menu starts again with that entry selected, once its starting screen has been seen for a second\n"
    "(after __poweroff, at the next key); when anything under DIR/gridlaunch or DIR/mods changes, it\n"
    "starts again showing the same entry. Restarts play no splash unless --splash is given.\n"
    "There is no audio: the countdown beeps are silent. Without a display the preview ends with 1.\n";

// The menu options the preview passes on; every one takes a value. The device paths are the
// preview's own, and the other run modes are not the menu.
constexpr const char* MENU_OPTIONS[] = {"--last",   "--timeout",     "--timeout-browse", "--beep",
                                        "--splash", "--splash-time", "--stock-bin",      "--hold-cs"};

constexpr int STATUS_ROWS = 16;  // the strip under the menu, in menu pixels
constexpr uint32_t STATUS_GROUND = 0x202428;
constexpr uint32_t STATUS_TEXT = 0xD8DCE0;
constexpr int VOLUME_STEP = 4;
constexpr double RESTART_DELAY = 0.25;  // lets an editor's burst of writes settle first
constexpr double STARTING_SHOWN = 1.0;  // the starting screen stays this long before a restart
constexpr int POLL_MS = 10;
constexpr uint32_t PANEL_GROUND = 0x101214;
constexpr int PANEL_LINE = 13;  // menu pixels from one line of the problem panel to the next

// SIGTERM, SIGHUP (the terminal closed) and SIGINT end the preview as Q does, so its stand-in
// devices are removed.
volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

double seconds_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

enum class Phase {
    running,
    starting_shown,  // the menu ended with an entry: its starting screen stays a moment
    waiting_key,
    waiting_change,
};

struct Preview {
    int scale = 3;
    std::string ui;
    std::string storage;
    std::vector<std::string> menu_options;
    bool splash_given = false;
    int rotation = 0;  // clockwise quarter turns of the device's panel, in degrees

    StandIns devices;
    MenuRun run;
    StorageWatch watch;
    Phase phase = Phase::running;
    std::string next_last;    // what a key press starts the menu with
    double restart_at = -1;   // a storage change is waiting to restart the menu
    double shown_until = -1;  // the starting screen's moment ends
    // The entries before a restart for a storage change, to name those that left the menu.
    std::vector<std::string> previous_ids;
    bool compare_pending = false;
    bool panel = false;  // the problem panel is over the menu
    int panel_scroll = 0;

    uint8_t incoming[FRAME_BYTES] = {};
    size_t incoming_bytes = 0;
    uint8_t shown[FRAME_BYTES] = {};
    bool have_frame = false;
    std::string note;  // the right-hand part of the status strip

    SDL_Window* window = nullptr;
    bool dirty = true;
};

Preview preview;

bool is_menu_option(const char* arg)
{
    for (const char* o : MENU_OPTIONS)
        if (strcmp(arg, o) == 0)
            return true;
    return false;
}

// The window's menu area in menu pixels: the panel turned as the device turns it.
int area_width()
{
    return preview.rotation == 90 || preview.rotation == 270 ? FRAME_HEIGHT : FRAME_WIDTH;
}

int area_height()
{
    return preview.rotation == 90 || preview.rotation == 270 ? FRAME_WIDTH : FRAME_HEIGHT;
}

// The strip's note, also on standard error, so a terminal shows what the window says.
void set_note(const std::string& note)
{
    Preview& p = preview;
    if (note != p.note && !note.empty())
        fprintf(stderr, "gridlaunch-preview: %s\n", note.c_str());
    p.note = note;
    p.dirty = true;
}

// text cut at a character with "…" so that it is at most width pixels wide in font_11.
std::string fit_text(const std::string& text, int width)
{
    if (text_width(font_11, text.c_str()) <= width)
        return text;
    std::string cut = text;
    while (!cut.empty()) {
        // One whole character off the end: its continuation bytes, then its first byte.
        for (unsigned char last = 0x80; !cut.empty() && (last & 0xC0) == 0x80;) {
            last = static_cast<unsigned char>(cut.back());
            cut.pop_back();
        }
        if (text_width(font_11, (cut + "\xE2\x80\xA6").c_str()) <= width)
            return cut + "\xE2\x80\xA6";
    }
    return "";
}

// A problem as the log writes it: control bytes and bytes that are not UTF-8 as \xNN.
std::string shown_text(const std::string& text)
{
    std::vector<char> out(text.size() * 4 + 1);
    escape_text(text.data(), text.size(), out.data(), out.size());
    return out.data();
}

// The problem panel's lines: each problem wrapped at blanks to the width, a long word cut.
std::vector<std::string> panel_lines(int width)
{
    std::vector<std::string> lines;
    for (const MenuProblem& problem : preview.run.problems) {
        std::string rest = shown_text(problem.text);
        std::string indent;
        while (!rest.empty()) {
            size_t take = rest.size();
            while (take > 0 && text_width(font_11, (indent + rest.substr(0, take)).c_str()) > width) {
                size_t blank = rest.rfind(' ', take - 1);
                take = blank != std::string::npos && blank > 0 ? blank : take - 1;
                while (take > 0 && take < rest.size() && (static_cast<unsigned char>(rest[take]) & 0xC0) == 0x80)
                    take--;
            }
            if (take == 0)
                take = 1;
            lines.push_back(indent + rest.substr(0, take));
            rest.erase(0, take);
            while (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
            indent = "   ";
        }
    }
    return lines;
}

std::string problem_count_text(size_t n)
{
    return std::to_string(n) + (n == 1 ? " problem" : " problems");
}

// After a restart for a storage change, once the menu has listed its entries: the entries that
// left the menu, each with its skip line's reason when the menu gave one.
void name_entries_gone()
{
    Preview& p = preview;
    if (!p.compare_pending || !p.run.listed)
        return;
    p.compare_pending = false;
    std::string note;
    for (const std::string& id : p.previous_ids) {
        bool kept = false;
        for (const std::string& now : p.run.ids)
            kept = kept || now == id;
        if (kept || id.empty())
            continue;
        std::string why = "its folder is gone";
        const std::string folder = p.storage + "/mods/" + id;
        const std::string skip = "mods: skipping \"" + id + "\": ";
        for (const MenuProblem& problem : p.run.problems)
            if (problem.path == folder && problem.text.compare(0, skip.size(), skip) == 0)
                why = "skipped: " + problem.text.substr(skip.size());
        note = "\"" + id + "\" " + why;
        break;
    }
    if (!note.empty())
        set_note(note);
}

void start_menu(const std::string& last, bool first)
{
    Preview& p = preview;
    stand_ins_reset(p.devices);
    p.incoming_bytes = 0;
    // Watched before the menu reads the storage, so no change between the two is missed.
    if (storage_watch_start(p.watch, p.storage.c_str()) != 0)
        fprintf(stderr, "gridlaunch-preview: cannot watch %s: %s (no live editing)\n", p.storage.c_str(),
                strerror(errno));
    p.restart_at = -1;

    std::vector<std::string> args = p.menu_options;
    const StandIns& d = p.devices;
    const std::string root = d.root;
    args.insert(args.end(), {"--autorun", p.storage, "--fb", d.fb, "--cards", d.cards, "--snd", d.snd, "--input-class",
                             d.input_class, "--input-dir", d.input_dir, "--sys", root + "/sys", "--codec-clock",
                             root + "/clk_rate", "--state", root + "/state"});
    if (!last.empty())
        args.insert(args.end(), {"--last", last});
    if (!first && !p.splash_given)
        args.insert(args.end(), {"--splash", "off"});
    p.previous_ids = p.run.ids;
    p.panel_scroll = 0;
    // An author's folder on a desktop gains no frame cache.
    args.push_back("--no-cache");
    if (menu_start(p.run, p.ui.c_str(), args) != 0) {
        fprintf(stderr, "gridlaunch-preview: cannot run %s: %s\n", p.ui.c_str(), strerror(errno));
        set_note("cannot run " + p.ui + ": press a key to try again");
        p.next_last = last;
        p.phase = Phase::waiting_key;
    } else {
        p.phase = Phase::running;
    }
    p.dirty = true;
}

void take_frames()
{
    Preview& p = preview;
    for (;;) {
        ssize_t n = read(p.devices.fb_reader, p.incoming + p.incoming_bytes, FRAME_BYTES - p.incoming_bytes);
        if (n <= 0)
            return;
        p.incoming_bytes += static_cast<size_t>(n);
        if (p.incoming_bytes == FRAME_BYTES) {
            memcpy(p.shown, p.incoming, FRAME_BYTES);
            p.incoming_bytes = 0;
            p.have_frame = true;
            p.run.frames++;
            p.dirty = true;
        }
    }
}

// What a menu that has ended leads to: its result line on standard output, then the next run.
void menu_ended()
{
    Preview& p = preview;
    take_frames();
    MenuRun& r = p.run;
    p.dirty = true;
    if (!r.has_result) {
        std::string how = r.status > 128 ? "signal " + std::to_string(r.status - 128)
                                         : "status " + std::to_string(r.status);
        set_note("menu ended (" + how + "), no result: press a key");
        p.next_last = menu_shown_id(r);
        p.phase = Phase::waiting_change;
        return;
    }
    printf("%s\n", r.result.c_str());
    fflush(stdout);
    if (r.result == "__poweroff") {
        set_note("result: __poweroff, press a key");
        p.next_last = menu_shown_id(r);
        p.phase = Phase::waiting_key;
        return;
    }
    p.next_last = r.result;
    if (r.frames == 0) {
        // A menu that ends before it shows anything (only the stock entry) would end again at once.
        set_note("result: " + r.result + " (at once): press a key");
        p.phase = Phase::waiting_change;
        return;
    }
    set_note("result: " + r.result);
    p.phase = Phase::starting_shown;
    p.shown_until = seconds_now() + STARTING_SHOWN;
}

void blit_canvas(SDL_Surface* surface, int top, int width, int height)
{
    const int s = preview.scale;
    for (int y = 0; y < height * s; y++) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + (top + y) * surface->pitch);
        for (int x = 0; x < width * s; x++) {
            uint32_t c = canvas_at(x / s, y / s);
            row[x] = SDL_MapRGB(surface->format, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                static_cast<uint8_t>(c));
        }
    }
}

// The strip: the entry shown and the problems on the left, the note on the right in the room
// that is left, so the two never overlap.
void draw_status(SDL_Surface* surface, int top)
{
    Preview& p = preview;
    const int width = area_width();
    for (int y = 0; y < STATUS_ROWS; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            canvas_at(x, y) = STATUS_GROUND;
    std::string left;
    const std::string id = menu_shown_id(p.run);
    if (p.phase == Phase::running && !id.empty())
        left = id + "  " + std::to_string(p.run.selection + 1) + "/" + std::to_string(p.run.ids.size());
    if (!p.run.problems.empty())
        left += (left.empty() ? "" : "  ") + problem_count_text(p.run.problems.size());
    left = fit_text(left, width - 8);
    draw_text(font_11, 4, 12, left.c_str(), STATUS_TEXT);
    const int room = width - 8 - (left.empty() ? 0 : text_width(font_11, left.c_str()) + 10);
    const std::string note = room > 0 ? fit_text(p.note, room) : "";
    draw_text(font_11, width - 4 - text_width(font_11, note.c_str()), 12, note.c_str(), STATUS_TEXT);
    blit_canvas(surface, top, width, STATUS_ROWS);
}

// The problems over the menu area, one a line, from the scroll position on.
void draw_panel(SDL_Surface* surface)
{
    Preview& p = preview;
    const int width = area_width();
    const int height = area_height() < CANVAS_HEIGHT ? area_height() : CANVAS_HEIGHT;
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            canvas_at(x, y) = PANEL_GROUND;
    const std::vector<std::string> lines = panel_lines(width - 8);
    const int rows = (height - 8) / PANEL_LINE - 1;
    const int last_start = static_cast<int>(lines.size()) > rows ? static_cast<int>(lines.size()) - rows : 0;
    p.panel_scroll = p.panel_scroll < 0 ? 0 : p.panel_scroll > last_start ? last_start : p.panel_scroll;
    std::string head = p.run.problems.empty() ? std::string("no problems") : problem_count_text(p.run.problems.size());
    head += lines.size() > static_cast<size_t>(rows) ? "  (D closes, Up/Down scroll)" : "  (D closes)";
    draw_text(font_11, 4, 12, fit_text(head, width - 8).c_str(), STATUS_TEXT);
    for (int i = 0; i < rows && p.panel_scroll + i < static_cast<int>(lines.size()); i++)
        draw_text(font_11, 4, 12 + PANEL_LINE * (i + 1), lines[static_cast<size_t>(p.panel_scroll + i)].c_str(),
                  STATUS_TEXT);
    for (int y = height; y < area_height(); y++)
        for (int x = 0; x < width && y < CANVAS_HEIGHT; x++)
            canvas_at(x, y) = PANEL_GROUND;
    blit_canvas(surface, 0, width, height);
    if (area_height() > height) {
        const int s = p.scale;
        for (int y = height * s; y < area_height() * s; y++) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
            for (int x = 0; x < width * s; x++)
                row[x] = SDL_MapRGB(surface->format, PANEL_GROUND >> 16 & 0xFF, PANEL_GROUND >> 8 & 0xFF,
                                    PANEL_GROUND & 0xFF);
        }
    }
}

// The frame as the device's panel shows it, turned clockwise by the rotation.
void draw_frame(SDL_Surface* surface)
{
    Preview& p = preview;
    const int s = p.scale;
    const int width = area_width();
    const int height = area_height();
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int sx = x;
            int sy = y;
            switch (p.rotation) {
            case 90:
                sx = y;
                sy = FRAME_HEIGHT - 1 - x;
                break;
            case 180:
                sx = FRAME_WIDTH - 1 - x;
                sy = FRAME_HEIGHT - 1 - y;
                break;
            case 270:
                sx = FRAME_WIDTH - 1 - y;
                sy = x;
                break;
            default: break;
            }
            const uint8_t* px = p.shown + (static_cast<size_t>(sy) * FRAME_WIDTH + static_cast<size_t>(sx)) * 4;
            const uint32_t c = SDL_MapRGB(surface->format, px[2], px[1], px[0]);
            for (int dy = 0; dy < s; dy++) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                        (y * s + dy) * surface->pitch);
                for (int dx = 0; dx < s; dx++)
                    row[x * s + dx] = c;
            }
        }
    }
}

void draw_window()
{
    Preview& p = preview;
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    if (!surface || surface->format->BytesPerPixel != 4)
        return;
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    if (p.panel)
        draw_panel(surface);
    else
        draw_frame(surface);
    draw_status(surface, area_height() * p.scale);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(p.window);
    p.dirty = false;
}

void screenshot()
{
    Preview& p = preview;
    char name[64];
    if (!p.have_frame)
        set_note("no frame to save yet");
    else if (save_screenshot(p.shown, name, sizeof name) != 0)
        set_note(std::string("screenshot not saved: ") + strerror(errno));
    else
        set_note(std::string("saved ") + name);
}

void step(int steps)
{
    (void)send_encoder_steps(preview.devices, steps);
}

// The problem panel takes the keys that scroll it and the one that closes it.
bool panel_key(SDL_Keycode sym, int wheel)
{
    Preview& p = preview;
    if (!p.panel)
        return false;
    if (sym == SDLK_d || sym == SDLK_ESCAPE)
        p.panel = false;
    else if (sym == SDLK_UP || sym == SDLK_LEFT || wheel > 0)
        p.panel_scroll--;
    else if (sym == SDLK_DOWN || sym == SDLK_RIGHT || wheel < 0)
        p.panel_scroll++;
    else if (sym == SDLK_PAGEUP)
        p.panel_scroll -= 10;
    else if (sym == SDLK_PAGEDOWN)
        p.panel_scroll += 10;
    else
        return false;
    p.dirty = true;
    return true;
}

// False when the preview is to end.
bool handle_event(const SDL_Event& e)
{
    Preview& p = preview;
    if (e.type == SDL_QUIT)
        return false;
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN))
        p.dirty = true;
    const bool key = e.type == SDL_KEYDOWN;
    const SDL_Keycode sym = key ? e.key.keysym.sym : 0;
    if (panel_key(sym, e.type == SDL_MOUSEWHEEL ? e.wheel.y : 0))
        return true;
    if (key && (sym == SDLK_q || sym == SDLK_ESCAPE))
        return false;
    if (key && sym == SDLK_s && !e.key.repeat) {
        screenshot();
        return true;
    }
    if (key && sym == SDLK_d && !e.key.repeat) {
        p.panel = true;
        p.dirty = true;
        return true;
    }
    const bool click = e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT;
    if (p.phase != Phase::running) {
        if ((key && !e.key.repeat) || click)
            start_menu(p.next_last, false);
        return true;
    }
    if (e.type == SDL_MOUSEWHEEL) {
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches != 0)
            step(-notches);  // away from the user (up) is back, as the Up key
        return true;
    }
    if (click) {
        (void)send_encoder_push(p.devices);
        return true;
    }
    if (!key)
        return true;
    switch (sym) {
    case SDLK_RIGHT:
    case SDLK_DOWN: step(1); break;
    case SDLK_LEFT:
    case SDLK_UP: step(-1); break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
        if (!e.key.repeat)
            (void)send_encoder_push(p.devices);
        break;
    case SDLK_p:
        if (!e.key.repeat)
            (void)send_power_press(p.devices);
        break;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
    case SDLK_MINUS:
    case SDLK_KP_MINUS: {
        const bool up = sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS;
        (void)send_volume_change(p.devices, up ? VOLUME_STEP : -VOLUME_STEP);
        set_note("Main Volume " + std::to_string(p.devices.volume) + "/127 (no audio)");
        break;
    }
    default: break;
    }
    return true;
}

void run_loop()
{
    Preview& p = preview;
    for (;;) {
        pollfd fds[6] = {{p.devices.fb_reader, POLLIN, 0}, {p.devices.midi_master, POLLIN, 0},
                         {p.watch.fd, POLLIN, 0},          {p.run.out_fd, POLLIN, 0},
                         {p.run.err_fd, POLLIN, 0},        {p.run.status_fd, POLLIN, 0}};
        poll(fds, 6, POLL_MS);
        if (stop_signal)
            return;
        take_frames();
        answer_surface(p.devices);
        if (storage_watch_changed(p.watch) && p.restart_at < 0 && p.phase != Phase::waiting_key)
            p.restart_at = seconds_now() + RESTART_DELAY;
        if (p.phase == Phase::running) {
            const size_t problems = p.run.problems.size();
            const int selection = p.run.selection;
            if (menu_read(p.run))
                menu_ended();
            if (problems != p.run.problems.size() || selection != p.run.selection)
                p.dirty = true;
            name_entries_gone();
        }
        if (p.phase == Phase::starting_shown && seconds_now() >= p.shown_until && p.restart_at < 0)
            start_menu(p.next_last, false);
        if (p.restart_at >= 0 && seconds_now() >= p.restart_at) {
            std::string id = p.phase == Phase::running ? menu_shown_id(p.run) : p.next_last;
            menu_stop(p.run);
            set_note("storage changed");
            start_menu(id, false);
            p.compare_pending = true;
        }
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (!handle_event(e))
                return;
        if (p.dirty)
            draw_window();
    }
}

std::string beside_self()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "gridlaunch-ui";
    self[n] = '\0';
    char* slash = strrchr(self, '/');
    if (slash)
        slash[1] = '\0';
    return std::string(self) + "gridlaunch-ui";
}

// 0: run, 1: usage error, 2: --help or --version printed.
int parse_arguments(int argc, char** argv)
{
    Preview& p = preview;
    p.ui = beside_self();
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            fputs(HELP, stdout);
            return 2;
        }
        if (arg == "--version") {
            printf("gridlaunch-preview %s\n", GRIDLAUNCH_VERSION);
            return 2;
        }
        if (i + 1 >= argc || (arg != "--scale" && arg != "--ui"))
            return 1;
        if (arg == "--ui") {
            p.ui = argv[i + 1];
            continue;
        }
        char* end = nullptr;
        long scale = strtol(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != '\0' || scale < 1 || scale > 8)
            return 1;
        p.scale = static_cast<int>(scale);
    }
    if (i >= argc)
        return 1;
    p.storage = argv[i++];
    for (; i < argc; i += 2) {
        if (!is_menu_option(argv[i]) && strcmp(argv[i], "--rotate") != 0) {
            fprintf(stderr, "gridlaunch-preview: %s is not a menu option the preview passes on\n", argv[i]);
            return 1;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "gridlaunch-preview: %s wants a value\n", argv[i]);
            return 1;
        }
        if (strcmp(argv[i], "--rotate") == 0) {
            // The menu writes unturned frames into its --fb; the window turns them as the
            // device's DRM/KMS output turns its panel. auto leaves the device's 320x240 panel
            // upright.
            const std::string r = argv[i + 1];
            if (r != "auto" && r != "0" && r != "90" && r != "180" && r != "270") {
                fprintf(stderr, "gridlaunch-preview: --rotate %s is not auto, 0, 90, 180 or 270\n", argv[i + 1]);
                return 1;
            }
            p.rotation = r == "auto" ? 0 : atoi(r.c_str());
            continue;
        }
        p.splash_given = p.splash_given || strcmp(argv[i], "--splash") == 0;
        p.menu_options.insert(p.menu_options.end(), {argv[i], argv[i + 1]});
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Preview& p = preview;
    int parsed = parse_arguments(argc, argv);
    if (parsed == 2)
        return 0;
    if (parsed != 0) {
        fputs(USAGE, stderr);
        return 1;
    }
    struct stat st {};
    if (stat(p.storage.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "gridlaunch-preview: %s is not a folder\n", p.storage.c_str());
        return 1;
    }
    if (access(p.ui.c_str(), X_OK) != 0) {
        fprintf(stderr, "gridlaunch-preview: cannot run %s: %s\n", p.ui.c_str(), strerror(errno));
        return 1;
    }
    // A menu that has gone must show as an error on its pipes, not end the preview.
    signal(SIGPIPE, SIG_IGN);
    // Set before SDL starts, which then leaves them as they are.
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &stop, nullptr);
    stand_ins_remove_stale();
    if (stand_ins_create(p.devices) != 0) {
        fprintf(stderr, "gridlaunch-preview: cannot make the stand-in devices: %s\n", strerror(errno));
        return 1;
    }
    // Nothing names a display (ssh without X forwarding, a service): say so before SDL tries its
    // drivers in turn, each with its own complaint.
    const char* asked = getenv("SDL_VIDEODRIVER");
    const char* x_display = getenv("DISPLAY");
    const char* wayland_display = getenv("WAYLAND_DISPLAY");
    if (!(asked && *asked) && !(x_display && *x_display) && !(wayland_display && *wayland_display)) {
        fprintf(stderr, "gridlaunch-preview: no display: DISPLAY and WAYLAND_DISPLAY are not set\n");
        stand_ins_remove(p.devices);
        return 1;
    }
    // The window surface as the window system's own image, not a texture of a GL renderer: the
    // pixels stay exactly as written, and no GL driver is loaded.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "gridlaunch-preview: no display: %s\n", SDL_GetError());
        stand_ins_remove(p.devices);
        return 1;
    }
    // Without a display SDL falls back on drivers that show nothing; a window nobody can see is
    // no preview, unless SDL_VIDEODRIVER asked for one of them.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
        !(asked && strcmp(asked, driver) == 0)) {
        fprintf(stderr,
                "gridlaunch-preview: no display (DISPLAY or WAYLAND_DISPLAY names none that works); "
                "SDL's \"%s\" driver would show the window nowhere\n",
                driver);
        SDL_Quit();
        stand_ins_remove(p.devices);
        return 1;
    }
    const std::string title = "gridlaunch-preview: " + p.storage;
    p.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, area_width() * p.scale,
                                (area_height() + STATUS_ROWS) * p.scale, 0);
    if (!p.window) {
        fprintf(stderr, "gridlaunch-preview: %s\n", SDL_GetError());
        SDL_Quit();
        stand_ins_remove(p.devices);
        return 1;
    }
    start_menu("", true);
    run_loop();
    menu_stop(p.run);
    storage_watch_stop(p.watch);
    SDL_DestroyWindow(p.window);
    SDL_Quit();
    stand_ins_remove(p.devices);
    return 0;
}
