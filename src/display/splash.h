// The splash picture, uncovered by a scan line sweeping down the screen.
#pragma once

struct Picture;

// Draws reveal state level (0-240 rows uncovered) of picture into the canvas.
void reveal_step(const Picture& picture, int level);

// Shows --autorun's gridlaunch/splash-NAME.png (--splash) for --splash-time seconds, at least
// 0.8: a line sweeps down and uncovers it in 0.8 s, each frame after the first sent as the rows
// that changed. An encoder turn or push or a power-key press cuts it short; what the MIDI
// decoder has half read stays for the menu. Logs the frames it drew.
void play_splash();
