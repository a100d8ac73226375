// A FIFO standing where the program expects a regular file on the user's storage.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "clock.h"

// Made at path with contents already in it; the test holds it open for reading and writing, so
// a reader that opens it gets the contents at once and then waits for more for as long as the
// test holds it, and a writer does not wait for a reader.
class HeldFifo {
public:
    HeldFifo(const std::string& path, const std::string& contents)
    {
        if (mkfifo(path.c_str(), 0644) != 0)
            return;
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && !contents.empty() && write(fd_, contents.data(), contents.size()) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~HeldFifo() { release(); }
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;

    bool ready() const { return fd_ >= 0; }
    // A reader waiting in the FIFO sees its end.
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Runs fn while fifo is held; true when fn returned without waiting on it. fn gets up to
// seconds (a bound on a wait that would otherwise never end, not a speed limit); then the FIFO
// is released, so that a reader stuck in it gets free. A fn still stuck two seconds later waits
// on something else (a writer end it left open itself, say), which no test can free: the test
// process ends there with a message instead of waiting for the test runner's time-out.
inline bool returns_while_held(HeldFifo& fifo, const std::function<void()>& fn, double seconds = 5)
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        fn();
        done = true;
    });
    double deadline = monotonic_seconds() + seconds;
    while (!done && monotonic_seconds() < deadline)
        usleep(5000);
    const bool returned = done;
    fifo.release();
    deadline = monotonic_seconds() + 2;
    while (!done && monotonic_seconds() < deadline)
        usleep(5000);
    if (!done) {
        fprintf(stderr, "the code under test still waits after its FIFO was released\n");
        fflush(stderr);
        _exit(1);
    }
    runner.join();
    return returned;
}
