// A character device that counts its opens: a pseudo-terminal whose slave node is watched with
// inotify. Only the test knows the node, so every open counted is the code under test's.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

class WatchedDevice {
public:
    WatchedDevice()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        const char* name = ptsname(master_);
        if (!name)
            return;
        path_ = name;
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0 && inotify_add_watch(watch_, path_.c_str(), IN_OPEN) < 0) {
            close(watch_);
            watch_ = -1;
        }
    }
    ~WatchedDevice()
    {
        if (watch_ >= 0)
            close(watch_);
        if (master_ >= 0)
            close(master_);
    }
    WatchedDevice(const WatchedDevice&) = delete;
    WatchedDevice& operator=(const WatchedDevice&) = delete;

    bool ready() const { return watch_ >= 0; }
    // The device node, for links and for naming it directly.
    const std::string& path() const { return path_; }
    // Opens of the node since the last call.
    int opens()
    {
        int count = 0;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = read(watch_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN)
                    count++;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return count;
    }

private:
    int master_ = -1;
    int watch_ = -1;
    std::string path_;
};
