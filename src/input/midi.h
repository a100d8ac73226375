// The control surface: its raw MIDI port as a handle, the start-up messages it is sent and the
// byte parser.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputCycle;

// The parser's state between bytes and between reads: inside system exclusive or not, the
// running status, and the data bytes of the message being received.
struct MidiParser {
    int32_t in_sysex;
    int32_t running_status;
    int32_t data_needed;
    int32_t data_count;
    uint8_t data[2];
};

// What one completed message asks for; nothing (0, false, -1) for every other byte.
struct MidiEvent {
    int steps = 0;        // signed encoder steps
    bool pushed = false;  // the encoder was pushed
    int32_t knob = -1;    // the Main Volume knob's new position (0-127), -1 when it did not move
};

// The open control surface, owned by the run mode and handed to the loops that read it: the
// port, the parser's state between reads, and where the Main Volume knob stands.
struct SurfacePort {
    int fd = -1;  // -1 while there is none
    MidiParser parser{};
    int32_t main_volume = -1;  // 0-127, -1 until the knob reports
};

// The number of the sound card whose id is "Surface" or whose line names "Control Surface" in
// the --cards list, or -1.
[[nodiscard]] int find_surface_card();

inline constexpr int SURFACE_NODES = 8;  // a card's raw MIDI nodes: midiC<card>D0 to D7

// Calls visit with the path of each of card's raw MIDI nodes under --snd, in order, until it
// returns true. Returns the number of the node it stopped at, or -1 when it stopped at none,
// with errno as visit left it, or ENAMETOOLONG for a path that did not fit.
[[nodiscard]] int visit_surface_nodes(int card, bool (*visit)(const char* path, void* context), void* context);

// Opens the surface card's first MIDI node that opens (read-write, else read-only) into port;
// on a writable port it switches every light off and asks for the knob positions. Logs what it
// did, and why there is no port when there is none (port.fd -1).
void open_surface_port(SurfacePort& port);

// Closes the port when it is open.
void close_surface_port(SurfacePort& port);

// Writes all of bytes to a non-blocking fd, waiting up to a second for room; 0, or -1 with
// errno set. Exported for the tests; open_surface_port is its only caller.
[[nodiscard]] int write_with_timeout(int fd, const uint8_t* bytes, size_t length);

// Feeds one received byte to the parser; returns what the message it completes asks for: encoder
// steps, a push or a Main Volume position. Exported for the tests and the midi fuzz target;
// read_surface is its only caller.
[[nodiscard]] MidiEvent midi_parse_byte(MidiParser& parser, uint8_t byte);

// Reads up to 256 bytes after a poll that returned revents for the port; the steps and pushes
// they complete go to cycle, a Main Volume position to port.main_volume. Closes the port when it
// hung up with nothing left to read.
void read_surface(SurfacePort& port, short revents, InputCycle& cycle);
