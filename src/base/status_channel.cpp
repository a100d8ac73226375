#include "base/status_channel.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "base/text_escape.h"
#include "base/write_all.h"

namespace {

std::atomic<int> channel_fd{-1};

}  // namespace

void status_channel_open(int fd)
{
    channel_fd.store(fd, std::memory_order_relaxed);
}

bool status_channel_on()
{
    return channel_fd.load(std::memory_order_relaxed) >= 0;
}

void status_send(const char* const* fields, int count)
{
    int fd = channel_fd.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    // At most PIPE_BUF bytes, so that one write() is one line on a pipe even when the picture
    // loader's thread sends a problem while the main thread sends the selection. Any real entry
    // fits; a field past that is cut at a character.
    char line[PIPE_BUF];
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        if (i > 0 && used + 1 < sizeof line)
            line[used++] = '\t';
        used += escape_text(fields[i], strlen(fields[i]), line + used, sizeof line - 1 - used, true);
    }
    line[used++] = '\n';

    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    if (write_all(fd, line, used) < 0) {
        if (errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
            const timespec no_wait{};
            while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        channel_fd.store(-1, std::memory_order_relaxed);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
