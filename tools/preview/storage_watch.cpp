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

void watch_tree(int fd, const char* path, int depth, int& watches)
{
    if (watches >= MAX_WATCHES || inotify_add_watch(fd, path, CHANGES | IN_ONLYDIR | IN_DONT_FOLLOW) < 0)
        return;
    watches++;
    if (depth == MAX_DEPTH)
        return;
    DIR* dir = opendir(path);
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
            continue;
        char child[4096];
        int n = snprintf(child, sizeof child, "%s/%s", path, e->d_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof child)
            continue;
        struct stat st {};
        if (lstat(child, &st) == 0 && S_ISDIR(st.st_mode))
            watch_tree(fd, child, depth + 1, watches);
    }
    closedir(dir);
}

}  // namespace

int storage_watch_start(const char* storage)
{
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    int watches = 0;
    // The storage folder itself (the first watch of a fresh descriptor: ROOT_WATCH), only for
    // gridlaunch and mods appearing, going or being replaced., only for gridlaunch and mods appearing, going or being replaced.
    if (inotify_add_watch(fd, storage, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    for (const char* name : {"gridlaunch", "mods"}) {
        char path[4096];
        int n = snprintf(path, sizeof path, "%s/%s", storage, name);
        if (n >= 0 && static_cast<size_t>(n) < sizeof path)
            watch_tree(fd, path, 1, watches);
    }
    return fd;
}

bool storage_watch_changed(int fd)
{
    alignas(inotify_event) char bytes[8192];
    bool changed = false;
    for (;;) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0)
            return changed;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(bytes + at);
            // Only a watch going away says nothing of the files (the tree is watched anew
            // at each start).
            if (!(e->mask & IN_IGNORED) && (e->wd != ROOT_WATCH || names_a_watched_folder(*e)))
                changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}
