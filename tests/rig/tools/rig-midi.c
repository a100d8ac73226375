/* rig-midi: the sequencer connections between virtual MIDI ports and the bytes that pass them.
 *
 *   rig-midi ports                              every sequencer port, one line each
 *   rig-midi connect FROM TO                    subscribe TO to what FROM sends
 *   rig-midi send NODE HEX...                   write bytes to a raw MIDI node ("b0 64 01")
 *   rig-midi recv [-s] [-r FILE] NODE SECONDS [COUNT]
 *       receive until COUNT bytes came or SECONDS passed and print them in hex; with COUNT,
 *       fewer bytes is a failure. -r FILE is created once the node listens. -s prints every
 *       channel message with its status byte: the sequencer between two virtual ports sends
 *       a repeated status byte only once (running status), and -s puts it back.
 *
 * FROM and TO are client:port, or a virtual MIDI node (midiC1D0 or /dev/snd/midiC1D0), whose
 * sequencer client the kernel names "VirMIDI C-D". A virtual MIDI input drops what arrives
 * before its first read, so recv reads once before it reports that it listens. */
#include <ctype.h>
#include <fcntl.h>
#include <poll.h>
#include <sound/asequencer.h>
#include <sound/asound.h>
#include <unistd.h>

#include "rig_tool.h"

static const char USAGE[] = "ports | connect FROM TO | send NODE HEX... | recv [-s] [-r FILE] NODE SECONDS [COUNT]";

static int open_sequencer(void)
{
    int fd = open("/dev/snd/seq", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open /dev/snd/seq: %s", strerror(errno));
    return fd;
}

/* card and device of "midiCxDy", with or without its folder; 0 when the text is not one. */
static int parse_node(const char* text, int* card, int* device)
{
    const char* base = strrchr(text, '/');
    base = base ? base + 1 : text;
    char tail;
    return sscanf(base, "midiC%dD%d%c", card, device, &tail) == 2;
}

static struct snd_seq_addr resolve_address(int seq, const char* text)
{
    struct snd_seq_addr addr;
    int client, port, card, device;
    char tail;
    if (sscanf(text, "%d:%d%c", &client, &port, &tail) == 2) {
        addr.client = (unsigned char)client;
        addr.port = (unsigned char)port;
        return addr;
    }
    if (!parse_node(text, &card, &device))
        fail("'%s' is neither client:port nor a midiCxDy node", text);
    char suffix[32];
    snprintf(suffix, sizeof suffix, " %d-%d", card, device);
    struct snd_seq_client_info ci;
    memset(&ci, 0, sizeof ci);
    ci.client = -1;
    while (xioctl(seq, SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT, &ci) == 0) {
        size_t n = strlen(ci.name), s = strlen(suffix);
        if (ci.card != card || n < s || strcmp(ci.name + n - s, suffix) != 0)
            continue;
        struct snd_seq_port_info pi;
        memset(&pi, 0, sizeof pi);
        pi.addr.client = (unsigned char)ci.client;
        pi.addr.port = (unsigned char)-1;
        if (xioctl(seq, SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT, &pi) < 0)
            fail("sequencer client %d '%s' has no port", ci.client, ci.name);
        return pi.addr;
    }
    fail("no sequencer client for %s (is it a virtual MIDI node?)", text);
}

static int list_ports(void)
{
    int seq = open_sequencer();
    struct snd_seq_client_info ci;
    memset(&ci, 0, sizeof ci);
    ci.client = -1;
    int ports = 0;
    while (xioctl(seq, SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT, &ci) == 0) {
        struct snd_seq_port_info pi;
        memset(&pi, 0, sizeof pi);
        pi.addr.client = (unsigned char)ci.client;
        pi.addr.port = (unsigned char)-1;
        while (xioctl(seq, SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT, &pi) == 0) {
            printf("%d:%d client='%s' port='%s' card=%d caps=0x%x\n", pi.addr.client, pi.addr.port, ci.name, pi.name,
                   ci.card, pi.capability);
            ports++;
        }
    }
    if (!ports)
        printf("%s: no sequencer ports\n", tool_name);
    return 0;
}

static int connect_ports(const char* from, const char* to)
{
    int seq = open_sequencer();
    struct snd_seq_port_subscribe sub;
    memset(&sub, 0, sizeof sub);
    sub.sender = resolve_address(seq, from);
    sub.dest = resolve_address(seq, to);
    if (xioctl(seq, SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT, &sub) < 0)
        fail("cannot connect %d:%d (%s) to %d:%d (%s): %s", sub.sender.client, sub.sender.port, from, sub.dest.client,
             sub.dest.port, to, strerror(errno));
    printf("%s: connected %d:%d (%s) -> %d:%d (%s)\n", tool_name, sub.sender.client, sub.sender.port, from,
           sub.dest.client, sub.dest.port, to);
    return 0;
}

static void node_path(const char* text, char* path, size_t size)
{
    int card, device;
    if (text[0] != '/' && parse_node(text, &card, &device))
        snprintf(path, size, "/dev/snd/%s", text);
    else
        snprintf(path, size, "%s", text);
}

/* Hex text of the arguments, in pairs of digits; blanks and commas between them are allowed. */
static size_t parse_hex(int count, char** args, unsigned char* bytes, size_t size)
{
    size_t n = 0;
    for (int i = 0; i < count; i++) {
        const char* p = args[i];
        while (*p) {
            if (*p == ' ' || *p == ',' || *p == '\t') {
                p++;
                continue;
            }
            if (!isxdigit((unsigned char)p[0]) || !isxdigit((unsigned char)p[1]))
                fail("'%s' is not hex bytes (pairs of digits)", args[i]);
            if (n == size)
                fail("more than %zu bytes to send", size);
            char pair[3] = {p[0], p[1], 0};
            bytes[n++] = (unsigned char)strtoul(pair, NULL, 16);
            p += 2;
        }
    }
    if (!n)
        fail("no bytes to send");
    return n;
}

static void print_hex(const unsigned char* bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        printf("%s%02x", i ? " " : "", bytes[i]);
}

static int send_bytes(const char* node, int count, char** args)
{
    static unsigned char bytes[65536];
    size_t n = parse_hex(count, args, bytes, sizeof bytes);
    char path[512];
    node_path(node, path, sizeof path);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open %s: %s", path, strerror(errno));
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, bytes + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            fail("%s: write after %zu of %zu bytes: %s", path, done, n, w < 0 ? strerror(errno) : "nothing written");
        done += (size_t)w;
    }
    /* Closing drains the output, so the bytes are on their way when send returns. */
    if (close(fd) < 0)
        fail("%s: close: %s", path, strerror(errno));
    printf("%s: sent %zu bytes to %s: ", tool_name, n, path);
    print_hex(bytes, n);
    printf("\n");
    return 0;
}

/* Running status undone: a data byte that starts another message under the current channel
 * status gets that status byte in front of it. */
struct status_expander {
    int running, needed, have, in_sysex;
};

static size_t expand_status(struct status_expander* e, unsigned char b, unsigned char* out)
{
    size_t n = 0;
    if (b >= 0xf8) {
        /* real-time bytes stand anywhere and change nothing */
    } else if (b == 0xf0) {
        e->in_sysex = 1;
        e->running = 0;
    } else if (b == 0xf7) {
        e->in_sysex = 0;
    } else if (b >= 0xf1) {
        e->in_sysex = 0;
        e->running = 0;
    } else if (b >= 0x80) {
        e->in_sysex = 0;
        e->running = b;
        e->needed = b >= 0xc0 && b <= 0xdf ? 1 : 2;
        e->have = 0;
    } else if (!e->in_sysex && e->running) {
        if (e->have == e->needed) {
            out[n++] = (unsigned char)e->running;
            e->have = 0;
        }
        e->have++;
    }
    out[n++] = b;
    return n;
}

static int receive_bytes(int argc, char** argv)
{
    const char* ready = NULL;
    int full_status = 0;
    for (;;) {
        if (argc >= 1 && strcmp(argv[0], "-s") == 0) {
            full_status = 1;
            argc--;
            argv++;
        } else if (argc >= 2 && strcmp(argv[0], "-r") == 0) {
            ready = argv[1];
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    if (argc != 2 && argc != 3)
        usage_error(USAGE);
    char path[512];
    node_path(argv[0], path, sizeof path);
    double seconds = parse_seconds(argv[1], "seconds");
    long want = argc == 3 ? parse_number(argv[2], "count") : 32768;
    if (want < 1 || want > 32768)
        fail("count must be 1 to 32768, not %ld", want);
    /* Expanding at most doubles the bytes. */
    static unsigned char raw[32768], bytes[65536 + 2];
    struct status_expander expander = {0, 0, 0, 0};
    size_t got = 0;

    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open %s: %s", path, strerror(errno));
    int primed = 0;
    double start = now_seconds(), deadline = start + seconds;
    while (got < (size_t)want) {
        if (primed) {
            double left = deadline - now_seconds();
            if (left <= 0)
                break;
            struct pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, (int)(left * 1000) + 1);
            if (r < 0 && errno != EINTR)
                fail("%s: poll: %s", path, strerror(errno));
            if (r <= 0)
                continue;
        }
        ssize_t k = read(fd, raw, (size_t)want - got);
        if (k < 0 && errno != EAGAIN && errno != EINTR)
            fail("%s: read: %s", path, strerror(errno));
        for (ssize_t j = 0; j < k; j++) {
            if (full_status)
                got += expand_status(&expander, raw[j], bytes + got);
            else
                bytes[got++] = raw[j];
        }
        if (!primed && ready) {
            int r = open(ready, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (r < 0)
                fail("cannot create %s: %s", ready, strerror(errno));
            close(r);
        }
        primed = 1;
    }
    printf("%s: received %zu bytes from %s in %.2f s: ", tool_name, got, path, now_seconds() - start);
    print_hex(bytes, got);
    printf("\n");
    if (argc == 3 && got < (size_t)want)
        fail("%s: %zu of %ld bytes arrived within %g s", path, got, want, seconds);
    return 0;
}

int main(int argc, char** argv)
{
    tool_name = "rig-midi";
    if (argc < 2)
        usage_error(USAGE);
    const char* command = argv[1];
    if (strcmp(command, "ports") == 0 && argc == 2)
        return list_ports();
    if (strcmp(command, "connect") == 0 && argc == 4)
        return connect_ports(argv[2], argv[3]);
    if (strcmp(command, "send") == 0 && argc >= 4)
        return send_bytes(argv[2], argc - 3, argv + 3);
    if (strcmp(command, "recv") == 0)
        return receive_bytes(argc - 2, argv + 2);
    usage_error(USAGE);
}
