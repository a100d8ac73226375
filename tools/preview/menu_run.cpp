/*
 * Forks and executes the menu with three pipes, then turns what arrives on them into the fields of
 * a MenuRun. menu_start makes the pipes and the child; menu_read is then called repeatedly without
 * blocking, and drain cuts each pipe's bytes into lines that take_line handles by stream. The pid
 * stays set until the process is reaped and is -1 otherwise, which tells menu_read and menu_stop
 * that nothing is left to do.
 */
#include "menu_run.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Stream { out, log, status };

// A status field with its \xNN escapes undone.
std::string unescape_field(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        // Both hex digits must be there: "a\x09b" becomes a, tab, b, while a cut-off "\x4" at the
        // end stays as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x' &&
            isxdigit(static_cast<unsigned char>(field[i + 2])) && isxdigit(static_cast<unsigned char>(field[i + 3]))) {
            out.push_back(static_cast<char>(strtol(field.substr(i + 2, 2).c_str(), nullptr, 16)));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// Splits at tabs before undoing escapes, so an escaped tab stays inside its field. Even an empty
// line gives one field, which lets take_status_line read f[0] unchecked.
std::vector<std::string> split_fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(unescape_field(line.substr(start, tab - start)));
        start = tab + 1;
    }
    fields.push_back(unescape_field(line.substr(start)));
    return fields;
}

// Accepts 1 to 999 with nothing after the digits; anything else gives -1.
int to_number(const std::string& text)
{
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && v > 0 && v < 1000 ? static_cast<int>(v) : -1;
}

void take_status_line(MenuRun& run, const std::string& line)
{
    const std::vector<std::string> f = split_fields(line);
    const std::string& event = f[0];
    // Entries count from 1 and must arrive in order: with two ids held, only number 3 is taken, so
    // an id's index is always its number less one.
    if (event == "entry" && f.size() >= 3 && to_number(f[1]) == static_cast<int>(run.ids.size()) + 1) {
        run.ids.push_back(f[2]);
    } else if (event == "entries") {
        run.listed = true;
    } else if (event == "selection" && f.size() >= 2 && to_number(f[1]) > 0) {
        run.selection = to_number(f[1]) - 1;
    } else if (event == "screen" && f.size() >= 2) {
        run.screen = f[1];
    } else if (event == "problem" && f.size() >= 3) {
        run.problems.push_back({f[1], f[2]});
    }
}

void take_line(MenuRun& run, Stream stream, const std::string& line)
{
    switch (stream) {
    case Stream::log: {
        std::string shown = line + "\n";
        ssize_t ignored = write(2, shown.data(), shown.size());
        (void)ignored;
        break;
    }
    case Stream::out:
        // Only the first line is the result; later ones are dropped.
        if (!run.has_result) {
            run.has_result = true;
            run.result = line;
        }
        break;
    case Stream::status: take_status_line(run, line); break;
    }
}

// Reads fd until it would wait; false once it has ended.
bool drain(int& fd, std::string& part, MenuRun& run, Stream stream)
{
    if (fd < 0)
        return false;
    char bytes[4096];
    for (;;) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        // Bytes of an unfinished line wait in part for the next call.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // End of file or a real read error: a last line without a line feed is still delivered.
        if (n <= 0) {
            close(fd);
            fd = -1;
            if (!part.empty())
                take_line(run, stream, part);
            part.clear();
            return false;
        }
        part.append(bytes, static_cast<size_t>(n));
        for (size_t nl = part.find('\n'); nl != std::string::npos; nl = part.find('\n')) {
            std::string line = part.substr(0, nl);
            part.erase(0, nl + 1);
            take_line(run, stream, line);
        }
    }
}

int decode_status(int status)
{
    // A menu ended by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void close_all(std::initializer_list<int> fds)
{
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

}  // namespace

int menu_start(MenuRun& run, const char* ui, const std::vector<std::string>& args)
{
    // Drops the old descriptors and pid without closing or reaping, so an earlier run must have
    // ended first.
    run = MenuRun{};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int status[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
        int saved = errno;
        close_all({out[0], out[1], err[0], err[1], status[0], status[1]});
        errno = saved;
        return -1;
    }
    std::vector<std::string> full{ui};
    full.insert(full.end(), args.begin(), args.end());
    full.insert(full.end(), {"--status-fd", std::to_string(STATUS_FD)});
    std::vector<char*> argv;
    // argv points into the strings of full, which must not change before execv. Both are built
    // before the fork because allocating memory is not safe in the child.
    for (std::string& a : full)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Taken before the fork: if the parent dies before prctl takes effect, no signal comes, but
    // getppid then differs.
    const pid_t parent = getpid();
    run.pid = fork();
    if (run.pid == 0) {
        // Only calls that are safe between fork and exec from here on. A preview that is killed
        // takes its menu with it, rather than leaving it to wait for input that never comes.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
        // The menu meets signals as a boot script starts it: default actions, nothing blocked,
        // whatever the preview itself (or SDL) set up.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; sig++)
            sigaction(sig, &default_action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The copies made by dup2 stay open across exec, while the pipes' own descriptors close.
        // Status comes last because number 3 may belong to another pipe, already copied by then.
        if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0)
            _exit(127);
        // dup2 onto the number a descriptor already has keeps its close-on-exec flag.
        if (status[1] == STATUS_FD ? fcntl(STATUS_FD, F_SETFD, 0) != 0 : dup2(status[1], STATUS_FD) < 0)
            _exit(127);
        execv(ui, argv.data());
        _exit(127);
    }
    int saved = errno;
    // The parent must not keep the write ends, or its reads would never see the end.
    close_all({out[1], err[1], status[1]});
    if (run.pid < 0) {
        close_all({out[0], err[0], status[0]});
        errno = saved;
        return -1;
    }
    run.out_fd = out[0];
    run.err_fd = err[0];
    run.status_fd = status[0];
    for (int fd : {run.out_fd, run.err_fd, run.status_fd})
        fcntl(fd, F_SETFL, O_NONBLOCK);
    return 0;
}

bool menu_read(MenuRun& run)
{
    if (run.pid < 0)
        return true;
    // Kept in variables so that all three pipes are drained on each call, even when the first is
    // still open.
    bool status_open = drain(run.status_fd, run.status_part, run, Stream::status);
    bool out_open = drain(run.out_fd, run.out_part, run, Stream::out);
    bool err_open = drain(run.err_fd, run.err_part, run, Stream::log);
    if (out_open || err_open || status_open)
        return false;
    int status = 0;
    pid_t done = waitpid(run.pid, &status, WNOHANG);
    // The pipes can close shortly before the process can be reaped; a later call tries again.
    if (done == 0)
        return false;
    run.status = done == run.pid ? decode_status(status) : -1;
    run.pid = -1;
    return true;
}

void menu_stop(MenuRun& run)
{
    if (run.pid < 0)
        return;
    kill(run.pid, SIGTERM);
    int status = 0;
    // Up to 100 tries, 10 ms apart, make the second's grace.
    for (int waited_ms = 0; waited_ms < 1000; waited_ms += 10) {
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            run.status = decode_status(status);
            run.pid = -1;
            break;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (run.pid >= 0) {
        kill(run.pid, SIGKILL);
        if (waitpid(run.pid, &status, 0) == run.pid)
            run.status = decode_status(status);
        run.pid = -1;
    }
    // Output not yet read is discarded here.
    for (int* fd : {&run.out_fd, &run.err_fd, &run.status_fd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::string menu_shown_id(const MenuRun& run)
{
    // The selection may name an entry that has not been listed.
    if (run.selection < 0 || run.selection >= static_cast<int>(run.ids.size()))
        return "";
    return run.ids[static_cast<size_t>(run.selection)];
}
