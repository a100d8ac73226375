/* rig-limit: a command with a time limit that holds for everything it started.
 *
 *   rig-limit SECONDS COMMAND [ARG...]
 *
 * Runs COMMAND in a process group of its own. At the limit the whole group gets SIGTERM, and
 * SIGKILL 5 s later; when COMMAND ends, whatever it left running in the group is killed too, so
 * nothing of one scenario lives on into the next, and nothing keeps a pipe open past the end.
 * Exit status: COMMAND's, 128 + the signal that ended it, or 124 when the limit stopped it. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rig_tool.h"

static const char USAGE[] = "SECONDS COMMAND [ARG...]";

static void on_alarm(int sig)
{
    (void)sig;
}

/* Waits for the child until the deadline; 1 when it ended (status set), 0 when time is up. */
static int wait_until(pid_t child, double deadline, int* status)
{
    for (;;) {
        double left = deadline - now_seconds();
        if (left <= 0)
            return 0;
        alarm((unsigned)left + 1);
        pid_t r = waitpid(child, status, 0);
        alarm(0);
        if (r == child)
            return 1;
        if (r < 0 && errno != EINTR)
            fail("waitpid: %s", strerror(errno));
    }
}

int main(int argc, char** argv)
{
    tool_name = "rig-limit";
    if (argc < 3)
        usage_error(USAGE);
    double seconds = parse_seconds(argv[1], "seconds");
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, NULL);

    pid_t child = fork();
    if (child < 0)
        fail("fork: %s", strerror(errno));
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[2], argv + 2);
        fprintf(stderr, "rig-limit: cannot run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    setpgid(child, child); /* also here, so the group exists whichever runs first */

    int status = 0;
    if (wait_until(child, now_seconds() + seconds, &status)) {
        kill(-child, SIGKILL);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return WEXITSTATUS(status);
    }
    fprintf(stderr, "rig-limit: %s stopped at its time limit of %g s\n", argv[2], seconds);
    kill(-child, SIGTERM);
    if (!wait_until(child, now_seconds() + 5, &status)) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    kill(-child, SIGKILL);
    return 124;
}
