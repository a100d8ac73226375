#include "app/modes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/menu_loop.h"
#include "app/splash_loop.h"
#include "audio/audio_state.h"
#include "audio/codec.h"
#include "audio/volume.h"
#include "base/device.h"
#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "display/display.h"
#include "display/ppm.h"
#include "display/splash.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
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
    for (int k = 0; k < catalogue.count; k++) {
        draw_menu_screen(k, options.timeout);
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
        return 0;
    }
    start_firmware_identification();
    int selection = preselect_entry(options.last);
    Display display;
    display_open(display, KERNEL_DEVICE);
    SurfacePort surface;
    open_surface_port(surface);
    PowerKey power;
    open_power_button(power);
    play_splash(display, surface, power);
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

}  // namespace

int preselect_entry(const char* last)
{
    int selection = 0;
    for (int i = 0; i < catalogue.count; i++)
        if (strcmp(catalogue.entries[i].id, last) == 0)
            selection = i;
    return selection;
}

int run_program(int argc, char** argv)
{
    keep_standard_descriptors_open();
    ParseResult parsed = parse_options(argc, argv, options);
    switch (parsed.outcome) {
    case ParseOutcome::usage:
    case ParseOutcome::script_missing:
        print_usage_error(parsed.mistake, parsed.mistake_arg);
        return 1;
    case ParseOutcome::version:
        printf("%s\n", PROGRAM_VERSION);
        return 0;
    case ParseOutcome::help:
        print_help();
        return 0;
    case ParseOutcome::script:
        return print_start_script(parsed.script_dir);
    case ParseOutcome::run:
        break;
    }

    if (options.surface_busy)
        return surface_busy_probe();
    if (options.volume == VolumeMode::lower)
        return lower_volume(KERNEL_DEVICE);
    if (options.volume == VolumeMode::restore)
        return restore_volume(0, KERNEL_DEVICE);
    if (!options.autorun) {
        print_usage_error(UsageMistake::no_autorun, nullptr);
        return 1;
    }

    log_line("GridLaunch %s", PROGRAM_VERSION);
    log_option_values(options, parsed.given);
    load_configuration(options.autorun);
    catalogue_build(options.autorun);
    if (options.render)
        return run_render(options.render);
    return run_menu();
}
