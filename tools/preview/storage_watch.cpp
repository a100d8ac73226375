#include "storage_watch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t CHANGES = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Deep enough for mods/NAME/autorun/PICTURE and for a folder or two more; a watch per folder,
// bounded so that a huge tree cannot use up the user's inotify watches.
constexpr int MAX_DEPTH = 4;
constexpr int MAX_WATCHES = 2048;
constexpr int ROOT_WATCH = 1;

bool names_a_watched_folder(const inotify_event& e)
{
    return e.len > 0 && (strcmp(e.name, "gridlaunch") == 0 || strcmp(e.name, "mods") == 0);
}

int watch_tree(int fd, const char* path, int depth, int& watches)
{
    const int wd = watches < MAX_WATCHES ? inotify_add_watch(fd, path, CHANGES | IN_ONLYDIR | IN_DONT_FOLLOW) : -1;
    if (wd < 0)
        return -1;
    watches++;
    if (depth == MAX_DEPTH)
        return wd;
    DIR* dir = opendir(path);
    if (!dir)
        return wd;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
            continue;
        char child[4096];
        int n = snprintf(child, sizeof child, "%s/%s", path, e->d_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof child)
            continue;
        struct stat st {};
        if (lstat(child, &st) == 0 && S_ISDIR(st.st_mode))
            (void)watch_tree(fd, child, depth + 1, watches);
    }
    closedir(dir);
    return wd;
}

bool is_firmware_cache(const inotify_event& e)
{
    return e.len > 0 && strncmp(e.name, "detected-firmware.txt", strlen("detected-firmware.txt")) == 0;
}

}  // namespace

int storage_watch_start(StorageWatch& w, const char* storage)
{
    storage_watch_stop(w);
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0)
        return -1;
    int watches = 0;
    // The storage folder itself (the first watch of a fresh descriptor: ROOT_WATCH), only for
    // gridlaunch and mods appearing, going or being replaced.
    if (inotify_add_watch(w.fd, storage, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        int saved = errno;
        storage_watch_stop(w);
        errno = saved;
        return -1;
    }
    char path[4096];
    int n = snprintf(path, sizeof path, "%s/gridlaunch", storage);
    if (n >= 0 && static_cast<size_t>(n) < sizeof path)
        w.gridlaunch_wd = watch_tree(w.fd, path, 1, watches);
    n = snprintf(path, sizeof path, "%s/mods", storage);
    if (n >= 0 && static_cast<size_t>(n) < sizeof path)
        (void)watch_tree(w.fd, path, 1, watches);
    return 0;
}

void storage_watch_stop(StorageWatch& w)
{
    if (w.fd >= 0)
        close(w.fd);
    w.fd = -1;
    w.gridlaunch_wd = -1;
}

bool storage_watch_changed(const StorageWatch& w)
{
    alignas(inotify_event) char bytes[8192];
    bool changed = false;
    for (;;) {
        ssize_t n = w.fd >= 0 ? read(w.fd, bytes, sizeof bytes) : -1;
        if (n <= 0)
            return changed;
        for (ssize_t at = 0; at < n;) {
            const auto& e = *reinterpret_cast<const inotify_event*>(bytes + at);
            // A watch going away says nothing of the files (the tree is watched anew at each
            // start).
            const bool ignored = (e.mask & IN_IGNORED) || (e.wd == ROOT_WATCH && !names_a_watched_folder(e)) ||
                                 (e.wd == w.gridlaunch_wd && is_firmware_cache(e));
            changed = changed || !ignored;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e.len);
        }
    }
}
