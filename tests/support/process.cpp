#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"

namespace {

// A boot script starts the program with every signal at its default action and none blocked;
// the test process may ignore SIGPIPE or block signals for its own threads, and both would
// otherwise pass through fork and exec. Only async-signal-safe calls: the parent has threads.
void restore_signal_defaults()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s = 1; s < NSIG; s++)
        sigaction(s, &dfl, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and the C library's own
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

#ifndef GRIDLAUNCH_BINARY
#define GRIDLAUNCH_BINARY "gridlaunch-ui"
#endif

const char* gridlaunch_binary()
{
    return GRIDLAUNCH_BINARY;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args)
{
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    started_ = monotonic_seconds();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        restore_signal_defaults();
        int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null_in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

ChildProcess::~ChildProcess()
{
    if (!finished_)
        finish(0);
}

void ChildProcess::pump(int timeout_ms)
{
    struct Stream {
        int* fd;
        std::string* text;
    };
    Stream open[2];
    pollfd fds[2];
    nfds_t n = 0;
    for (Stream s : {Stream{&out_fd_, &out_}, Stream{&err_fd_, &err_}}) {
        if (*s.fd < 0)
            continue;
        open[n] = s;
        fds[n] = {*s.fd, POLLIN, 0};
        n++;
    }
    if (n == 0) {
        usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return;
    }
    if (poll(fds, n, timeout_ms) <= 0)
        return;
    char buf[4096];
    for (nfds_t i = 0; i < n; i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t got = read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            open[i].text->append(buf, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fds[i].fd);
            *open[i].fd = -1;
        }
    }
}

std::string ChildProcess::wait_for_line(double timeout_seconds)
{
    double deadline = monotonic_seconds() + timeout_seconds;
    while (out_.find('\n') == std::string::npos && monotonic_seconds() < deadline && out_fd_ >= 0)
        pump(20);
    size_t nl = out_.find('\n');
    return nl == std::string::npos ? std::string() : out_.substr(0, nl);
}

bool ChildProcess::wait_for_log(const std::string& text, double timeout_seconds)
{
    double deadline = monotonic_seconds() + timeout_seconds;
    while (err_.find(text) == std::string::npos && monotonic_seconds() < deadline && err_fd_ >= 0)
        pump(20);
    return err_.find(text) != std::string::npos;
}

ProcessResult ChildProcess::finish(double timeout_seconds)
{
    if (finished_)
        return result_;
    double deadline = monotonic_seconds() + timeout_seconds;
    int status = 0;
    bool ended = false;
    while (!ended) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended = true;
            break;
        }
        if (monotonic_seconds() >= deadline) {
            result_.timed_out = timeout_seconds > 0;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            ended = true;
            break;
        }
        pump(20);
    }
    result_.seconds = monotonic_seconds() - started_;
    // What the program wrote before it ended is in the pipes; a descriptor it passed on to a
    // process of its own could keep them open for ever, so the collection ends either way.
    const double drained_by = monotonic_seconds() + 2;
    while ((out_fd_ >= 0 || err_fd_ >= 0) && monotonic_seconds() < drained_by)
        pump(50);
    for (int* fd : {&out_fd_, &err_fd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result_.out = out_;
    result_.err = err_;
    finished_ = true;
    return result_;
}

ProcessResult run_gridlaunch(const std::vector<std::string>& args, double timeout_seconds)
{
    std::vector<std::string> full{gridlaunch_binary()};
    full.insert(full.end(), args.begin(), args.end());
    ChildProcess child(full);
    return child.finish(timeout_seconds);
}

int count_lines_with(const std::string& text, const std::string& needle)
{
    int n = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.substr(start, end - start).find(needle) != std::string::npos)
            n++;
        start = end + 1;
    }
    return n;
}

std::vector<std::string> offline_device_options(const std::string& root)
{
    // An existing regular file takes the frames, so no DRM device of the machine is tried.
    std::string fb = root + "/fb";
    int fd = open(fb.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    return {"--fb",          fb,
            "--cards",       root + "/no-cards",
            "--snd",         root + "/no-snd",
            "--input-class", root + "/no-input-class",
            "--input-dir",   root + "/no-input",
            "--sys",         root + "/no-sys",
            "--codec-clock", root + "/no-clk-rate",
            "--state",       root + "/no-state",
            "--stock-bin",   root + "/no-stock-bin",
            "--splash",      "off"};
}

std::vector<std::string> offline_command(const std::string& root, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {gridlaunch_binary()};
    std::vector<std::string> offline = offline_device_options(root);
    args.insert(args.end(), offline.begin(), offline.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

bool logged_in_order(const std::string& log, const std::vector<std::string>& texts)
{
    size_t from = 0;
    for (const std::string& text : texts) {
        size_t at = log.find(text, from);
        if (at == std::string::npos)
            return false;
        from = at + text.size();
    }
    return true;
}
