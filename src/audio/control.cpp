#include "audio/control.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sound/asound.h>

#include "base/files.h"
#include "base/options.h"

// The records and requests as the kernel defines them for 64-bit Linux, on both architectures.
static_assert(sizeof(snd_ctl_elem_id) == 64);
static_assert(sizeof(snd_ctl_elem_list) == 80);
static_assert(sizeof(snd_ctl_elem_info) == 272);
static_assert(sizeof(snd_ctl_elem_value) == 1224);
static_assert(SNDRV_CTL_IOCTL_ELEM_LIST == 0xC0505510);
static_assert(SNDRV_CTL_IOCTL_ELEM_INFO == 0xC1105511);
static_assert(SNDRV_CTL_IOCTL_ELEM_READ == 0xC4C85512);
static_assert(SNDRV_CTL_IOCTL_ELEM_WRITE == 0xC4C85513);

namespace {

// The element ids of the device, in the kernel's order; nullptr when the list fails or is empty.
// The caller frees the buffer.
snd_ctl_elem_id* list_elements(int fd, unsigned& used)
{
    snd_ctl_elem_list list;
    memset(&list, 0, sizeof list);
    if (ioctl(fd, SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0 || list.count == 0)
        return nullptr;
    unsigned count = list.count;
    auto* ids = static_cast<snd_ctl_elem_id*>(calloc(count, sizeof(snd_ctl_elem_id)));
    if (!ids)
        return nullptr;
    list.space = count;
    list.pids = ids;
    if (ioctl(fd, SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0) {
        free(ids);
        return nullptr;
    }
    used = list.used < count ? list.used : count;
    return ids;
}

int read_element(int fd, int numid, snd_ctl_elem_value& value)
{
    memset(&value, 0, sizeof value);
    value.id.numid = static_cast<unsigned>(numid);
    return ioctl(fd, SNDRV_CTL_IOCTL_ELEM_READ, &value);
}

}  // namespace

int find_i2s_card()
{
    return find_listed_card("I2S", nullptr);
}

int open_card_control(int card)
{
    char path[512];
    if (format_path(path, sizeof path, "%s/controlC%d", options.snd, card) < 0)
        return -1;
    return open(path, O_RDWR | O_CLOEXEC);
}

int ctl_find_by_name(int fd, const char* name, int& value)
{
    unsigned used = 0;
    snd_ctl_elem_id* ids = list_elements(fd, used);
    if (!ids)
        return -1;
    int numid = -1;
    for (unsigned i = 0; i < used; i++) {
        if (strncmp(reinterpret_cast<const char*>(ids[i].name), name, sizeof ids[i].name) != 0)
            continue;
        snd_ctl_elem_value v;
        memset(&v, 0, sizeof v);
        v.id = ids[i];
        if (ioctl(fd, SNDRV_CTL_IOCTL_ELEM_READ, &v) == 0) {
            value = static_cast<int>(v.value.integer.value[0]);
            numid = static_cast<int>(ids[i].numid);
        }
        break;
    }
    free(ids);
    return numid;
}

int open_codec_volume(int& numid, ValuePair& values)
{
    int card = find_i2s_card();
    if (card < 0)
        return -1;
    int fd = open_card_control(card);
    if (fd < 0)
        return -1;
    int found = -1;
    unsigned used = 0;
    if (snd_ctl_elem_id* ids = list_elements(fd, used)) {
        for (unsigned i = 0; i < used && found < 0; i++)
            if (strncmp(reinterpret_cast<const char*>(ids[i].name), "Playback Volume", sizeof ids[i].name) == 0)
                found = static_cast<int>(ids[i].numid);
        free(ids);
    }
    snd_ctl_elem_info info;
    memset(&info, 0, sizeof info);
    info.id.numid = static_cast<unsigned>(found);
    snd_ctl_elem_value value;
    if (found < 0 || ioctl(fd, SNDRV_CTL_IOCTL_ELEM_INFO, &info) < 0 || read_element(fd, found, value) < 0) {
        close(fd);
        return -1;
    }
    values = ValuePair{};
    values.count = info.count < 2 ? static_cast<int>(info.count) : 2;
    if (values.count >= 1)
        values.left = value.value.integer.value[0];
    if (values.count >= 2)
        values.right = value.value.integer.value[1];
    numid = found;
    return fd;
}

int ctl_write_values(int fd, int numid, const ValuePair& values, int count)
{
    snd_ctl_elem_value value;
    if (read_element(fd, numid, value) < 0)
        return -1;
    if (count >= 1)
        value.value.integer.value[0] = values.left;
    if (count >= 2)
        value.value.integer.value[1] = values.right;
    return ioctl(fd, SNDRV_CTL_IOCTL_ELEM_WRITE, &value) < 0 ? -1 : 0;
}

int ctl_write_switch(int fd, int numid, int value)
{
    snd_ctl_elem_value v;
    if (read_element(fd, numid, v) < 0)
        return -1;
    v.value.integer.value[0] = value;
    return ioctl(fd, SNDRV_CTL_IOCTL_ELEM_WRITE, &v) < 0 ? -1 : 0;
}

ValuePair ramp_step(const ValuePair& from, const ValuePair& to, int count, int step)
{
    // Signed 64-bit division truncates toward zero, so a ramp down never overshoots below the
    // target and a ramp up never passes it.
    ValuePair v = from;
    v.count = count;
    if (count >= 1)
        v.left = from.left + (to.left - from.left) * step / RAMP_STEPS;
    if (count >= 2)
        v.right = from.right + (to.right - from.right) * step / RAMP_STEPS;
    return v;
}

int ctl_ramp(int fd, int numid, const ValuePair& from, const ValuePair& to, int count, int milliseconds)
{
    const useconds_t pause = static_cast<useconds_t>(milliseconds > 0 ? milliseconds * 1000 / RAMP_STEPS : 0);
    int last = -1;
    for (int i = 1; i <= RAMP_STEPS; i++) {
        last = ctl_write_values(fd, numid, ramp_step(from, to, count, i), count);
        int saved = errno;
        usleep(pause);
        errno = saved;
    }
    return last;
}
