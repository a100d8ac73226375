// The power button: the evdev device named "rk805 pwrkey".
#pragma once

#include <cstddef>
#include <cstdint>

struct InputCycle;

extern int power_fd;  // the open device, -1 while none

// Finds the event node whose sysfs name is "rk805 pwrkey" under --input-class and opens it from
// --input-dir into power_fd, its records stamped with CLOCK_MONOTONIC; logs the node it opened,
// and nothing when there is none.
void open_power_button();

// Whether the bytes hold at least one complete press record (EV_KEY, KEY_POWER, value 1).
// Exported for the tests and the power_key fuzz target; read_power_button is its only caller.
[[nodiscard]] bool decode_power_events(const uint8_t* bytes, size_t count);

// Reads the records waiting after a poll that returned revents for power_fd; a press stamped
// more than 0.4 s after last_power_press (or before it) sets cycle.power_pressed, and its time
// stamp becomes the new last_power_press. Closes the device when it hung up with nothing left to
// read.
void read_power_button(short revents, InputCycle& cycle, double& last_power_press);
