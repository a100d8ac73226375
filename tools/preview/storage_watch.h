// Watches what the menu reads from the storage, DIR/gridlaunch and DIR/mods with the folders
// under them, for any change (inotify).
#pragma once

// Starts a fresh watch over the tree as it is now; folders made later are seen at the next
// call. Returns the inotify descriptor to poll, or -1 with errno set.
[[nodiscard]] int storage_watch_start(const char* storage);
// Reads the waiting events; true when any of them was a change.
bool storage_watch_changed(int fd);
