// Collects what the code under test logs on standard error.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

class CaptureLog {
public:
    CaptureLog()
    {
        // Whatever stdio still holds goes to the old standard error before descriptor 2 changes
        // hands.
        fflush(stderr);
        saved_ = dup(2);
        char name[] = "/tmp/gridlaunch-log-XXXXXX";
        file_ = mkstemp(name);
        // The open descriptor keeps the unlinked file alive, so nothing is left in /tmp once it is
        // closed.
        unlink(name);
        dup2(file_, 2);
    }
    ~CaptureLog()
    {
        restore();
        close(file_);
    }
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    // Everything logged so far; standard error is given back.
    std::string text()
    {
        restore();
        std::string all;
        char buf[4096];
        ssize_t n;
        // Descriptor 2 was a duplicate sharing this file offset, so it stands at the end of the
        // log until it is rewound.
        lseek(file_, 0, SEEK_SET);
        while ((n = read(file_, buf, sizeof buf)) > 0)
            all.append(buf, static_cast<size_t>(n));
        return all;
    }

private:
    void restore()
    {
        // saved_ is -1 after the first call, so the destructor leaves descriptor 2 alone when
        // text() has already run.
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    int saved_ = -1;
    int file_ = -1;
};
