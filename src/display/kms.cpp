#include "display/kms.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "display/display.h"
#include "frame/log.h"

// The mode setting itself is not in this build yet: a device that opens is given back, so the
// display selection goes on as if it could not drive the panel.
int kms_open(const char* path)
{
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            log_line("kms: cannot open %s: %s", path, strerror(errno));
        return -1;
    }
    close(fd);
    return -1;
}

// No flip is ever queued while kms_open keeps no device.
void wait_for_flip() {}
