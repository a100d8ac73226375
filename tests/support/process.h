// Runs the real gridlaunch-ui binary as a boot script would, and collects what it said.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    bool timed_out = false;
    std::string out;     // standard output
    std::string err;     // standard error
    double seconds = 0;  // wall time until it ended
};

// A started process whose output is collected while it runs.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until standard output holds a full line, or the time is up; returns it ("" if none).
    std::string wait_for_line(double timeout_seconds);
    // Waits until standard error contains text, or the time is up.
    bool wait_for_log(const std::string& text, double timeout_seconds);
    // Waits for the end (killing it after timeout_seconds) and returns everything.
    ProcessResult finish(double timeout_seconds);
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void pump(int timeout_ms);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    double started_ = 0;
    std::string out_;
    std::string err_;
    bool finished_ = false;
    ProcessResult result_;
};

// The bound on a wait for what the program does at once: start-up, an answer to input, the end
// after a decision. Far beyond what it needs even under a sanitizer, and still a failure within
// seconds; waits for a countdown add its length.
inline constexpr double PROMPT_SECONDS = 5;

// The program's path, as built.
const char* gridlaunch_binary();

// Runs the program with args to its end, killing it after timeout_seconds.
ProcessResult run_gridlaunch(const std::vector<std::string>& args, double timeout_seconds = 2 * PROMPT_SECONDS);

// Lines of text that contain needle.
int count_lines_with(const std::string& text, const std::string& needle);

// Whether every one of texts stands in log, each after the one before it.
bool logged_in_order(const std::string& log, const std::vector<std::string>& texts);

// Options that keep the program off this machine's devices: --fb names the regular file
// root/fb (created empty), every other device, sysfs and proc path a missing one under root,
// and the splash is off.
std::vector<std::string> offline_device_options(const std::string& root);
// The program's command line with offline_device_options(root) and then extra.
std::vector<std::string> offline_command(const std::string& root, const std::vector<std::string>& extra);
