// Which process holds the control surface's raw MIDI port.
#pragma once

// Prints "pid name" of the first other process holding one of the surface card's MIDI nodes.
// Returns the exit status: 0 one was found and printed, 1 none found, 2 no surface card or nodes.
[[nodiscard]] int surface_busy_probe();
