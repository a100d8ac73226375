// The device as gridlaunch-ui meets it, made of files in a temporary folder: a card list naming
// the control surface, snd/midiC1D0 linked to a raw pseudo-terminal whose master the preview
// holds, an input class entry "rk805 pwrkey" whose device node is a FIFO, and the screen as a
// FIFO the menu writes whole frames into.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int FRAME_WIDTH = 320;
inline constexpr int FRAME_HEIGHT = 240;
// Little-endian words 0x00RRGGBB: bytes blue, green, red, 0.
inline constexpr size_t FRAME_BYTES = FRAME_WIDTH * FRAME_HEIGHT * 4;

struct StandIns {
    char root[256] = "";
    char cards[300] = "";
    char snd[300] = "";
    char midi_link[300] = "";
    char input_class[300] = "";
    char input_dir[300] = "";
    char power_node[300] = "";
    char fb[300] = "";
    int midi_master = -1;
    int midi_slave = -1;  // held so the raw settings last while the menu opens and closes it
    int fb_reader = -1;   // opened before any menu starts, so the menu's open never waits
    int power_writer = -1;
    int lock = -1;  // ROOT/lock, locked while the preview runs
    // What the Main Volume knob stands at, sent when the menu asks for the positions.
    int volume = 100;
    // The last bytes the menu sent, to find the position request across reads.
    uint8_t tail[8] = {};
};

// Makes the folder under TMPDIR (or /tmp) and everything in it, and holds the lock that tells
// other previews it is in use; -1 with errno set on failure, with whatever was made removed again.
[[nodiscard]] int stand_ins_create(StandIns& s);

// Removes the folders under TMPDIR (or /tmp) that previews left behind when they were killed:
// folders of this user only, named as stand_ins_create names them, whose lock no running preview
// holds (or, made before the lock, older than a minute). Nothing is removed through a link.
void stand_ins_remove_stale();
void stand_ins_remove(StandIns& s);

// Control-surface messages as the surface sends them. steps may be any size: it goes out in
// messages of at most 63 steps.
int send_encoder_steps(const StandIns& s, int steps);
int send_encoder_push(const StandIns& s);
// Moves the knob by delta (kept within 0-127) and sends its new position.
int send_volume_change(StandIns& s, int delta);
// One press and one release of the power key, each followed by a sync record.
int send_power_press(const StandIns& s);

// Between two runs: what the last menu left unread (surface bytes, power records) and any frame
// it left half-written are thrown away, so the next menu starts on clean devices.
void stand_ins_reset(StandIns& s);

// Reads what the menu sent the surface (lights, the position request) and answers a position
// request with the knob's position. Called whenever the master is readable.
void answer_surface(StandIns& s);
