// The control surface: its raw MIDI port, the lights-off message and the byte parser.
#pragma once

#include <cstddef>
#include <cstdint>

struct MidiParser {
    int32_t in_sysex;
    int32_t running_status;
    int32_t data_needed;
    int32_t data_count;
    uint8_t data[2];
};

// What one poll cycle of input yields.
struct InputCycle {
    int encoder_steps = 0;
    bool encoder_pushed = false;
    bool power_pressed = false;
};

extern int surface_fd;
extern int32_t main_volume;  // 0-127, -1 until the knob reports
extern MidiParser midi_parser;

[[nodiscard]] int find_surface_card();
void open_surface_port();
[[nodiscard]] int write_with_timeout(int fd, const uint8_t* bytes, size_t length);
// Returns the encoder steps the byte completes; may set pushed and main_volume.
[[nodiscard]] int midi_parse_byte(uint8_t byte, int& pushed);

// Menu-loop read of the port after a poll that returned revents for it.
void read_surface(short revents, InputCycle& cycle);
