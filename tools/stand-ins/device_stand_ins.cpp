/*
 * Makes files, links and FIFOs that take the place of a sound card list, a MIDI node, a power key
 * and a screen, and writes the bytes the surface or the key would send. The functions that make
 * things work on paths whose base folder already exists; the senders write to a descriptor the
 * caller opened and still owns. No state is kept between calls. Failures are reported as -1 with
 * errno set.
 */
#include "device_stand_ins.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/surface_protocol.h"

// send_power_press writes the structs as raw bytes, so their size is part of the format the reader
// sees.
static_assert(sizeof(input_event) == 24, "the power key's records are 24 bytes on 64-bit machines");

// A result that does not fit is an error instead of a shortened path that might name another file.
int join(char* out, size_t size, const char* dir, const char* name)
{
    int n = snprintf(out, size, "%s/%s", dir, name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

namespace {

// Creates the file at dir/name (it must not exist yet) holding text.
int write_text(const char* dir, const char* name, const char* text)
{
    char path[512];
    if (join(path, sizeof path, dir, name) != 0)
        return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const size_t length = strlen(text);
    const ssize_t n = write(fd, text, length);
    // Saved before close, which may change errno. A short write sets no errno, so it is reported
    // as EIO.
    const int saved = n < 0 ? errno : EIO;
    close(fd);
    if (n == static_cast<ssize_t>(length))
        return 0;
    errno = saved;
    return -1;
}

// Makes dir/name as a folder, and the folders on the way.
int make_folders(const char* dir, const char* name)
{
    char path[512];
    if (join(path, sizeof path, dir, name) != 0)
        return -1;
    // Starts behind dir and its slash, so dir itself must exist. Each later slash is briefly
    // replaced by a terminator to make the folder up to there: event0/device makes event0 first,
    // then the last mkdir makes device.
    for (char* at = path + strlen(dir) + 1; *at; at++) {
        if (*at != '/')
            continue;
        *at = '\0';
        const int made = mkdir(path, 0755);
        *at = '/';
        if (made != 0 && errno != EEXIST)
            return -1;
    }
    return mkdir(path, 0755) == 0 || errno == EEXIST ? 0 : -1;
}

// Tries once and does not resume: a short write returns -1 with EAGAIN although its first bytes
// have already gone out.
int send_bytes(int fd, const void* bytes, size_t length)
{
    const ssize_t n = write(fd, bytes, length);
    if (n >= 0 && static_cast<size_t>(n) != length)
        errno = EAGAIN;
    return n == static_cast<ssize_t>(length) ? 0 : -1;
}

}  // namespace

int write_stand_in_cards(const char* path)
{
    const char* slash = strrchr(path, '/');
    char dir[512];
    if (!slash || static_cast<size_t>(slash - path) >= sizeof dir) {
        errno = EINVAL;
        return -1;
    }
    // Copies the part before the last slash; the name behind it goes to write_text, which refuses
    // to replace an existing file.
    snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
    return write_text(dir, slash + 1,
                      " 0 [rockchiprk817  ]: rockchip_rk817 - rockchip,rk817-codec\n"
                      "                      rockchip,rk817-codec\n"
                      " 1 [Surface        ]: USB-Audio - MPC Control Surface\n"
                      "                      Akai Professional MPC Control Surface at usb-xhci-hcd.0.auto-1\n");
}

// The 1 in midiC1D0 is the card number, so it must agree with the surface's number in
// write_stand_in_cards.
int link_surface_node(const char* snd_dir, const char* pts)
{
    char node[512];
    if (join(node, sizeof node, snd_dir, "midiC1D0") != 0)
        return -1;
    return symlink(pts, node);
}

// Two event entries carry different names, so a reader has to pick event1 by its name and not take
// the first one. The FIFO's path is returned in node.
int make_power_key(const char* class_dir, const char* input_dir, char* node, size_t size)
{
    if (make_folders(class_dir, "input0") != 0 || write_text(class_dir, "input0/name", "rk805 pwrkey\n") != 0 ||
        make_folders(class_dir, "event0/device") != 0 ||
        write_text(class_dir, "event0/device/name", "adc-keys\n") != 0 ||
        make_folders(class_dir, "event1/device") != 0 ||
        write_text(class_dir, "event1/device/name", "rk805 pwrkey\n") != 0)
        return -1;
    if (join(node, size, input_dir, "event1") != 0)
        return -1;
    return mkfifo(node, 0644);
}

int make_screen(const char* path)
{
    if (mkfifo(path, 0644) != 0)
        return -1;
    // Opening a FIFO for reading with O_NONBLOCK succeeds without a writer, and while this
    // descriptor stays open a writer's open does not wait either. The caller closes it.
    return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int send_encoder_steps(int fd, int steps)
{
    while (steps != 0) {
        // Limits a message to what seven bits can hold in both directions. 100 steps go out as 63
        // and 37, -100 as -63 and -37, sent as 65 and 91. Zero steps send nothing.
        const int part = steps > 63 ? 63 : steps < -63 ? -63 : steps;
        // Two's complement in seven bits: 1 is one step forward, 127 one back.
        const uint8_t message[3] = {MIDI_CONTROL_CHANGE, CONTROL_ENCODER, static_cast<uint8_t>(part & 0x7F)};
        if (send_bytes(fd, message, sizeof message) != 0)
            return -1;
        steps -= part;
    }
    return 0;
}

int send_encoder_push(int fd)
{
    const uint8_t message[3] = {MIDI_NOTE_ON, NOTE_ENCODER_PUSH, 0x7F};
    return send_bytes(fd, message, sizeof message);
}

// The same note-on as the push with velocity 0, which MIDI treats as a release.
int send_encoder_release(int fd)
{
    const uint8_t message[3] = {MIDI_NOTE_ON, NOTE_ENCODER_PUSH, 0x00};
    return send_bytes(fd, message, sizeof message);
}

// Sends an absolute position, not a change. The mask wraps larger values, 128 to 0, so callers
// keep it within 0 to 127.
int send_main_volume(int fd, int position)
{
    const uint8_t message[3] = {MIDI_CONTROL_CHANGE, CONTROL_MAIN_VOLUME, static_cast<uint8_t>(position & 0x7F)};
    return send_bytes(fd, message, sizeof message);
}

int send_power_press(int fd, double at_seconds)
{
    // A negative time means now, on the monotonic clock.
    if (at_seconds < 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        at_seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    const auto seconds = static_cast<long>(at_seconds);
    // The fraction is rounded to the nearest microsecond: 12.25 becomes 12 seconds and 250000
    // microseconds.
    const auto microseconds = static_cast<long>((at_seconds - static_cast<double>(seconds)) * 1e6 + 0.5);
    input_event records[4] = {};
    for (input_event& r : records) {
        r.input_event_sec = seconds;
        r.input_event_usec = microseconds;
    }
    // Records 1 and 3 stay zero apart from the time, which makes them the sync records (EV_SYN,
    // SYN_REPORT) that close the press and the release. All four go out in a single write.
    records[0].type = EV_KEY;
    records[0].code = KEY_POWER;
    records[0].value = 1;
    records[2].type = EV_KEY;
    records[2].code = KEY_POWER;
    records[2].value = 0;
    return send_bytes(fd, records, sizeof records);
}
