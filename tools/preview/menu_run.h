// One run of the real gridlaunch-ui in menu mode, as a child process: its log is passed on to
// the preview's standard error line by line and read for what the preview needs to know (the
// entries' ids, the end of the splash, the switch-off question), and its result line is kept.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct MenuRun {
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string out_part;
    std::string err_part;
    std::string storage;             // the --autorun folder, as given
    std::vector<std::string> ids;    // catalogue order, from the menu's "entry N:" lines
    std::string preselect;           // the --last value the menu was given
    int selection = 0;               // the entry shown, followed step by step
    bool splash_over = false;        // input before it only cuts the splash short
    bool question = false;           // the switch-off question is open
    bool has_result = false;
    std::string result;              // the result line without its line feed
    int status = -1;                 // exit status, or 128 + signal, once reaped
    size_t frames = 0;               // whole frames shown during this run
};

// Starts ui with args (the program's name not included). splash_shown says whether the options
// let the menu play a splash; last is the --last value the args end up giving. -1 with errno set
// when the process cannot be made; a program that cannot be run ends with status 127.
[[nodiscard]] int menu_start(MenuRun& run, const char* ui, const std::vector<std::string>& args,
                             const std::string& storage, const std::string& last, bool splash_shown);

// Reads what is waiting on the run's standard output and error. Returns true once both have
// ended and the process has been reaped.
bool menu_read(MenuRun& run);

// Ends a run that is still going (SIGTERM, after a second SIGKILL) and reaps it.
void menu_stop(MenuRun& run);

// The preview sent steps: the shown entry moves by them when the menu loop takes them.
void menu_steps_sent(MenuRun& run, int steps);
// The preview sent a power-key press: a menu showing an entry opens the question on it.
void menu_power_sent(MenuRun& run);

// The id of the entry shown, "" before the menu has listed its entries.
std::string menu_shown_id(const MenuRun& run);
