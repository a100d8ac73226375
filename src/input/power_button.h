// The "rk805 pwrkey" evdev device.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputCycle;

extern int power_fd;

void open_power_button();
// Whether the bytes hold at least one complete press record (EV_KEY, KEY_POWER, value 1).
[[nodiscard]] bool decode_power_events(const uint8_t* bytes, size_t count);

// Menu-loop read after a poll that returned revents for the device; applies the 0.4 s rule
// against last_power_press.
void read_power_button(short revents, InputCycle& cycle, double& last_power_press);
