// Watches what the menu reads from the storage, DIR/gridlaunch and DIR/mods with the folders
// under them, for any change (inotify).
#pragma once

struct StorageWatch {
    int fd = -1;             // the inotify descriptor to poll
    int gridlaunch_wd = -1;  // DIR/gridlaunch, where the menu writes its firmware cache
};

// Starts a fresh watch over the tree as it is now (folders made later are seen at the next
// call), replacing the one w held. 0, or -1 with errno set.
[[nodiscard]] int storage_watch_start(StorageWatch& w, const char* storage);
void storage_watch_stop(StorageWatch& w);
// Reads the waiting events; true when any of them was a change. The menu's own writes (its
// firmware cache) are none.
bool storage_watch_changed(const StorageWatch& w);
