#include "input/power_button.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "input/input_cycle.h"

static_assert(sizeof(input_event) == 24, "evdev records of a 64-bit system");

namespace {

constexpr size_t RECORD = sizeof(input_event);
constexpr double POWER_DEBOUNCE = 0.4;

bool is_press(const uint8_t* record)
{
    input_event e;
    memcpy(&e, record, RECORD);
    return e.type == EV_KEY && e.code == KEY_POWER && e.value == 1;
}

// When the key went down, by the record's own time stamp (CLOCK_MONOTONIC, asked for at open):
// two presses read together after a slow cycle are still told apart by when they happened.
double record_seconds(const uint8_t* record)
{
    input_event e;
    memcpy(&e, record, RECORD);
    return static_cast<double>(e.input_event_sec) + static_cast<double>(e.input_event_usec) / 1e6;
}

}  // namespace

void open_power_button(PowerKey& key)
{
    key = PowerKey{};
    DIR* dir = opendir(options.input_class);
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "event", 5) != 0)
            continue;
        char path[512];
        char name[128];
        if (format_path(path, sizeof path, "%s/%s/device/name", options.input_class, entry->d_name) != 0)
            continue;
        read_first_line(path, name, sizeof name, nullptr);
        if (strcmp(name, "rk805 pwrkey") != 0)
            continue;
        if (format_path(path, sizeof path, "%s/%s", options.input_dir, entry->d_name) != 0) {
            log_line("power button: %s/%s: path too long", options.input_dir, entry->d_name);
            break;
        }
        key.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (key.fd >= 0) {
            // The kernel stamps records with the wall clock unless told otherwise, and the wall
            // clock may be set while the menu runs. Anything but an event device refuses it.
            int clock = CLOCK_MONOTONIC;
            (void)ioctl(key.fd, EVIOCSCLOCKID, &clock);
            log_line("power button: %s", path);
        }
        break;
    }
    closedir(dir);
}

bool decode_power_events(const uint8_t* bytes, size_t count)
{
    for (size_t at = 0; at + RECORD <= count; at += RECORD)
        if (is_press(bytes + at))
            return true;
    return false;
}

void close_power_button(PowerKey& key)
{
    if (key.fd >= 0)
        close(key.fd);
    key.fd = -1;
}

void read_power_button(PowerKey& key, short revents, InputCycle& cycle, double& last_power_press)
{
    if (key.fd < 0 || !(revents & (POLLIN | POLLERR | POLLHUP)))
        return;
    uint8_t bytes[16 * RECORD];
    ssize_t n = read(key.fd, bytes, sizeof bytes);
    if (n > 0) {
        for (size_t at = 0; at + RECORD <= static_cast<size_t>(n); at += RECORD) {
            if (!decode_power_events(bytes + at, RECORD))
                continue;
            // A press stamped before the last accepted one follows a clock that was set back.
            double pressed = record_seconds(bytes + at);
            if (pressed - last_power_press > POWER_DEBOUNCE || pressed < last_power_press) {
                last_power_press = pressed;
                cycle.power_pressed = true;
            }
        }
        return;
    }
    if (revents & (POLLERR | POLLHUP))
        close_power_button(key);
}
