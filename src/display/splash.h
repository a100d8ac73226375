// The splash picture, uncovered by a scan line sweeping down the screen.
#pragma once

struct Picture;

// Draws reveal state level (0-240 rows uncovered) of picture into the canvas.
void reveal_step(const Picture& picture, int level);
