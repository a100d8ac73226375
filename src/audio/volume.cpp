#include "audio/volume.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/control.h"
#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "base/write_all.h"

namespace {

constexpr int LOWER_MILLISECONDS = 200;

int state_path(char* path, int size)
{
    return format_path(path, size, "%s/volume", options.state);
}

// A run killed between creating its temporary and renaming it leaves ".volume.XXXXXX" behind;
// each lowering clears what earlier ones left (not folders, and never through a link).
void remove_stale_temporaries()
{
    DIR* dir = opendir(options.state);
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        if (strncmp(e->d_name, ".volume.", 8) == 0 && strlen(e->d_name) == 14)
            (void)unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// Writes the state line under a temporary name beside the state file and renames it into place
// once it is on disk, so the state file is never seen empty or half written: a crash before the
// rename leaves the volume "not lowered", never "lowered" without saved values.
int write_state_file(const char* path, unsigned numid, const ValuePair& values)
{
    char temporary[640];
    if (format_path(temporary, sizeof temporary, "%s/.volume.XXXXXX", options.state) < 0)
        return -1;
    remove_stale_temporaries();
    int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0)
        return -1;
    char line[96];
    int length = snprintf(line, sizeof line, "%u %ld %ld\n", numid, static_cast<long>(values.left),
                          static_cast<long>(values.right));
    if (write_all(fd, line, static_cast<size_t>(length)) < 0 || fsync(fd) < 0 || fchmod(fd, 0644) < 0) {
        int saved = errno;
        close(fd);
        unlink(temporary);
        errno = saved;
        return -1;
    }
    if (close(fd) < 0 || rename(temporary, path) < 0) {
        int saved = errno;
        unlink(temporary);
        errno = saved;
        return -1;
    }
    return 0;
}

}  // namespace

int lower_volume(const DeviceOps& sound)
{
    char path[600];
    if (state_path(path, sizeof path) < 0) {
        log_line("volume: cannot write %s/volume: %s, not lowered", options.state, strerror(errno));
        return 1;
    }
    if (FILE* saved = fopen(path, "re")) {
        fclose(saved);
        log_line("volume: already lowered");
        return 0;
    }
    int numid = -1;
    ValuePair values;
    Device control;
    if (open_codec_volume(sound, control, numid, values) < 0) {
        log_line("volume: 'Playback Volume' not found, not lowered");
        return 1;
    }
    // A single-channel element has right at 0, which the state line keeps.
    if (write_state_file(path, static_cast<unsigned>(numid), values) < 0) {
        log_line("volume: cannot write %s: %s, not lowered", path, strerror(errno));
        device_close(control);
        return 1;
    }
    (void)ctl_ramp(control, numid, values, ValuePair{}, values.count, LOWER_MILLISECONDS);
    log_line("volume: codec lowered from %ld,%ld to 0", static_cast<long>(values.left),
             static_cast<long>(values.right));
    device_close(control);
    return 0;
}

int restore_volume(int milliseconds, const DeviceOps& sound)
{
    char path[600];
    if (state_path(path, sizeof path) < 0)
        return 0;
    FILE* file = fopen(path, "re");
    if (!file)
        return 0;
    unsigned saved_numid = 0;
    long left = 0;
    long right = 0;
    int fields = fscanf(file, "%u %ld %ld", &saved_numid, &left, &right);
    fclose(file);

    int numid = -1;
    ValuePair current;
    Device control;
    const bool opened = open_codec_volume(sound, control, numid, current) == 0;
    if (!opened || fields < 3) {
        device_close(control);
        log_line("volume: cannot restore");
        return 1;
    }
    ValuePair target{left, right, current.count};
    int written = milliseconds > 0 ? ctl_ramp(control, numid, current, target, current.count, milliseconds)
                                   : ctl_write_values(control, numid, target, current.count);
    device_close(control);
    // The saved values are the only copy: they go only once the codec has taken them.
    if (written < 0) {
        log_line("volume: cannot restore");
        return 1;
    }
    unlink(path);
    log_line("volume: codec back to %ld,%ld", left, right);
    return 0;
}
