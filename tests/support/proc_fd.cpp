#include "proc_fd.h"

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

int descriptor_on(pid_t pid, const std::string& path)
{
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fd_dir.c_str());
    if (!d)
        return -1;
    int found = -1;
    while (dirent* e = readdir(d)) {
        char target[4096];
        ssize_t n = readlink((fd_dir + "/" + e->d_name).c_str(), target, sizeof target);
        if (n <= 0)
            continue;
        const std::string link(target, static_cast<size_t>(n));
        if (link == path || link == path + " (deleted)") {
            found = atoi(e->d_name);
            break;
        }
    }
    closedir(d);
    return found;
}

int descriptor_count(pid_t pid)
{
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the listing's own descriptor
}
