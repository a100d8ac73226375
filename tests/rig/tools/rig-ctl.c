/* rig-ctl: the control elements of an ALSA card, through the control device's ioctls.
 *
 *   rig-ctl list CARD
 *   rig-ctl add CARD IFACE NAME TYPE COUNT [MIN MAX]    IFACE mixer|card|pcm, TYPE int|bool
 *   rig-ctl read CARD NAME
 *   rig-ctl write CARD NAME VALUE...
 *   rig-ctl remove CARD NAME
 *   rig-ctl watch [-r READY] [-n COUNT] CARD SECONDS
 *
 * watch subscribes to the card's event stream and prints one line per value change as the
 * kernel reports it, "rig-ctl: event T numid=N name='...' values=..." with T the seconds since
 * the subscription, for SECONDS or until COUNT changes came; READY is created once subscribed.
 * Nothing is polled: every line is one event, and the values are read when it arrives. It runs
 * real-time on CPU 0, so a writer kept on CPU 0 (taskset 1) has each change read before its next.
 *
 * CARD is a card number or the path of a control device; NAME is an element's exact name
 * (the first one listed wins) or numid=N. Elements added here are user elements: they stay
 * on the card after rig-ctl ends, as the codec's own elements would. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sound/asound.h>
#include <unistd.h>

#include "rig_tool.h"

static const char USAGE[] =
    "list CARD | add CARD IFACE NAME int|bool COUNT [MIN MAX] | read CARD NAME | write CARD NAME VALUE... | "
    "remove CARD NAME | watch [-r READY] [-n COUNT] CARD SECONDS";

static char card_path[256];

static int open_card(const char* card)
{
    if (card[0] == '/')
        snprintf(card_path, sizeof card_path, "%s", card);
    else
        snprintf(card_path, sizeof card_path, "/dev/snd/controlC%ld", parse_number(card, "card"));
    int fd = open(card_path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open %s: %s", card_path, strerror(errno));
    return fd;
}

static const char* iface_name(unsigned iface)
{
    switch (iface) {
    case SNDRV_CTL_ELEM_IFACE_CARD: return "card";
    case SNDRV_CTL_ELEM_IFACE_HWDEP: return "hwdep";
    case SNDRV_CTL_ELEM_IFACE_MIXER: return "mixer";
    case SNDRV_CTL_ELEM_IFACE_PCM: return "pcm";
    case SNDRV_CTL_ELEM_IFACE_RAWMIDI: return "rawmidi";
    case SNDRV_CTL_ELEM_IFACE_TIMER: return "timer";
    case SNDRV_CTL_ELEM_IFACE_SEQUENCER: return "sequencer";
    default: return "?";
    }
}

static const char* type_name(int type)
{
    switch (type) {
    case SNDRV_CTL_ELEM_TYPE_BOOLEAN: return "boolean";
    case SNDRV_CTL_ELEM_TYPE_INTEGER: return "integer";
    case SNDRV_CTL_ELEM_TYPE_ENUMERATED: return "enumerated";
    case SNDRV_CTL_ELEM_TYPE_BYTES: return "bytes";
    case SNDRV_CTL_ELEM_TYPE_IEC958: return "iec958";
    case SNDRV_CTL_ELEM_TYPE_INTEGER64: return "integer64";
    default: return "?";
    }
}

/* All ids of the card; the caller frees the list. */
static struct snd_ctl_elem_id* list_ids(int fd, unsigned* count)
{
    struct snd_ctl_elem_list list;
    memset(&list, 0, sizeof list);
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0)
        fail("%s: ELEM_LIST: %s", card_path, strerror(errno));
    struct snd_ctl_elem_id* ids = calloc(list.count + 1, sizeof *ids);
    if (!ids)
        fail("out of memory");
    list.space = list.count;
    list.pids = ids;
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0)
        fail("%s: ELEM_LIST: %s", card_path, strerror(errno));
    *count = list.used;
    return ids;
}

static struct snd_ctl_elem_id find_element(int fd, const char* name)
{
    struct snd_ctl_elem_id found;
    memset(&found, 0, sizeof found);
    if (strncmp(name, "numid=", 6) == 0) {
        found.numid = (unsigned)parse_number(name + 6, "numid");
        return found;
    }
    unsigned count;
    struct snd_ctl_elem_id* ids = list_ids(fd, &count);
    for (unsigned i = 0; i < count; i++)
        if (strcmp((const char*)ids[i].name, name) == 0) {
            found = ids[i];
            free(ids);
            return found;
        }
    fail("%s: no element named '%s'", card_path, name);
}

static struct snd_ctl_elem_info element_info(int fd, const struct snd_ctl_elem_id* id)
{
    struct snd_ctl_elem_info info;
    memset(&info, 0, sizeof info);
    info.id = *id;
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_INFO, &info) < 0)
        fail("%s: ELEM_INFO numid=%u: %s", card_path, id->numid, strerror(errno));
    return info;
}

/* "values=a,b,..." of an element into text. */
static void format_values(int fd, const struct snd_ctl_elem_info* info, char* text, size_t size)
{
    struct snd_ctl_elem_value value;
    memset(&value, 0, sizeof value);
    value.id = info->id;
    if (!(info->access & SNDRV_CTL_ELEM_ACCESS_READ)) {
        snprintf(text, size, "values=(not readable)");
        return;
    }
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_READ, &value) < 0)
        fail("%s: ELEM_READ numid=%u: %s", card_path, info->id.numid, strerror(errno));
    size_t used = (size_t)snprintf(text, size, "values=");
    for (unsigned i = 0; i < info->count && i < 128 && used < size; i++) {
        long long v;
        switch (info->type) {
        case SNDRV_CTL_ELEM_TYPE_INTEGER64: v = value.value.integer64.value[i]; break;
        case SNDRV_CTL_ELEM_TYPE_ENUMERATED: v = value.value.enumerated.item[i]; break;
        case SNDRV_CTL_ELEM_TYPE_BYTES: v = value.value.bytes.data[i]; break;
        default: v = value.value.integer.value[i]; break;
        }
        used += (size_t)snprintf(text + used, size - used, "%s%lld", i ? "," : "", v);
    }
}

static void describe(int fd, const struct snd_ctl_elem_id* id, const char* prefix)
{
    struct snd_ctl_elem_info info = element_info(fd, id);
    char range[64] = "";
    if (info.type == SNDRV_CTL_ELEM_TYPE_INTEGER)
        snprintf(range, sizeof range, " range=%ld..%ld", info.value.integer.min, info.value.integer.max);
    char values[1024];
    format_values(fd, &info, values, sizeof values);
    printf("%snumid=%u iface=%s name='%s' index=%u type=%s count=%u%s %s\n", prefix, info.id.numid,
           iface_name(info.id.iface), (const char*)info.id.name, info.id.index, type_name(info.type), info.count, range,
           values);
}

static int list_elements(int fd)
{
    unsigned count;
    struct snd_ctl_elem_id* ids = list_ids(fd, &count);
    for (unsigned i = 0; i < count; i++)
        describe(fd, &ids[i], "");
    if (count == 0)
        printf("%s: %s has no control elements\n", tool_name, card_path);
    free(ids);
    return 0;
}

static int add_element(int fd, int argc, char** argv)
{
    if (argc != 4 && argc != 6)
        usage_error(USAGE);
    struct snd_ctl_elem_info info;
    memset(&info, 0, sizeof info);
    if (strcmp(argv[0], "mixer") == 0)
        info.id.iface = SNDRV_CTL_ELEM_IFACE_MIXER;
    else if (strcmp(argv[0], "card") == 0)
        info.id.iface = SNDRV_CTL_ELEM_IFACE_CARD;
    else if (strcmp(argv[0], "pcm") == 0)
        info.id.iface = SNDRV_CTL_ELEM_IFACE_PCM;
    else
        fail("unknown interface '%s' (mixer, card or pcm)", argv[0]);
    if (strlen(argv[1]) >= sizeof info.id.name)
        fail("element name too long: '%s'", argv[1]);
    snprintf((char*)info.id.name, sizeof info.id.name, "%s", argv[1]);
    if (strcmp(argv[2], "int") == 0) {
        info.type = SNDRV_CTL_ELEM_TYPE_INTEGER;
        if (argc != 6)
            fail("an int element needs MIN and MAX");
        info.value.integer.min = parse_number(argv[4], "min");
        info.value.integer.max = parse_number(argv[5], "max");
        info.value.integer.step = 1;
    } else if (strcmp(argv[2], "bool") == 0) {
        info.type = SNDRV_CTL_ELEM_TYPE_BOOLEAN;
        info.value.integer.max = 1;
    } else {
        fail("unknown type '%s' (int or bool)", argv[2]);
    }
    long count = parse_number(argv[3], "count");
    if (count < 1 || count > 128)
        fail("count must be 1 to 128, not %ld", count);
    info.count = (unsigned)count;
    info.access = SNDRV_CTL_ELEM_ACCESS_READWRITE;
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_ADD, &info) < 0)
        fail("%s: cannot add %s '%s': %s", card_path, argv[0], argv[1], strerror(errno));
    /* The kernel gives the new element's id back; by name a same-named older one would be found. */
    struct snd_ctl_elem_id id = info.id.numid ? info.id : find_element(fd, argv[1]);
    describe(fd, &id, "rig-ctl: added ");
    return 0;
}

static int write_element(int fd, const char* name, int count, char** values)
{
    struct snd_ctl_elem_id id = find_element(fd, name);
    struct snd_ctl_elem_info info = element_info(fd, &id);
    if (info.type != SNDRV_CTL_ELEM_TYPE_INTEGER && info.type != SNDRV_CTL_ELEM_TYPE_BOOLEAN &&
        info.type != SNDRV_CTL_ELEM_TYPE_ENUMERATED)
        fail("%s: '%s' is of type %s, which rig-ctl does not write", card_path, name, type_name(info.type));
    if (count < 1 || (unsigned)count > info.count)
        fail("%s: '%s' has %u values, %d given", card_path, name, info.count, count);
    struct snd_ctl_elem_value value;
    memset(&value, 0, sizeof value);
    value.id = info.id;
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_READ, &value) < 0)
        fail("%s: ELEM_READ '%s': %s", card_path, name, strerror(errno));
    for (int i = 0; i < count; i++) {
        long v = parse_number(values[i], "value");
        if (info.type == SNDRV_CTL_ELEM_TYPE_ENUMERATED)
            value.value.enumerated.item[i] = (unsigned)v;
        else
            value.value.integer.value[i] = v;
    }
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_WRITE, &value) < 0)
        fail("%s: ELEM_WRITE '%s': %s", card_path, name, strerror(errno));
    struct snd_ctl_elem_value back;
    memset(&back, 0, sizeof back);
    back.id = info.id;
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_READ, &back) < 0)
        fail("%s: ELEM_READ '%s': %s", card_path, name, strerror(errno));
    for (int i = 0; i < count; i++) {
        long wanted = info.type == SNDRV_CTL_ELEM_TYPE_ENUMERATED ? (long)value.value.enumerated.item[i]
                                                                  : value.value.integer.value[i];
        long got = info.type == SNDRV_CTL_ELEM_TYPE_ENUMERATED ? (long)back.value.enumerated.item[i]
                                                               : back.value.integer.value[i];
        if (wanted != got)
            fail("%s: '%s' value %d reads back %ld after writing %ld", card_path, name, i, got, wanted);
    }
    describe(fd, &info.id, "rig-ctl: wrote ");
    return 0;
}

static int remove_element(int fd, const char* name)
{
    struct snd_ctl_elem_id id = find_element(fd, name);
    if (xioctl(fd, SNDRV_CTL_IOCTL_ELEM_REMOVE, &id) < 0)
        fail("%s: cannot remove '%s': %s", card_path, name, strerror(errno));
    printf("%s: removed numid=%u name='%s'\n", tool_name, id.numid, (const char*)id.name);
    return 0;
}

#define KNOWN_ELEMENTS 256
static struct snd_ctl_elem_info known[KNOWN_ELEMENTS];

static int watch_events(int fd, const char* ready, long count, double seconds)
{
    /* Real-time on CPU 0: a writer on the same CPU is preempted by the wake-up of its own change,
     * so each change is read, with its value, before the next write; the kernel would merge a
     * change into one still queued for the same element. */
    struct sched_param realtime = {.sched_priority = 50};
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    if (sched_setscheduler(0, SCHED_FIFO, &realtime) < 0 || sched_setaffinity(0, sizeof first, &first) < 0)
        fprintf(stderr, "%s: watch without real-time priority on CPU 0: %s\n", tool_name, strerror(errno));
    int on = 1;
    if (xioctl(fd, SNDRV_CTL_IOCTL_SUBSCRIBE_EVENTS, &on) < 0)
        fail("%s: cannot subscribe to events: %s", card_path, strerror(errno));
    double start = now_seconds(), end = start + seconds;
    if (ready) {
        int r = open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (r < 0)
            fail("cannot create %s: %s", ready, strerror(errno));
        close(r);
    }
    long seen = 0;
    while (count <= 0 || seen < count) {
        double left = end - now_seconds();
        if (left <= 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)(left * 1000) + 1) <= 0)
            continue;
        struct snd_ctl_event events[16];
        ssize_t n = read(fd, events, sizeof events);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            fail("%s: reading events: %s", card_path, strerror(errno));
        double at = now_seconds() - start;
        for (size_t i = 0; i < (size_t)n / sizeof events[0]; i++) {
            const struct snd_ctl_event* e = &events[i];
            if (e->type != SNDRV_CTL_EVENT_ELEM || e->data.elem.mask == SNDRV_CTL_EVENT_MASK_REMOVE ||
                !(e->data.elem.mask & SNDRV_CTL_EVENT_MASK_VALUE))
                continue;
            /* The kernel merges a change into one still queued for the same element, so the
             * values are read at once and the element's description only once. */
            unsigned numid = e->data.elem.id.numid;
            struct snd_ctl_elem_info* info = numid < KNOWN_ELEMENTS ? &known[numid] : NULL;
            struct snd_ctl_elem_info fresh;
            if (!info || info->id.numid != numid || (e->data.elem.mask & SNDRV_CTL_EVENT_MASK_INFO)) {
                fresh = element_info(fd, &e->data.elem.id);
                if (info)
                    *info = fresh;
                else
                    info = &fresh;
            }
            char values[1024];
            format_values(fd, info, values, sizeof values);
            printf("%s: event %.4f numid=%u name='%s' %s\n", tool_name, at, info->id.numid, (const char*)info->id.name,
                   values);
            fflush(stdout);
            seen++;
        }
    }
    printf("%s: %ld value changes on %s in %.2f s\n", tool_name, seen, card_path, now_seconds() - start);
    return 0;
}

int main(int argc, char** argv)
{
    tool_name = "rig-ctl";
    if (argc >= 2 && strcmp(argv[1], "watch") == 0) {
        const char* ready = NULL;
        long count = 0;
        int i = 2;
        for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
            if (strcmp(argv[i], "-r") == 0)
                ready = argv[i + 1];
            else if (strcmp(argv[i], "-n") == 0)
                count = parse_number(argv[i + 1], "count");
            else
                usage_error(USAGE);
        }
        if (argc - i != 2)
            usage_error(USAGE);
        int fd = open_card(argv[i]);
        return watch_events(fd, ready, count, parse_seconds(argv[i + 1], "seconds"));
    }
    if (argc < 3)
        usage_error(USAGE);
    const char* command = argv[1];
    int fd = open_card(argv[2]);
    if (strcmp(command, "list") == 0 && argc == 3)
        return list_elements(fd);
    if (strcmp(command, "add") == 0)
        return add_element(fd, argc - 3, argv + 3);
    if (strcmp(command, "read") == 0 && argc == 4) {
        struct snd_ctl_elem_id id = find_element(fd, argv[3]);
        describe(fd, &id, "rig-ctl: ");
        return 0;
    }
    if (strcmp(command, "remove") == 0 && argc == 4)
        return remove_element(fd, argv[3]);
    if (strcmp(command, "write") == 0 && argc >= 5)
        return write_element(fd, argv[3], argc - 4, argv + 4);
    usage_error(USAGE);
}
