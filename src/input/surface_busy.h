// Which process holds the control surface's raw MIDI port.
#pragma once

// Exit status: 0 with "pid name" printed, 1 none found, 2 no surface card or nodes.
[[nodiscard]] int surface_busy_probe();
