#include "menu_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char LOG_PREFIX[] = "gridlaunch-ui: ";

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool is_directory(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void take_log_line(MenuRun& run, const std::string& line)
{
    std::string shown = line + "\n";
    ssize_t ignored = write(2, shown.data(), shown.size());
    (void)ignored;
    if (!starts_with(line, LOG_PREFIX))
        return;
    const std::string text = line.substr(strlen(LOG_PREFIX));
    if (starts_with(text, "entry ")) {
        size_t index = run.ids.size();
        if (std::to_string(index + 1) + ":" != text.substr(6, text.find(' ', 6) - 6))
            return;
        // "entry N: TITLE [ID] script: SCRIPT, image: IMAGE". A title may itself hold
        // "] script: ", so each candidate is checked: the stock entry's id is "stock", an OS
        // folder's id its folder's name.
        std::string id;
        const std::string end = "] script: ";
        for (size_t at = text.find(end); at != std::string::npos && id.empty(); at = text.find(end, at + 1)) {
            size_t open = text.rfind(" [", at);
            if (open == std::string::npos)
                continue;
            std::string candidate = text.substr(open + 2, at - open - 2);
            bool ok = index == 0 ? candidate == "stock"
                                 : !candidate.empty() && is_directory(run.storage + "/mods/" + candidate);
            if (ok)
                id = candidate;
        }
        run.ids.push_back(id);
        // The menu preselects the last entry whose id is the --last value.
        if (!id.empty() && id == run.preselect)
            run.selection = static_cast<int>(index);
        return;
    }
    if (starts_with(text, "splash") || (starts_with(text, "cannot decode ") && text.find("/splash-") != std::string::npos))
        run.splash_over = true;
    else if (text == "power button: asking to switch off")
        run.question = true;
    else if (text == "switch off cancelled" || text == "switch-off question timed out")
        run.question = false;
}

// Reads fd until it would wait; false once it has ended.
bool drain(int& fd, std::string& part, MenuRun& run, bool is_log)
{
    if (fd < 0)
        return false;
    char bytes[4096];
    for (;;) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0) {
            close(fd);
            fd = -1;
            if (is_log && !part.empty())
                take_log_line(run, part);
            part.clear();
            return false;
        }
        part.append(bytes, static_cast<size_t>(n));
        for (size_t nl = part.find('\n'); nl != std::string::npos; nl = part.find('\n')) {
            std::string line = part.substr(0, nl);
            part.erase(0, nl + 1);
            if (is_log) {
                take_log_line(run, line);
            } else if (!run.has_result) {
                run.has_result = true;
                run.result = line;
            }
        }
    }
}

int decode_status(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int menu_start(MenuRun& run, const char* ui, const std::vector<std::string>& args, const std::string& storage,
               const std::string& last, bool splash_shown)
{
    run = MenuRun{};
    run.storage = storage;
    run.preselect = last;
    run.splash_over = !splash_shown;

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(err, O_CLOEXEC) != 0) {
        int saved = errno;
        close(out[0]);
        close(out[1]);
        errno = saved;
        return -1;
    }
    std::vector<std::string> full{ui};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : full)
        argv.push_back(a.data());
    argv.push_back(nullptr);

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
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0)
            _exit(127);
        if (null > 2)
            close(null);
        execv(ui, argv.data());
        _exit(127);
    }
    int saved = errno;
    close(out[1]);
    close(err[1]);
    if (run.pid < 0) {
        close(out[0]);
        close(err[0]);
        errno = saved;
        return -1;
    }
    run.out_fd = out[0];
    run.err_fd = err[0];
    fcntl(run.out_fd, F_SETFL, O_NONBLOCK);
    fcntl(run.err_fd, F_SETFL, O_NONBLOCK);
    return 0;
}

bool menu_read(MenuRun& run)
{
    if (run.pid < 0)
        return true;
    bool out_open = drain(run.out_fd, run.out_part, run, false);
    bool err_open = drain(run.err_fd, run.err_part, run, true);
    if (out_open || err_open)
        return false;
    int status = 0;
    pid_t done = waitpid(run.pid, &status, WNOHANG);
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
    for (int* fd : {&run.out_fd, &run.err_fd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void menu_steps_sent(MenuRun& run, int steps)
{
    const int count = static_cast<int>(run.ids.size());
    if (!run.splash_over || run.question || count == 0)
        return;
    run.selection = ((run.selection + steps) % count + count) % count;
}

void menu_power_sent(MenuRun& run)
{
    if (run.splash_over)
        run.question = true;
}

std::string menu_shown_id(const MenuRun& run)
{
    if (run.selection < 0 || run.selection >= static_cast<int>(run.ids.size()))
        return "";
    return run.ids[static_cast<size_t>(run.selection)];
}
