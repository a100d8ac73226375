#include "app/modes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/check.h"
#include "app/menu_loop.h"
#include "app/menu_status.h"
#include "app/splash_loop.h"
#include "audio/audio_state.h"
#include "audio/codec.h"
#include "audio/volume.h"
#include "base/device.h"
#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "base/status_channel.h"
#include "display/display.h"
#include "display/ppm.h"
#include "display/splash.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "entries/last_choice.h"
#include "entries/start_script.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "input/surface_busy.h"
#include "render/picture.h"
#include "render/picture_loader.h"
#include "render/screens.h"
#include "render/theme.h"

namespace {

int print_start_script(const char* dir)
{
    char script[512];
    if (find_start_script(dir, script) != 0)
        return 1;
    printf("%s\n", script);
    return 0;
}

// The boot script's last choice: 0 printed, 1 none saved or refused, 2 the gridlaunch folder is
// a link, where nothing may be saved either.
int print_last_choice(const char* storage)
{
    char id[256];
    switch (read_last_choice(storage, id)) {
    case ChoiceRead::found: printf("%s\n", id); return 0;
    case ChoiceRead::none: return 1;
    case ChoiceRead::folder_linked: return 2;
    }
    return 1;
}

// Writes the canvas to the snapshot named by format (a render-mode pattern) in dir; 0 when the
// file is complete. A path too long for its buffer is a failed snapshot, never a cut one.
template <typename... Args>
int write_snapshot(const char* dir, const char* format, Args... args)
{
    char name[64];
    snprintf(name, sizeof name, format, args...);
    char path[1024];
    if (format_path(path, sizeof path, "%s/%s", dir, name) != 0) {
        log_line("cannot write %s/%s: %s", dir, name, strerror(errno));
        return -1;
    }
    return write_ppm_snapshot(path);
}

// Every screen is written even when one fails; the status tells the caller whether all were.
int run_render(const char* dir)
{
    identify_stock_firmware();
    int failed = 0;
    // Without a countdown the menu draws none: the screens show what it shows.
    const int countdown = options.timeout > 0 ? options.timeout : -1;
    for (int k = 0; k < catalogue.count; k++) {
        draw_menu_screen(k, countdown);
        failed += write_snapshot(dir, "menu_%d.ppm", k) != 0;
        draw_starting_screen(k);
        failed += write_snapshot(dir, "start_%d.ppm", k) != 0;
    }
    draw_switch_off_question(0, 10);
    failed += write_snapshot(dir, "confirm.ppm") != 0;
    draw_switching_off_screen();
    failed += write_snapshot(dir, "off.ppm") != 0;

    char path[1024];
    for (const char* name : {"dark", "light"}) {
        if (format_path(path, sizeof path, "%s/gridlaunch/splash-%s.png", options.autorun, name) != 0)
            continue;
        Picture* picture = load_picture(path);
        if (!picture)
            continue;
        reveal_step(*picture, 240);
        failed += write_snapshot(dir, "splash_%s.ppm", name) != 0;
        reveal_step(*picture, 120);
        failed += write_snapshot(dir, "splash_%s_half.ppm", name) != 0;
        free(picture);
    }
    return failed > 0 ? 1 : 0;
}

int run_menu()
{
    if (catalogue.count == 1) {
        printf("stock\n");
        send_result("stock");
        return 0;
    }
    start_firmware_identification();
    int selection = preselect_entry(options.last);
    // The splash picture is decoded before the loader starts, as one decode runs at a time; the
    // loader then decodes the entries' pictures, the preselected one first, while the splash shows.
    Picture* splash = splash_load();
    picture_loader_start(selection, options.no_cache ? nullptr : options.autorun);
    Display display;
    display_open(display, KERNEL_DEVICE);
    SurfacePort surface;
    open_surface_port(surface);
    PowerKey power;
    open_power_button(power);
    play_splash(splash, display, surface, power);
    // Static: the beep thread may outlive the menu (a thread that does not stop is left running).
    static AudioState audio;
    audio_start(audio, KERNEL_DEVICE);
    // Once, whatever audio start-up gave, so a volume lowered by the boot script comes back.
    (void)restore_volume(250, KERNEL_DEVICE);
    if (options.timeout_browse < options.timeout)
        options.timeout_browse = options.timeout;
    run_menu_loop(selection, display, audio, surface, power);
    // A picture decode the loader still has in progress reads its file through stdio: exit()'s
    // clean-up of the streams would change that stream's buffer under it. The result line is
    // flushed and standard error has no buffer, so nothing is lost by leaving at once.
    if (picture_loader_running())
        _exit(0);
    return 0;
}

// A boot script may start the program with standard input, output or error closed: the next
// descriptor opened (the framebuffer, say) would take that number, and the log or the result
// line would be written into it. Such a number is held on /dev/null first.
void keep_standard_descriptors_open()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
            return;
}

// The status channel goes to a descriptor the caller holds open for it; standard input, output
// and error are never taken for it, since the result line and the log have their own.
void open_status_channel(int fd)
{
    if (fd < 0)
        return;
    if (fd <= 2 || fcntl(fd, F_GETFD) < 0) {
        log_line("--status-fd %d: %s, no status lines", fd, fd <= 2 ? "a standard descriptor" : strerror(errno));
        return;
    }
    status_channel_open(fd);
}

}  // namespace

int preselect_entry(const char* last)
{
    int selection = -1;
    for (int i = 0; i < catalogue.count; i++)
        if (strcmp(catalogue.entries[i].id, last) == 0)
            selection = i;
    if (selection < 0 && last[0] != '\0')
        log_line("--last \"%s\" names no entry: the stock entry is preselected", last);
    return selection < 0 ? 0 : selection;
}

int run_program(int argc, char** argv)
{
    keep_standard_descriptors_open();
    ParseResult parsed = parse_options(argc, argv, options);
    switch (parsed.outcome) {
    case ParseOutcome::usage:
    case ParseOutcome::script_missing:
        print_usage_error(parsed.mistake, parsed.mistake_arg);
        // The check mode's 1 means problems found, so its wrong usage says so otherwise.
        return parsed.check_given ? 2 : 1;
    case ParseOutcome::version: printf("%s\n", PROGRAM_VERSION); return 0;
    case ParseOutcome::help: print_help(); return 0;
    case ParseOutcome::script: return print_start_script(parsed.script_dir);
    case ParseOutcome::run: break;
    }

    if (options.surface_busy)
        return surface_busy_probe();
    if (options.volume == VolumeMode::lower)
        return lower_volume(KERNEL_DEVICE);
    if (options.volume == VolumeMode::restore)
        return restore_volume(0, KERNEL_DEVICE);
    if (options.check) {
        options.autorun = options.check;
        return run_check(options.check, options.json);
    }
    if (!options.autorun) {
        print_usage_error(UsageMistake::no_autorun, nullptr);
        return 1;
    }
    if (options.save_choice)
        return save_last_choice(options.autorun, options.save_choice) == 0 ? 0 : 1;
    if (options.read_choice)
        return print_last_choice(options.autorun);

    // Nothing is worth trying when the pictures have nowhere to go.
    if (options.render) {
        struct stat out {};
        int error = stat(options.render, &out) != 0 ? errno : S_ISDIR(out.st_mode) ? 0 : ENOTDIR;
        if (error != 0) {
            log_line("--render %s: %s, nothing rendered", options.render, strerror(error));
            return 1;
        }
    }
    open_status_channel(options.status_fd);

    log_line("GridLaunch %s", PROGRAM_VERSION);
    log_option_values(options, parsed.given);
    load_configuration(options.autorun);
    catalogue_build(options.autorun);
    send_entries();
    if (options.render)
        return run_render(options.render);
    return run_menu();
}
