// Screen colours and opacities: built-in defaults, overridden by DIR/gridlaunch/gridlaunch.conf.
#pragma once

#include <cstdint>

struct ThemeColours {
    uint32_t TOP_BAR_BG = 0x000000;
    uint32_t TOP_BAR_LINE = 0x8A8A94;
    uint32_t TOP_BAR_TITLE = 0xFFFFFF;
    uint32_t TOP_BAR_COUNTDOWN = 0x8A8A94;
    uint32_t BOTTOM_BAR_BG = 0x000000;
    uint32_t BOTTOM_BAR_LINE = 0x8A8A94;
    uint32_t BOTTOM_BAR_NAME = 0xFFFFFF;
    uint32_t BOTTOM_BAR_INFO = 0x8A8A94;
    uint32_t BOTTOM_BAR_ARROWS = 0xE1E1E4;
    uint32_t TEMPLATE_BG = 0x000000;
    uint32_t TEMPLATE_TEXT = 0xFF0000;
    uint32_t TEMPLATE_SUBTEXT = 0xAA0000;
    uint32_t POPUP_SHADE = 0x000000;
    uint32_t POPUP_BG = 0x18181C;
    uint32_t POPUP_BORDER = 0xD62828;
    uint32_t POPUP_TITLE = 0xFFFFFF;
    uint32_t POPUP_TEXT = 0xE1E1E4;
    uint32_t POPUP_INFO = 0x8A8A94;
    uint32_t SWITCHOFF_BG = 0x000000;
    uint32_t SWITCHOFF_TEXT = 0xFFFFFF;
    int32_t TOP_BAR_OPACITY = 73;
    int32_t BOTTOM_BAR_OPACITY = 73;
    int32_t POPUP_SHADE_OPACITY = 78;
};

extern ThemeColours theme;

// Reads "%s/gridlaunch/gridlaunch.conf" under the storage root, if it exists, into theme; only
// its first 64 KiB, with one log line when the file holds more.
void load_configuration(const char* autorun_dir);

// What a reading of the file keeps from line to line: which keys a line has set (a refused value
// then keeps that line's value, not the default), and whether the next piece starts a line.
struct ThemeReading {
    uint32_t keys_set = 0;  // bit i: row i of the key table
    bool line_start = true;
    const char* path = "gridlaunch.conf";  // the file the lines name as their problem's place
};

// Applies one piece (a line of at most 511 bytes) of the configuration file to theme. A piece
// that starts a line and is neither blank, nor a comment ('#' or ';'), nor applied says why in
// one line. Exported for the tests; load_configuration is its only caller.
void apply_configuration_piece(const char* piece, ThemeReading& reading);
