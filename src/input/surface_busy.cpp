#include "input/surface_busy.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "input/midi.h"

namespace {

struct SurfaceNodes {
    dev_t device[SURFACE_NODES];
    int count;
};

bool is_surface_node(const SurfaceNodes& nodes, dev_t device)
{
    for (int i = 0; i < nodes.count; i++)
        if (nodes.device[i] == device)
            return true;
    return false;
}

// Notes the device number of a node that exists; goes on to the next one.
bool add_node(const char* path, void* context)
{
    auto& nodes = *static_cast<SurfaceNodes*>(context);
    struct stat st;
    if (stat(path, &st) == 0)
        nodes.device[nodes.count++] = st.st_rdev;
    return false;
}

// Whether the process behind /proc/<pid> holds one of the nodes; prints it when it does.
bool report_holder(const char* pid, const SurfaceNodes& nodes)
{
    char fd_dir[300];
    if (format_path(fd_dir, sizeof fd_dir, "/proc/%s/fd", pid) != 0)
        return false;
    DIR* fds = opendir(fd_dir);
    if (!fds)
        return false;
    bool held = false;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        char link[600];
        struct stat st;
        if (format_path(link, sizeof link, "%s/%s", fd_dir, entry->d_name) != 0 || stat(link, &st) != 0 ||
            !S_ISCHR(st.st_mode) || !is_surface_node(nodes, st.st_rdev))
            continue;
        char comm_path[300];
        char comm[64] = {};
        if (format_path(comm_path, sizeof comm_path, "/proc/%s/comm", pid) == 0)
            read_first_line(comm_path, comm, sizeof comm, nullptr);
        printf("%s %s\n", pid, comm);
        held = true;
        break;
    }
    closedir(fds);
    return held;
}

}  // namespace

int surface_busy_probe()
{
    int card = find_surface_card();
    if (card < 0)
        return 2;
    SurfaceNodes nodes{};
    (void)visit_surface_nodes(card, add_node, &nodes);
    if (nodes.count == 0)
        return 2;

    const long self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc)
        return 1;
    int status = 1;
    while (dirent* entry = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])) || strtol(entry->d_name, nullptr, 10) == self)
            continue;
        if (report_holder(entry->d_name, nodes)) {
            status = 0;
            break;
        }
    }
    closedir(proc);
    return status;
}
