// Collects what the code under test writes to standard error or standard output, in-process.
#pragma once

#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// While the object lives, fd (1 or 2) writes into an anonymous in-memory file, so a test can
// capture any amount of output without a reader thread.
class FdCapture {
public:
    explicit FdCapture(int fd) : fd_(fd)
    {
        fflush(fd == 1 ? stdout : stderr);
        saved_ = dup(fd);
        file_ = memfd_create("capture", MFD_CLOEXEC);
        dup2(file_, fd);
    }
    ~FdCapture()
    {
        restore();
        close(file_);
    }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Everything written so far; stdio buffers are not flushed here, so a test can tell
    // whether the code flushed them itself.
    std::string text() const
    {
        std::string s;
        char buf[4096];
        for (off_t at = 0;;) {
            ssize_t n = pread(file_, buf, sizeof buf, at);
            if (n <= 0)
                break;
            s.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return s;
    }

    // Puts the descriptor back; the captured text stays readable.
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(fd_ == 1 ? stdout : stderr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

private:
    int fd_;
    int saved_ = -1;
    int file_ = -1;
};
