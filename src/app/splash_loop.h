// The splash at menu start: how long it stays and what cuts it short.
#pragma once

struct Display;
struct Picture;
struct PowerKey;
struct SurfacePort;

// Shows picture (splash_load's; nullptr: no splash) for --splash-time seconds, at least the
// 0.8 s the line takes to uncover it, each frame after the first sent as the rows that changed.
// An encoder turn or push or a power-key press cuts it short; what the MIDI decoder has half
// read stays for the menu. Logs the frames it drew, and frees the picture. Shows it on display
// and reads the surface and the power key the menu goes on with.
void play_splash(Picture* picture, Display& display, SurfacePort& surface, PowerKey& power);
