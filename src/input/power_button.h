// The power button: the evdev device named "rk805 pwrkey".
#pragma once

#include <cstddef>
#include <cstdint>

struct InputCycle;

// The open power key, owned by the run mode and handed to the loops that read it.
struct PowerKey {
    int fd = -1;  // -1 while there is none
};

// Finds the event node whose sysfs name is "rk805 pwrkey" under --input-class and opens it from
// --input-dir into key, its records stamped with CLOCK_MONOTONIC; logs the node it opened, and
// nothing when there is none (key.fd -1).
void open_power_button(PowerKey& key);

// Closes the key's device when it is open.
void close_power_button(PowerKey& key);

// Whether the bytes hold at least one complete press record (EV_KEY, KEY_POWER, value 1).
// Exported for the tests and the power_key fuzz target; read_power_button is its only caller.
[[nodiscard]] bool decode_power_events(const uint8_t* bytes, size_t count);

// Reads the records waiting after a poll that returned revents for the key; a press stamped
// more than 0.4 s after last_power_press (or before it) sets cycle.power_pressed, and its time
// stamp becomes the new last_power_press. Closes the device when it hung up with nothing left to
// read.
void read_power_button(PowerKey& key, short revents, InputCycle& cycle, double& last_power_press);
