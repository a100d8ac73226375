// Opens and reads of chosen files held until the test answers them: a fanotify group with
// permission events, so a test sees every open (and read) of those files in order and can hold
// one back for as long as it likes.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <unistd.h>
#include <vector>

#include "clock.h"

// Closing the group answers whatever is still waiting.
class FileGate {
public:
    FileGate() { fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE); }
    ~FileGate()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileGate(const FileGate&) = delete;
    FileGate& operator=(const FileGate&) = delete;

    bool ready() const { return fd_ >= 0; }
    bool watch(const std::string& path, bool reads)
    {
        uint64_t mask = FAN_OPEN_PERM | (reads ? FAN_ACCESS_PERM : 0);
        return fanotify_mark(fd_, FAN_MARK_ADD, mask, AT_FDCWD, path.c_str()) == 0;
    }

    struct Event {
        int fd = -1;  // held until answered
        bool open = false;
        std::string path;
    };
    // The next open or read within timeout_seconds, held; fd -1 when none came.
    Event next(double timeout_seconds)
    {
        Event e;
        double until = monotonic_seconds() + timeout_seconds;
        while (pending_.empty()) {
            int left = static_cast<int>((until - monotonic_seconds()) * 1000);
            if (left <= 0)
                return e;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            for (auto* m = reinterpret_cast<fanotify_event_metadata*>(buf); n > 0 && FAN_EVENT_OK(m, n);
                 m = FAN_EVENT_NEXT(m, n)) {
                Event got;
                got.fd = m->fd;
                got.open = (m->mask & FAN_OPEN_PERM) != 0;
                char link[64];
                char target[4096];
                snprintf(link, sizeof link, "/proc/self/fd/%d", m->fd);
                ssize_t t = readlink(link, target, sizeof target - 1);
                got.path.assign(target, t > 0 ? static_cast<size_t>(t) : 0);
                pending_.push_back(got);
            }
        }
        e = pending_.front();
        pending_.erase(pending_.begin());
        return e;
    }
    void allow(Event& e)
    {
        if (e.fd < 0)
            return;
        fanotify_response r{e.fd, FAN_ALLOW};
        (void)!write(fd_, &r, sizeof r);
        close(e.fd);
        e.fd = -1;
    }
    // Lets every event through until n opens have come or timeout_seconds pass; the files
    // opened, in order.
    std::vector<std::string> opens(size_t n, double timeout_seconds)
    {
        std::vector<std::string> out;
        double until = monotonic_seconds() + timeout_seconds;
        while (out.size() < n) {
            Event e = next(until - monotonic_seconds());
            if (e.fd < 0)
                break;
            if (e.open)
                out.push_back(e.path);
            allow(e);
        }
        return out;
    }

private:
    int fd_ = -1;
    std::vector<Event> pending_;
};

#define NEED_GATE(gate)                                                                                                \
    if (!(gate).ready())                                                                                               \
    GTEST_SKIP() << "fanotify permission events are not available here: " << strerror(errno)
