// The codec volume around stopping the stock application: --volume-down ramps "Playback Volume"
// to 0 and saves what it was in "--state/volume"; --volume-restore and the menu's start put the
// saved values back. The state file exists exactly while the volume is lowered.
#pragma once

struct DeviceOps;

// The --volume-down mode, on the control device reached through sound; returns the exit status.
[[nodiscard]] int lower_volume(const DeviceOps& sound);

// Puts the saved volume back, at once (0 ms) or ramped over milliseconds, and removes the state
// file. 0 when restored or when nothing was saved, 1 when the saved volume cannot be restored.
[[nodiscard]] int restore_volume(int milliseconds, const DeviceOps& sound);
