#include "input/midi.h"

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
#include "input/surface_protocol.h"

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

// Opens one node into the port: read-write, so the lights can be switched off and the knob
// positions asked for, else read-only.
bool open_surface_node(const char* path, void* context)
{
    auto& port = *static_cast<SurfacePort*>(context);
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        port.fd = fd;
        log_line("encoder: %s", path);
        if (write_with_timeout(fd, SURFACE_LIGHTS_OFF.data(), SURFACE_LIGHTS_OFF.size()) < 0)
            log_line("surface lights: could not send (%s)", strerror(errno));
        else
            log_line("surface lights off");
        if (write_with_timeout(fd, SURFACE_POSITION_REQUEST, sizeof SURFACE_POSITION_REQUEST) < 0)
            log_line("encoder: position request not sent");
        return true;
    }
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        port.fd = fd;
        log_line("encoder: %s (read only, Main Volume unknown until moved)", path);
        return true;
    }
    return false;
}

}  // namespace

void open_surface_port(SurfacePort& port)
{
    port = SurfacePort{};
    int card = find_surface_card();
    if (card < 0) {
        log_line("surface MIDI card not found");
        return;
    }
    if (visit_surface_nodes(card, open_surface_node, &port) < 0)
        log_line("cannot open the surface MIDI port of card %d: %s", card, strerror(errno));
}

void close_surface_port(SurfacePort& port)
{
    if (port.fd >= 0)
        close(port.fd);
    port.fd = -1;
}

MidiEvent midi_parse_byte(MidiParser& p, uint8_t byte)
{
    if (byte >= 0xF8)
        return {};  // real-time bytes may sit inside any message and change nothing
    if (byte == 0xF0) {
        p.in_sysex = 1;
        p.running_status = 0;
        return {};
    }
    if (byte >= 0x80) {
        p.in_sysex = 0;
        if (byte >= 0xF1) {
            p.running_status = 0;
            return {};
        }
        p.running_status = byte;
        p.data_count = 0;
        p.data_needed = byte >= 0xC0 && byte <= 0xDF ? 1 : 2;
        return {};
    }
    if (p.in_sysex || p.running_status == 0)
        return {};
    p.data[p.data_count++] = byte;
    if (p.data_count < p.data_needed)
        return {};

    // Complete; the running status stays, so further data bytes form further messages.
    p.data_count = 0;
    const int status = p.running_status;
    MidiEvent event;
    if ((status & 0xF0) == MIDI_CONTROL_CHANGE && p.data[0] == CONTROL_MAIN_VOLUME) {
        event.knob = p.data[1];
    } else if (status == MIDI_CONTROL_CHANGE && p.data[0] == CONTROL_ENCODER) {
        int v = p.data[1];
        event.steps = v >= 64 ? v - 128 : v;
    } else if (status == MIDI_NOTE_ON && p.data[0] == NOTE_ENCODER_PUSH && p.data[1] > 0) {
        event.pushed = true;
    }
    return event;
}

void read_surface(SurfacePort& port, short revents, InputCycle& cycle)
{
    if (port.fd < 0 || !(revents & (POLLIN | POLLERR | POLLHUP)))
        return;
    uint8_t bytes[256];
    ssize_t n = read(port.fd, bytes, sizeof bytes);
    if (n > 0) {
        for (ssize_t i = 0; i < n; i++) {
            const MidiEvent event = midi_parse_byte(port.parser, bytes[i]);
            cycle.encoder_steps += event.steps;
            cycle.encoder_pushed = cycle.encoder_pushed || event.pushed;
            if (event.knob >= 0)
                port.main_volume = event.knob;
        }
        return;
    }
    if (revents & (POLLERR | POLLHUP))
        close_surface_port(port);
}
