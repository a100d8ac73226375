// The control surface: its raw MIDI port, the lights-off message and the byte parser.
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

extern int surface_fd;       // the open port, -1 while none
extern int32_t main_volume;  // 0-127, -1 until the knob reports
extern MidiParser midi_parser;

// The number of the sound card whose id is "Surface" or whose line names "Control Surface" in
// the --cards list, or -1.
[[nodiscard]] int find_surface_card();

inline constexpr int SURFACE_NODES = 8;  // a card's raw MIDI nodes: midiC<card>D0 to D7

// Calls visit with the path of each of card's raw MIDI nodes under --snd, in order, until it
// returns true. Returns the number of the node it stopped at, or -1 when it stopped at none,
// with errno as visit left it, or ENAMETOOLONG for a path that did not fit.
[[nodiscard]] int visit_surface_nodes(int card, bool (*visit)(const char* path, void* context), void* context);

// Opens the surface card's first MIDI node that opens (read-write, else read-only) into
// surface_fd; on a writable port it switches every light off and asks for the knob positions.
// Logs what it did, and why there is no port when there is none.
void open_surface_port();

// Writes all of bytes to a non-blocking fd, waiting up to a second for room; 0, or -1 with
// errno set. Exported for the tests; open_surface_port is its only caller.
[[nodiscard]] int write_with_timeout(int fd, const uint8_t* bytes, size_t length);

// Feeds one received byte to the parser; returns the signed encoder steps of the message it
// completes (0 for everything else), sets pushed for an encoder push, and main_volume for a
// Main Volume change. Exported for the tests and the midi fuzz target; read_surface is its only
// caller.
[[nodiscard]] int midi_parse_byte(uint8_t byte, int& pushed);

// Reads up to 256 bytes after a poll that returned revents for surface_fd and adds what they
// complete to cycle; closes the port when it hung up with nothing left to read.
void read_surface(short revents, InputCycle& cycle);
