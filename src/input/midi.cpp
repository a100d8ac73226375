#include "input/midi.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/card_list.h"
#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "input/input_cycle.h"

int surface_fd = -1;
int32_t main_volume = -1;
MidiParser midi_parser;

namespace {

constexpr int LIGHT_GROUPS = 17;
constexpr uint8_t PAD_LIGHTS_FIRST = 0x39;
constexpr int PAD_LIGHTS = 8;
constexpr uint8_t BUTTON_LIGHTS[] = {0x06, 0x07, 0x01, 0x00, 0x23, 0x09, 0x0B, 0x4B, 0x2B,
                                     0x4A, 0x28, 0x24, 0x35, 0x49, 0x50, 0x51, 0x52};
constexpr size_t LIGHTS_OFF_BYTES = LIGHT_GROUPS * 12 + (PAD_LIGHTS + 2 + sizeof BUTTON_LIGHTS) * 3;

// Every light of the surface switched off: the light groups by system-exclusive message, then
// the pad, transport and button lights by control change.
constexpr std::array<uint8_t, LIGHTS_OFF_BYTES> make_lights_off()
{
    std::array<uint8_t, LIGHTS_OFF_BYTES> m{};
    size_t n = 0;
    for (int p = 0; p < LIGHT_GROUPS; p++) {
        const uint8_t group[] = {0xF0, 0x47, 0x7F, 0x5C, 0x65, 0x00, 0x04, static_cast<uint8_t>(p), 0x00, 0x00, 0x00, 0xF7};
        for (uint8_t b : group)
            m[n++] = b;
    }
    auto control_off = [&](uint8_t controller) {
        m[n++] = 0xB0;
        m[n++] = controller;
        m[n++] = 0x00;
    };
    for (int c = 0; c < PAD_LIGHTS; c++)
        control_off(static_cast<uint8_t>(PAD_LIGHTS_FIRST + c));
    control_off(0x53);
    control_off(0x54);
    for (uint8_t c : BUTTON_LIGHTS)
        control_off(c);
    return m;
}

constexpr std::array<uint8_t, LIGHTS_OFF_BYTES> LIGHTS_OFF = make_lights_off();
constexpr uint8_t POSITION_REQUEST[] = {0xF0, 0x47, 0x7F, 0x5C, 0x42, 0x00, 0x00, 0xF7};
static_assert(sizeof LIGHTS_OFF == 285);
static_assert(sizeof POSITION_REQUEST == 8);

constexpr int CONTROL_MAIN_VOLUME = 0x13;
constexpr int CONTROL_ENCODER = 0x64;
constexpr int NOTE_ENCODER_PUSH = 0x6F;

}  // namespace

int find_surface_card()
{
    return find_listed_card(options.cards, "Surface", "Control Surface");
}

int write_with_timeout(int fd, const uint8_t* bytes, size_t length)
{
    const double deadline = now_seconds() + 1.0;
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        if (now_seconds() > deadline)
            return -1;
        pollfd p{fd, POLLOUT, 0};
        int saved = errno;
        poll(&p, 1, 50);
        errno = saved;  // the caller reports why the write did not go through, not the poll
    }
    return 0;
}

int visit_surface_nodes(int card, bool (*visit)(const char* path, void* context), void* context)
{
    for (int node = 0; node < SURFACE_NODES; node++) {
        char path[512];
        if (format_path(path, sizeof path, "%s/midiC%dD%d", options.snd, card, node) != 0)
            return -1;
        if (visit(path, context))
            return node;
    }
    return -1;
}

namespace {

// Opens one node into surface_fd: read-write, so the lights can be switched off and the knob
// positions asked for, else read-only.
bool open_surface_node(const char* path, void*)
{
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        surface_fd = fd;
        log_line("encoder: %s", path);
        if (write_with_timeout(fd, LIGHTS_OFF.data(), LIGHTS_OFF.size()) < 0)
            log_line("surface lights: could not send (%s)", strerror(errno));
        else
            log_line("surface lights off");
        if (write_with_timeout(fd, POSITION_REQUEST, sizeof POSITION_REQUEST) < 0)
            log_line("encoder: position request not sent");
        return true;
    }
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        surface_fd = fd;
        log_line("encoder: %s (read only, Main Volume unknown until moved)", path);
        return true;
    }
    return false;
}

}  // namespace

void open_surface_port()
{
    surface_fd = -1;
    int card = find_surface_card();
    if (card < 0) {
        log_line("surface MIDI card not found");
        return;
    }
    if (visit_surface_nodes(card, open_surface_node, nullptr) < 0)
        log_line("cannot open the surface MIDI port of card %d: %s", card, strerror(errno));
}

int midi_parse_byte(uint8_t byte, int& pushed)
{
    MidiParser& p = midi_parser;
    if (byte >= 0xF8)
        return 0;  // real-time bytes may sit inside any message and change nothing
    if (byte == 0xF0) {
        p.in_sysex = 1;
        p.running_status = 0;
        return 0;
    }
    if (byte >= 0x80) {
        p.in_sysex = 0;
        if (byte >= 0xF1) {
            p.running_status = 0;
            return 0;
        }
        p.running_status = byte;
        p.data_count = 0;
        p.data_needed = byte >= 0xC0 && byte <= 0xDF ? 1 : 2;
        return 0;
    }
    if (p.in_sysex || p.running_status == 0)
        return 0;
    p.data[p.data_count++] = byte;
    if (p.data_count < p.data_needed)
        return 0;

    // Complete; the running status stays, so further data bytes form further messages.
    p.data_count = 0;
    const int status = p.running_status;
    if ((status & 0xF0) == 0xB0 && p.data[0] == CONTROL_MAIN_VOLUME) {
        main_volume = p.data[1];
        return 0;
    }
    if (status == 0xB0 && p.data[0] == CONTROL_ENCODER) {
        int v = p.data[1];
        return v >= 64 ? v - 128 : v;
    }
    if (status == 0x90 && p.data[0] == NOTE_ENCODER_PUSH && p.data[1] > 0)
        pushed = 1;
    return 0;
}

void read_surface(short revents, InputCycle& cycle)
{
    if (surface_fd < 0 || !(revents & (POLLIN | POLLERR | POLLHUP)))
        return;
    uint8_t bytes[256];
    ssize_t n = read(surface_fd, bytes, sizeof bytes);
    if (n > 0) {
        int pushed = 0;
        for (ssize_t i = 0; i < n; i++)
            cycle.encoder_steps += midi_parse_byte(bytes[i], pushed);
        if (pushed)
            cycle.encoder_pushed = true;
        return;
    }
    if (revents & (POLLERR | POLLHUP)) {
        close(surface_fd);
        surface_fd = -1;
    }
}
