// The entries' pictures: one table, indexed like the catalogue, that the background loader fills
// and the screens read. In menu mode only the loader decodes: it takes the pictures nearest to
// the selection first, and the menu never waits for it (an entry whose picture is not decoded yet
// shows its template until the loader has it). Without a loader (render mode, or a thread that
// could not start) the caller decodes each picture itself on its first use. Either way each
// picture is decoded once, and one decode runs at a time on the decoder heap.
#pragma once

struct Picture;

// The picture entry shows, or nullptr for its template: no picture file, a picture that cannot
// be used (logged once as "image not usable"), or one the loader has not finished yet (asked
// for with picture_loader_follow). Without a loader it is decoded here on the first call.
[[nodiscard]] Picture* entry_picture(int entry);

// True while entry's picture is still to come from the loader: drawn now, entry shows its
// template, and a later draw may show the picture.
[[nodiscard]] bool entry_picture_pending(int entry);

// Waits until entry's picture is no longer pending, at most seconds; true when it is not.
bool picture_wait(int entry, double seconds);

// Readable (POLLIN) once the loader has finished a picture since the last picture_ready_clear;
// -1 when there is no such descriptor (then a poll's own time-out has to do).
[[nodiscard]] int picture_ready_fd();
void picture_ready_clear();

// Where the loader looks next for an entry of count centred on centre: 0 for the centre, then
// 1, 2 for the entries one step after and before it, 3, 4 two steps away, and so on around the
// list; entries that lie as far away both ways count as after.
[[nodiscard]] int picture_load_rank(int entry, int centre, int count);

// Starts the loader on every entry of the catalogue, nearest to centre first, at a lower
// priority than the menu; false (logged) when the thread cannot start, and each picture is then
// decoded where it is first shown. With cache_root (the storage root) the loader keeps each
// fitted picture in the storage's frame cache and reads it from there on later starts.
bool picture_loader_start(int centre, const char* cache_root);
// Re-centres the loader: the next picture it takes is the one of centre, when centre's is not
// done, else the nearest one to it.
void picture_loader_follow(int centre);
// Asks the loader to take no further picture. A decode it has in progress runs on; nothing waits
// for it, and the picture stays the loader's.
void picture_loader_stop();
// Whether the loader thread may still be running (started and not yet ended).
[[nodiscard]] bool picture_loader_running();

// For the tests and benchmarks, with no loader running: forgets every picture (freeing them),
// so that the next use decodes again.
void entry_pictures_reset();
// For the tests: entry's picture as if it had been decoded (nullptr: as if it could not be used).
void entry_picture_set(int entry, Picture* picture);
