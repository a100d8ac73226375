/* rig-key: a power key made with uinput, pressed on command.
 *
 *   rig-key [-s SOCKET] create [NAME]    create the key device (default name "rk805 pwrkey"); a
 *                                        background process keeps it until destroy
 *   rig-key [-s SOCKET] press | release | tap | destroy
 *
 * The background process takes its commands on a Unix socket (default /tmp/rig-key.sock), so
 * each press is one short command in a script and happens when that command returns. */
#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "rig_tool.h"

/* One program plays both ends of a socket conversation. Creating builds the uinput device and a
   listening Unix socket, then forks: the parent reports and returns, while the child keeps both
   descriptors and answers commands one connection at a time. The other subcommands run as
   short-lived clients that send one word, read until the connection closes, and take a reply
   starting with "ok " as success. The device lives only while a descriptor to it stays open, so
   its lifetime is that of the child. */
static const char USAGE[] = "[-s SOCKET] create [NAME] | press | release | tap | destroy";

/* Filled before the fork, so parent and child each have a copy: one prints it, the other quotes it
   in replies. Empty means that no event entry has been seen yet. */
static char event_node[300];

static int emit(int fd, unsigned short type, unsigned short code, int value)
{
    struct input_event e;
    memset(&e, 0, sizeof e);
    e.type = type;
    e.code = code;
    e.value = value;
    return write(fd, &e, sizeof e) == (ssize_t)sizeof e ? 0 : -1;
}

/* Key down, key up or both, each followed by its report. */
static int send_key(int fd, int down, int up)
{
    /* The report after each key event closes its packet, so a tap reaches readers as two packets,
       value 1 and then value 0, rather than one holding both changes. */
    if (down && (emit(fd, EV_KEY, KEY_POWER, 1) < 0 || emit(fd, EV_SYN, SYN_REPORT, 0) < 0))
        return -1;
    if (up && (emit(fd, EV_KEY, KEY_POWER, 0) < 0 || emit(fd, EV_SYN, SYN_REPORT, 0) < 0))
        return -1;
    return 0;
}

/* The event node of a uinput device, once the kernel has made it. */
static void find_event_node(int fd)
{
    /* The kernel knows this name only after UI_DEV_CREATE. For example, "input7" leads to
       /sys/devices/virtual/input/input7, where an entry "event5" gives /dev/input/event5. */
    char sysname[64] = "";
    if (xioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname) < 0)
        fail("UI_GET_SYSNAME: %s", strerror(errno));
    char folder[200];
    snprintf(folder, sizeof folder, "/sys/devices/virtual/input/%s", sysname);
    double deadline = now_seconds() + 10;
    while (now_seconds() < deadline) {
        DIR* d = opendir(folder);
        struct dirent* e;
        /* A folder that cannot be opened yet leaves d null; the scan is skipped and the next round
           tries again. */
        while (d && (e = readdir(d)))
            if (strncmp(e->d_name, "event", 5) == 0) {
                snprintf(event_node, sizeof event_node, "/dev/input/%s", e->d_name);
                break;
            }
        if (d)
            closedir(d);
        struct stat st;
        /* The sysfs entry can appear before the node in /dev, so knowing the name is not enough:
           the wait ends once the path exists as a character device. */
        if (event_node[0] && stat(event_node, &st) == 0 && S_ISCHR(st.st_mode))
            return;
        usleep(10000);
    }
    fail("no event node for %s within 10 s%s%s", folder, event_node[0] ? ": " : "", event_node);
}

static int create_device(const char* name)
{
    int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open /dev/uinput: %s", strerror(errno));
    /* Event types and keys must be enabled before UI_DEV_CREATE, since the kernel drops events the
       device did not declare. These ioctls take the number itself as their argument, hence the
       casts. */
    if (xioctl(fd, UI_SET_EVBIT, (void*)(long)EV_KEY) < 0 || xioctl(fd, UI_SET_KEYBIT, (void*)(long)KEY_POWER) < 0)
        fail("uinput key bits: %s", strerror(errno));
    struct uinput_setup setup;
    memset(&setup, 0, sizeof setup);
    setup.id.bustype = BUS_HOST;
    if (strlen(name) >= sizeof setup.name)
        fail("device name too long: '%s'", name);
    snprintf(setup.name, sizeof setup.name, "%s", name);
    if (xioctl(fd, UI_DEV_SETUP, &setup) < 0)
        fail("UI_DEV_SETUP: %s", strerror(errno));
    if (xioctl(fd, UI_DEV_CREATE, NULL) < 0)
        fail("UI_DEV_CREATE: %s", strerror(errno));
    find_event_node(fd);
    /* The caller must keep this descriptor open: closing its last copy removes the device. */
    return fd;
}

static struct sockaddr_un socket_address(const char* path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    /* An over-long path is refused, because a truncated one would name a different socket. */
    if (strlen(path) >= sizeof addr.sun_path)
        fail("socket path too long: %s", path);
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    return addr;
}

/* The background process: one command per connection, one reply line back. */
__attribute__((noreturn)) static void serve(int device, int listener, const char* socket_path)
{
    for (;;) {
        int c = accept(listener, NULL, NULL);
        if (c < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        char command[32] = "";
        /* A single read, not a loop to end of file: the client keeps its end open while it waits
           for the reply. An empty or failed read becomes "", which is answered as an unknown
           command. */
        ssize_t n = read(c, command, sizeof command - 1);
        command[n > 0 ? n : 0] = 0;
        command[strcspn(command, "\n")] = 0;
        char reply[400];
        int stop = 0;
        int down = strcmp(command, "press") == 0 || strcmp(command, "tap") == 0;
        int up = strcmp(command, "release") == 0 || strcmp(command, "tap") == 0;
        if (down || up) {
            if (send_key(device, down, up) < 0)
                snprintf(reply, sizeof reply, "error uinput write: %s", strerror(errno));
            else
                snprintf(reply, sizeof reply, "ok %s KEY_POWER on %s",
                         down && up ? "pressed and released"
                         : down     ? "pressed"
                                    : "released",
                         event_node);
        } else if (strcmp(command, "destroy") == 0) {
            /* Removed before the reply goes out, so the device is already gone when the client
               reports success. */
            xioctl(device, UI_DEV_DESTROY, NULL);
            snprintf(reply, sizeof reply, "ok destroyed %s", event_node);
            stop = 1;
        } else {
            snprintf(reply, sizeof reply, "error unknown command '%s'", command);
        }
        size_t len = strlen(reply);
        /* snprintf leaves at most 399 characters, so the newline lands at index 399 at worst, over
           the terminator; the write below goes by len and needs none. */
        reply[len++] = '\n';
        ssize_t ignored = write(c, reply, len);
        (void)ignored;
        /* This close is what ends the client's read loop. */
        close(c);
        if (stop) {
            unlink(socket_path);
            _exit(0);
        }
    }
}

static int start(const char* socket_path, const char* name)
{
    int device = create_device(name);
    /* Device and listener are both ready before the fork, so a press issued right after create
       returns waits in the listen queue even if the child has not reached accept. */
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        fail("socket: %s", strerror(errno));
    struct sockaddr_un addr = socket_address(socket_path);
    /* bind fails on a path that already exists, such as one left by a process that was killed. */
    unlink(socket_path);
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) < 0 || listen(listener, 4) < 0)
        fail("cannot listen on %s: %s", socket_path, strerror(errno));
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        fail("fork: %s", strerror(errno));
    if (pid == 0) {
        /* Off the caller's output, so a script reading it does not wait for us; still in its
         * process group, so a time limit on the caller ends us too. */
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        /* A client that left before its reply then causes a failed write, which serve ignores,
           instead of ending the process and the device with it. */
        signal(SIGPIPE, SIG_IGN);
        serve(device, listener, socket_path);
    }
    printf("%s: created '%s' as %s (pid %d, commands on %s)\n", tool_name, name, event_node, (int)pid, socket_path);
    return 0;
}

static void on_alarm(int sig)
{
    (void)sig;
    /* A signal handler may call only async-signal-safe functions, so it uses write and _exit
       instead of stdio. */
    static const char text[] = "rig-key: no answer from the key process within 10 s\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
    _exit(1);
}

static int command(const char* socket_path, const char* what)
{
    /* Installed before the alarm is set, since the default action of SIGALRM kills without a
       message. The one alarm covers connect, write and every read. */
    signal(SIGALRM, on_alarm);
    alarm(10);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        fail("socket: %s", strerror(errno));
    struct sockaddr_un addr = socket_address(socket_path);
    if (connect(s, (struct sockaddr*)&addr, sizeof addr) < 0)
        fail("no key process on %s (%s): run rig-key create first", socket_path, strerror(errno));
    size_t len = strlen(what);
    if (write(s, what, len) != (ssize_t)len)
        fail("%s: write: %s", socket_path, strerror(errno));
    char reply[400];
    size_t got = 0;
    ssize_t n;
    /* Collects the reply across partial reads until the server closes, keeping one byte free for
       the terminator. */
    while (got < sizeof reply - 1 && (n = read(s, reply + got, sizeof reply - 1 - got)) > 0)
        got += (size_t)n;
    reply[got] = 0;
    reply[strcspn(reply, "\n")] = 0;
    if (strncmp(reply, "ok ", 3) != 0)
        fail("%s: %s", what, got ? reply : "the key process closed without an answer");
    printf("%s: %s\n", tool_name, reply + 3);
    return 0;
}

int main(int argc, char** argv)
{
    tool_name = "rig-key";
    const char* socket_path = "/tmp/rig-key.sock";
    int i = 1;
    if (argc > 2 && strcmp(argv[1], "-s") == 0) {
        socket_path = argv[2];
        i = 3;
    }
    if (i >= argc)
        usage_error(USAGE);
    const char* what = argv[i];
    /* NAME must be a single argument; create with more words falls through to the usage error. */
    if (strcmp(what, "create") == 0 && argc - i <= 2)
        return start(socket_path, argc - i == 2 ? argv[i + 1] : "rk805 pwrkey");
    if (argc - i == 1 && (strcmp(what, "press") == 0 || strcmp(what, "release") == 0 || strcmp(what, "tap") == 0 ||
                          strcmp(what, "destroy") == 0))
        return command(socket_path, what);
    usage_error(USAGE);
}
