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
    "                 --splash NAME, --splash-time S, --rotate R, --stock-bin PATH, --hold-cs N\n"
    "keys: Right/Down or wheel down  encoder one step forward    Left/Up or wheel up  one step back\n"
    "      Return/Space/left click   encoder push                P  power button\n"
    "      + / -                     Main Volume knob            S  save a 320x240 PNG screenshot\n"
    "      Q/Escape                  quit\n"
    "The menu's result line goes to standard output, its log to standard error. After a result the\n"
    "menu starts again with that entry selected (after __poweroff, at the next key); when anything\n"
    "under DIR/gridlaunch or DIR/mods changes, it starts again showing the same entry. Restarts\n"
    "play no splash unless --splash is given. There is no audio: the countdown beeps are silent.\n";

// The menu options the preview passes on; every one takes a value. The device paths are the
// preview's own, and the other run modes are not the menu.
constexpr const char* MENU_OPTIONS[] = {"--last",   "--timeout", "--timeout-browse", "--beep",   "--splash",
                                        "--splash-time", "--rotate", "--stock-bin", "--hold-cs"};

constexpr int STATUS_ROWS = 16;  // the strip under the menu, in menu pixels
constexpr uint32_t STATUS_GROUND = 0x202428;
constexpr uint32_t STATUS_TEXT = 0xD8DCE0;
constexpr int VOLUME_STEP = 4;
constexpr double RESTART_DELAY = 0.25;  // lets an editor's burst of writes settle first
constexpr int POLL_MS = 10;

double seconds_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

enum class Phase { running, waiting_key, waiting_change };

struct Preview {
    int scale = 3;
    std::string ui;
    std::string storage;
    std::vector<std::string> menu_options;
    bool splash_given = false;

    StandIns devices;
    MenuRun run;
    StorageWatch watch;
    Phase phase = Phase::running;
    std::string next_last;   // what a key press starts the menu with
    double restart_at = -1;  // a storage change is waiting to restart the menu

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

// The value the options end up giving name (the menu takes the last one), or fallback.
std::string option_value(const std::vector<std::string>& args, const char* name, const char* fallback)
{
    std::string value = fallback;
    for (size_t i = 0; i + 1 < args.size(); i += 2)
        if (args[i] == name)
            value = args[i + 1];
    return value;
}

// Whether the menu will play a splash, by the same test the menu makes of its options; a
// missing picture is reported in its log, which ends the wait as the splash's own line does.
bool splash_shown(const std::vector<std::string>& args)
{
    const std::string name = option_value(args, "--splash", "dark");
    const double seconds = strtod(option_value(args, "--splash-time", "2.0").c_str(), nullptr);
    return !name.empty() && name != "off" && name.find('/') == std::string::npos && seconds > 0;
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
    args.insert(args.end(), {"--autorun", p.storage, "--fb", d.fb, "--cards", d.cards, "--snd", d.snd,
                             "--input-class", d.input_class, "--input-dir", d.input_dir, "--sys", root + "/sys",
                             "--codec-clock", root + "/clk_rate", "--state", root + "/state"});
    if (!last.empty())
        args.insert(args.end(), {"--last", last});
    if (!first && !p.splash_given)
        args.insert(args.end(), {"--splash", "off"});
    const std::string preselect = option_value(args, "--last", "");
    const bool splash = splash_shown(args);
    // Last, as the only option without a value: an author's folder on a desktop gains no frame cache.
    args.push_back("--no-cache");
    if (menu_start(p.run, p.ui.c_str(), args, p.storage, preselect, splash) != 0) {
        fprintf(stderr, "gridlaunch-preview: cannot run %s: %s\n", p.ui.c_str(), strerror(errno));
        p.note = "cannot run " + p.ui + ": press a key to try again";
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
    if (!r.has_result) {
        fprintf(stderr, "gridlaunch-preview: gridlaunch-ui ended without a result line (status %d)\n", r.status);
        p.note = "ended without a result (status " + std::to_string(r.status) + "): press a key";
        p.next_last = menu_shown_id(r);
        p.phase = Phase::waiting_change;
        return;
    }
    printf("%s\n", r.result.c_str());
    fflush(stdout);
    if (r.result == "__poweroff") {
        p.note = "result: __poweroff, press a key";
        p.next_last = menu_shown_id(r);
        p.phase = Phase::waiting_key;
        return;
    }
    p.note = "result: " + r.result;
    if (r.frames == 0) {
        // A menu that ends before it shows anything (only the stock entry) would end again at once.
        p.note += " (at once): press a key";
        p.next_last = r.result;
        p.phase = Phase::waiting_change;
        return;
    }
    start_menu(r.result, false);
}

void draw_status(SDL_Surface* surface, int top)
{
    Preview& p = preview;
    for (int y = 0; y < STATUS_ROWS; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            canvas_at(x, y) = STATUS_GROUND;
    std::string left;
    const std::string id = menu_shown_id(p.run);
    if (p.phase == Phase::running && !id.empty())
        left = id + "  " + std::to_string(p.run.selection + 1) + "/" + std::to_string(p.run.ids.size());
    draw_text(font_11, 4, 12, left.c_str(), STATUS_TEXT);
    draw_text(font_11, CANVAS_WIDTH - 4 - text_width(font_11, p.note.c_str()), 12, p.note.c_str(), STATUS_TEXT);
    const int s = p.scale;
    for (int y = 0; y < STATUS_ROWS * s; y++) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + (top + y) * surface->pitch);
        for (int x = 0; x < CANVAS_WIDTH * s; x++) {
            uint32_t c = canvas_at(x / s, y / s);
            row[x] = SDL_MapRGB(surface->format, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                static_cast<uint8_t>(c));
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
    const int s = p.scale;
    for (int y = 0; y < FRAME_HEIGHT; y++) {
        for (int x = 0; x < FRAME_WIDTH; x++) {
            const uint8_t* px = p.shown + (static_cast<size_t>(y) * FRAME_WIDTH + static_cast<size_t>(x)) * 4;
            const uint32_t c = SDL_MapRGB(surface->format, px[2], px[1], px[0]);
            for (int dy = 0; dy < s; dy++) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                        (y * s + dy) * surface->pitch);
                for (int dx = 0; dx < s; dx++)
                    row[x * s + dx] = c;
            }
        }
    }
    draw_status(surface, FRAME_HEIGHT * s);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(p.window);
    p.dirty = false;
}

void screenshot()
{
    Preview& p = preview;
    char name[64];
    if (!p.have_frame) {
        p.note = "no frame to save yet";
    } else if (save_screenshot(p.shown, name, sizeof name) != 0) {
        fprintf(stderr, "gridlaunch-preview: cannot save a screenshot: %s\n", strerror(errno));
        p.note = std::string("screenshot not saved: ") + strerror(errno);
    } else {
        fprintf(stderr, "gridlaunch-preview: saved %s\n", name);
        p.note = std::string("saved ") + name;
    }
    p.dirty = true;
}

void step(int steps)
{
    Preview& p = preview;
    if (send_encoder_steps(p.devices, steps) == 0)
        menu_steps_sent(p.run, steps);
    p.dirty = true;
}

// False when the preview is to end.
bool handle_event(const SDL_Event& e)
{
    Preview& p = preview;
    if (e.type == SDL_QUIT)
        return false;
    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN))
        p.dirty = true;
    const bool key = e.type == SDL_KEYDOWN;
    const SDL_Keycode sym = key ? e.key.keysym.sym : 0;
    if (key && (sym == SDLK_q || sym == SDLK_ESCAPE))
        return false;
    if (key && sym == SDLK_s && !e.key.repeat) {
        screenshot();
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
        if (!e.key.repeat && send_power_press(p.devices) == 0)
            menu_power_sent(p.run);
        break;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
    case SDLK_MINUS:
    case SDLK_KP_MINUS: {
        const bool up = sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS;
        (void)send_volume_change(p.devices, up ? VOLUME_STEP : -VOLUME_STEP);
        p.note = "Main Volume " + std::to_string(p.devices.volume) + "/127 (no audio)";
        p.dirty = true;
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
        pollfd fds[5] = {{p.devices.fb_reader, POLLIN, 0},
                         {p.devices.midi_master, POLLIN, 0},
                         {p.watch.fd, POLLIN, 0},
                         {p.run.out_fd, POLLIN, 0},
                         {p.run.err_fd, POLLIN, 0}};
        poll(fds, 5, POLL_MS);
        take_frames();
        answer_surface(p.devices);
        if (storage_watch_changed(p.watch) && p.restart_at < 0 && p.phase != Phase::waiting_key)
            p.restart_at = seconds_now() + RESTART_DELAY;
        if (p.phase == Phase::running && menu_read(p.run))
            menu_ended();
        if (p.restart_at >= 0 && seconds_now() >= p.restart_at) {
            std::string id = p.phase == Phase::running ? menu_shown_id(p.run) : p.next_last;
            menu_stop(p.run);
            p.note = "storage changed";
            start_menu(id, false);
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
        if (!is_menu_option(argv[i])) {
            fprintf(stderr, "gridlaunch-preview: %s is not a menu option the preview passes on\n", argv[i]);
            return 1;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "gridlaunch-preview: %s wants a value\n", argv[i]);
            return 1;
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
    if (stand_ins_create(p.devices) != 0) {
        fprintf(stderr, "gridlaunch-preview: cannot make the stand-in devices: %s\n", strerror(errno));
        return 1;
    }
    // The window surface as the window system's own image, not a texture of a GL renderer: the
    // pixels stay exactly as written, and no GL driver is loaded.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "gridlaunch-preview: %s\n", SDL_GetError());
        stand_ins_remove(p.devices);
        return 1;
    }
    const std::string title = "gridlaunch-preview: " + p.storage;
    p.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, FRAME_WIDTH * p.scale,
                                (FRAME_HEIGHT + STATUS_ROWS) * p.scale, 0);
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
