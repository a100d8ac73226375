// Stand-ins for the devices gridlaunch-ui meets at boot, made of plain files, for the process
// tests' device rig and the preview alike: the card list, the control surface's node as a link
// to a pseudo-terminal, the power key's input class entries and FIFO node, the screen as a FIFO,
// and the surface's and the key's messages as the real devices send them. Every call returns 0,
// or -1 with errno set (a descriptor where it says so).
#pragma once

#include <cstddef>

// The card list at path: the board's codec as card 0, the control surface as card 1.
[[nodiscard]] int write_stand_in_cards(const char* path);

// snd_dir/midiC1D0, the control surface's first raw MIDI node, as a link to the pseudo-terminal
// slave pts.
[[nodiscard]] int link_surface_node(const char* snd_dir, const char* pts);

// The power key under the input class folder: two entries that are not it (input0, event0) and
// event1 named "rk805 pwrkey", whose node input_dir/event1 is a FIFO; its path goes to node.
[[nodiscard]] int make_power_key(const char* class_dir, const char* input_dir, char* node, size_t size);

// The screen: a FIFO at path and its read end, opened first and without blocking so the
// program's open never waits. Returns the read end.
[[nodiscard]] int make_screen(const char* path);

// dir/name into out; -1 with errno ENAMETOOLONG when it does not fit (a cut path names another file).
[[nodiscard]] int join(char* out, size_t size, const char* dir, const char* name);

// Encoder turns on fd, in messages of at most 63 steps each way.
[[nodiscard]] int send_encoder_steps(int fd, int steps);
// The encoder pushed (a note on), and let go (the same note at velocity 0).
[[nodiscard]] int send_encoder_push(int fd);
[[nodiscard]] int send_encoder_release(int fd);
// The Main Volume knob at position (0-127).
[[nodiscard]] int send_main_volume(int fd, int position);
// One press and one release of the power key, each followed by a sync record: four 24-byte
// evdev records, stamped at seconds of CLOCK_MONOTONIC as the kernel stamps them for the
// program, which judges presses by their stamps: now, or at at_seconds when it is not negative.
[[nodiscard]] int send_power_press(int fd, double at_seconds = -1.0);
