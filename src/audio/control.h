// The codec's ALSA control device, reached through its handle's requests: the I2S card, element
// lookup by name, reading and writing integer values, and a smooth ramp between two values.
// Nothing here logs; callers say what failed in their own words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/device.h"

// Up to two values of an element (left, right) and how many of them it has (0, 1 or 2).
struct ValuePair {
    int64_t left = 0;
    int64_t right = 0;
    int count = 0;
};

inline constexpr int RAMP_STEPS = 40;

// The number of the card whose id (between the brackets of the --cards list) is exactly "I2S".
[[nodiscard]] int find_i2s_card();

// The name of card's control device under --snd, "controlC<card>", into name (32 bytes hold
// any card number); 0, or -1 with errno ENAMETOOLONG.
[[nodiscard]] int format_control_node(char* name, size_t size, int card);

// Opens "--snd/controlC<card>" read-write into control through ops: 0, or -1 with errno set
// (ENAMETOOLONG when the path does not fit its buffer).
[[nodiscard]] int open_card_control(int card, const DeviceOps& ops, Device& control);

// The numid of the first element named exactly name on the control device, or -1; on success
// the element's first value is stored in value.
[[nodiscard]] int ctl_find_by_name(const Device& control, const char* name, int& value);

// Opens the I2S card's control device through ops into control and reads its "Playback Volume"
// element: its numid, its first two values and their count (limited to 2). 0 (the caller closes
// the device), or -1 with nothing left open.
[[nodiscard]] int open_codec_volume(const DeviceOps& ops, Device& control, int& numid, ValuePair& values);

// Read-modify-write of the first count (0 to 2) values of an element; values beyond stay.
// 0, or -1 with errno set when the read or the write fails.
int ctl_write_values(const Device& control, int numid, const ValuePair& values, int count);

// Writes one value; 0, or -1 with errno set when the read or the write fails.
[[nodiscard]] int ctl_write_switch(const Device& control, int numid, int value);

// The values of ramp step i of RAMP_STEPS from one pair to another: from + (to - from) * i / 40,
// truncated toward zero.
[[nodiscard]] ValuePair ramp_step(const ValuePair& from, const ValuePair& to, int count, int step);

// Moves the element from one pair to the other in RAMP_STEPS writes spread over milliseconds;
// the first write is already one step on, the last writes the target. Returns what the last
// write returned: 0 when the target values went in.
int ctl_ramp(const Device& control, int numid, const ValuePair& from, const ValuePair& to, int count, int milliseconds);
