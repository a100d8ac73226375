// One run of the real gridlaunch-ui in menu mode, as a child process. Its log is passed on to
// the preview's standard error line by line; what the preview shows of the menu (the entries,
// the entry shown, the screen, the problems, the result) comes from the menu's status channel
// (--status-fd), never from the log's text.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct MenuProblem {
    std::string path;  // the file or folder it is about
    std::string text;  // the log line's message
};

struct MenuRun {
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    int status_fd = -1;
    std::string out_part;
    std::string err_part;
    std::string status_part;
    std::vector<std::string> ids;  // menu order, from the "entry" lines
    bool listed = false;           // the "entries" line came: ids is complete
    int selection = -1;            // the entry shown, from the "selection" lines
    std::string screen;            // menu, question, starting or off; "" before the first
    std::vector<MenuProblem> problems;
    bool has_result = false;
    std::string result;  // the result line without its line feed
    int status = -1;     // exit status, or 128 + signal, once reaped
    size_t frames = 0;   // whole frames shown during this run
};

// The descriptor number the menu's status channel has in the child.
inline constexpr int STATUS_FD = 3;

// Starts ui with args (the program's name not included), adding "--status-fd 3". -1 with errno
// set when the process cannot be made; a program that cannot be run ends with status 127.
[[nodiscard]] int menu_start(MenuRun& run, const char* ui, const std::vector<std::string>& args);

// Reads what is waiting on the run's standard output, standard error and status channel.
// Returns true once all have ended and the process has been reaped.
bool menu_read(MenuRun& run);

// Ends a run that is still going (SIGTERM, after a second SIGKILL) and reaps it.
void menu_stop(MenuRun& run);

// The id of the entry shown, "" before the menu has shown one.
std::string menu_shown_id(const MenuRun& run);
