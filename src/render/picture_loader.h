// The entries' pictures: decoded ahead by a background loader while the menu idles, nearest to
// the selection first, or by the menu cycle itself for an entry the loader has not reached.
// Either way each picture is decoded once, and one decode runs at a time on the decoder heap.
#pragma once

struct Picture;

// The picture entry shows: loaded on its first call (logging "image not usable" once when it
// cannot be used), or taken from the loader when it has finished it; nullptr for the template.
// Waits for the loader's decode in progress, except once the loader is stopped: then an entry
// the loader is still busy with, or one that would have to wait for it, gets nullptr for this
// call and is tried again on the next.
[[nodiscard]] Picture* entry_picture(int entry);

// Where the loader looks next for an entry of count centred on centre: 0 for the centre, then
// 1, 2 for the entries one step after and before it, 3, 4 two steps away, and so on around the
// list; entries that lie as far away both ways count as after.
[[nodiscard]] int picture_load_rank(int entry, int centre, int count);

// Starts the loader on every entry of the catalogue, nearest to centre first, at a lower
// priority than the menu; false (logged) when the thread cannot start, and the menu cycle then
// loads each picture itself as it is shown.
bool picture_loader_start(int centre);
// Re-centres the loader: its next picture is the one nearest to centre.
void picture_loader_follow(int centre);
// Asks the loader to take no further picture. A decode it has in progress runs on; nothing waits
// for it, and the picture stays the loader's.
void picture_loader_stop();
// Whether the loader thread may still be running (started and not yet ended).
[[nodiscard]] bool picture_loader_running();
