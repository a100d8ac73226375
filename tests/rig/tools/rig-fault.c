/* rig-fault: runs a command whose chosen ioctl requests fail with a chosen error number.
 *
 *   rig-fault [-n N] REQUEST:ERRNO [REQUEST:ERRNO ...] -- COMMAND [ARG...]
 *
 * REQUEST is an ioctl request number (hex with 0x, or decimal); only its low 32 bits count, as
 * for the kernel. ERRNO is a number or a name (EINVAL, EIO, EPERM, ...). A seccomp filter makes
 * every ioctl() with that request fail with that error, without reaching the driver; other
 * requests and other system calls go through untouched. With -n N the first N - 1 calls of each
 * REQUEST (counted per REQUEST) go through and the failures start with the Nth.
 *
 * COMMAND replaces rig-fault in the same process, so its process id, its standard streams and
 * its signals are those the caller started; a preload library could not reach a static program,
 * a filter in the kernel does. Without -n the filter answers by itself (SECCOMP_RET_ERRNO).
 * With -n it hands matching calls to a supervisor (SECCOMP_RET_USER_NOTIF): a process detached
 * from COMMAND, which counts them, lets the early ones continue and fails the rest; it ends when
 * COMMAND and everything that inherited the filter have ended.
 *
 * Prints one line on standard error saying what it arranged, then execs COMMAND (found on PATH). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rig_tool.h"

static const char USAGE[] = "[-n N] REQUEST:ERRNO [REQUEST:ERRNO ...] -- COMMAND [ARG...]";

#if defined(__x86_64__)
#define RIG_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define RIG_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "rig-fault knows the seccomp architecture of x86_64 and aarch64 only"
#endif

#define MAX_RULES 16

struct rule {
    uint32_t request;
    int error;
    long calls;
};

static struct rule rules[MAX_RULES];
static int rule_count;

static const struct {
    const char* name;
    int number;
} ERRNO_NAMES[] = {
    {"EPERM", EPERM},         {"ENOENT", ENOENT},       {"EINTR", EINTR},           {"EIO", EIO},
    {"ENXIO", ENXIO},         {"E2BIG", E2BIG},         {"EBADF", EBADF},           {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},       {"EACCES", EACCES},       {"EFAULT", EFAULT},         {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},       {"ENODEV", ENODEV},       {"EINVAL", EINVAL},         {"ENOSPC", ENOSPC},
    {"ENOTTY", ENOTTY},       {"EPIPE", EPIPE},         {"ERANGE", ERANGE},         {"ENOSYS", ENOSYS},
    {"ENODATA", ENODATA},     {"ETIME", ETIME},         {"EOPNOTSUPP", EOPNOTSUPP}, {"ETIMEDOUT", ETIMEDOUT},
    {"ESHUTDOWN", ESHUTDOWN}, {"ECANCELED", ECANCELED}, {"EBADFD", EBADFD},         {"ENOBUFS", ENOBUFS},
};

static int parse_errno(const char* text)
{
    for (size_t i = 0; i < sizeof ERRNO_NAMES / sizeof ERRNO_NAMES[0]; i++)
        if (strcmp(text, ERRNO_NAMES[i].name) == 0)
            return ERRNO_NAMES[i].number;
    long v = parse_number(text, "ERRNO");
    /* The filter carries the error number in 12 bits of its answer; 0 would be a success. */
    if (v < 1 || v > 4095)
        fail("ERRNO: %ld is not an error number (1 to 4095)", v);
    return (int)v;
}

static void parse_rule(const char* text)
{
    if (rule_count == MAX_RULES)
        fail("at most %d REQUEST:ERRNO pairs", MAX_RULES);
    const char* colon = strchr(text, ':');
    if (!colon || colon == text || !colon[1])
        fail("'%s' is not REQUEST:ERRNO", text);
    char request[32];
    size_t len = (size_t)(colon - text);
    if (len >= sizeof request)
        fail("REQUEST: too long: '%s'", text);
    memcpy(request, text, len);
    request[len] = '\0';
    char* end;
    errno = 0;
    unsigned long long v = strtoull(request, &end, 0);
    if (errno || *end || request[0] == '-')
        fail("REQUEST: not a number: '%s'", request);
    if (v > UINT32_MAX)
        fail("REQUEST: %s does not fit in 32 bits", request);
    rules[rule_count].request = (uint32_t)v;
    rules[rule_count].error = parse_errno(colon + 1);
    rule_count++;
}

/* The filter: ioctl() of this architecture with a listed request gets action(rule); anything
 * else is allowed. The request is the low word of the second argument (little-endian). */
static int install_filter(int notify)
{
    struct sock_filter code[8 + 2 * MAX_RULES];
    unsigned n = 0;
    code[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
    code[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RIG_AUDIT_ARCH, 1, 0);
    code[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    code[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    code[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 1, 0);
    code[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    code[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1]));
    for (int i = 0; i < rule_count; i++) {
        uint32_t action = notify ? SECCOMP_RET_USER_NOTIF
                                 : SECCOMP_RET_ERRNO | ((uint32_t)rules[i].error & SECCOMP_RET_DATA);
        code[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, rules[i].request, 0, 1);
        code[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, action);
    }
    code[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    struct sock_fprog program = {(unsigned short)n, code};

    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail("PR_SET_NO_NEW_PRIVS: %s", strerror(errno));
    unsigned flags = notify ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
    long r = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
    if (r < 0)
        fail("seccomp: %s", strerror(errno));
    return (int)r;
}

static void send_fd(int socket, int fd)
{
    char byte = 0;
    struct iovec iov = {&byte, 1};
    union {
        struct cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.space;
    msg.msg_controllen = sizeof control.space;
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
    if (sendmsg(socket, &msg, MSG_NOSIGNAL) != 1)
        fail("handing the listener to the supervisor: %s", strerror(errno));
}

static int receive_fd(int socket)
{
    char byte;
    struct iovec iov = {&byte, 1};
    union {
        struct cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control;
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.space;
    msg.msg_controllen = sizeof control.space;
    ssize_t got;
    do
        got = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    struct cmsghdr* c = got == 1 ? CMSG_FIRSTHDR(&msg) : NULL;
    if (!c || c->cmsg_type != SCM_RIGHTS)
        return -1;
    int fd;
    memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return fd;
}

/* Answers the filter's notifications until no process holds the filter any more. */
static void supervise(int listener, long from_call)
{
    for (;;) {
        struct pollfd p = {listener, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        if (!(p.revents & POLLIN))
            _exit(0); /* POLLHUP: every process under the filter has gone */
        struct seccomp_notif request;
        memset(&request, 0, sizeof request);
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) < 0) {
            if (errno == EINTR || errno == ENOENT)
                continue; /* interrupted, or the caller went away meanwhile */
            _exit(1);
        }
        struct seccomp_notif_resp response;
        memset(&response, 0, sizeof response);
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        uint32_t asked = (uint32_t)request.data.args[1];
        for (int i = 0; i < rule_count; i++) {
            if (rules[i].request != asked)
                continue;
            if (++rules[i].calls >= from_call) {
                response.flags = 0;
                response.error = -rules[i].error;
            }
            break;
        }
        /* ENOENT: the call was interrupted and is gone; it will come again as a new one. */
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) < 0 && errno != ENOENT)
            _exit(1);
    }
}

/* The supervisor is a grandchild, so COMMAND gets no child of its own and nobody has to reap it. */
static void start_supervisor(int socket, int other_end, long from_call)
{
    pid_t child = fork();
    if (child < 0)
        fail("fork: %s", strerror(errno));
    if (child == 0) {
        close(other_end);
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0);
        int listener = receive_fd(socket);
        close(socket);
        if (listener < 0)
            _exit(1);
        /* Out of COMMAND's way: no terminal signals, no descriptors of its own on its streams. */
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        supervise(listener, from_call);
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("cannot start the supervisor");
}

int main(int argc, char** argv)
{
    tool_name = "rig-fault";
    long from_call = 1;
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "-n") == 0) {
        from_call = parse_number(argv[i + 1], "-n");
        if (from_call < 1)
            fail("-n wants a call number from 1 on, not %ld", from_call);
        i += 2;
    }
    for (; i < argc && strcmp(argv[i], "--") != 0; i++)
        parse_rule(argv[i]);
    if (i >= argc - 1 || rule_count == 0)
        usage_error(USAGE);
    char** command = argv + i + 1;

    int notify = from_call > 1;
    int sockets[2] = {-1, -1};
    if (notify) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            fail("socketpair: %s", strerror(errno));
        start_supervisor(sockets[1], sockets[0], from_call);
        close(sockets[1]);
    }
    fprintf(stderr, "%s: %d request(s) fail from call %ld on:", tool_name, rule_count, from_call);
    for (int r = 0; r < rule_count; r++)
        fprintf(stderr, " 0x%08x:%d", rules[r].request, rules[r].error);
    fprintf(stderr, "; exec %s\n", command[0]);

    int listener = install_filter(notify);
    if (notify) {
        send_fd(sockets[0], listener);
        close(listener);
        close(sockets[0]);
    }
    execvp(command[0], command);
    fail("cannot run %s: %s", command[0], strerror(errno));
}
