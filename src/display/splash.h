// The splash picture, uncovered by a scan line sweeping down the screen: the drawing and
// presenting of each sweep level. How long it stays and what cuts it short is the caller's.
#pragma once

struct Display;
struct Picture;

// The line takes this long to sweep from the top of the screen to the bottom.
inline constexpr double SPLASH_SWEEP_SECONDS = 0.8;

// Draws reveal state level (0-240 rows uncovered) of picture into the canvas.
void reveal_step(const Picture& picture, int level);

// The splash picture --autorun's gridlaunch/splash-NAME.png (--splash), or nullptr when no splash
// is wanted (--splash off or empty, a name with "/", --splash-time not above 0) or it cannot be
// loaded (logged). The caller frees it.
[[nodiscard]] Picture* splash_load();

// Draws level and presents it on display: the whole canvas for the first frame (shown below 0),
// else only the rows that changed since level shown.
void splash_show(Display& display, const Picture& picture, int level, int shown);
