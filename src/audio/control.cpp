/*
 * Reads and writes ALSA mixer controls through raw ioctls on a card's control device. An element
 * is looked up by its exact name, which yields the numid that later reads and writes go by. A
 * write first reads the element's whole value record and changes only the wanted channels, so the
 * others keep what the card holds. ctl_ramp repeats such writes with the values ramp_step
 * interpolates, pausing after each.
 */
#include "audio/control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sound/asound.h>

#include "base/card_list.h"
#include "base/device.h"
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
snd_ctl_elem_id* list_elements(const Device& control, unsigned& used)
{
    snd_ctl_elem_list list;
    memset(&list, 0, sizeof list);
    // The list takes two requests: with no space offered the kernel only reports the count, then
    // it fills the buffer of that size.
    if (device_ioctl(control, SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0 || list.count == 0)
        return nullptr;
    unsigned count = list.count;
    auto* ids = static_cast<snd_ctl_elem_id*>(calloc(count, sizeof(snd_ctl_elem_id)));
    if (!ids)
        return nullptr;
    list.space = count;
    list.pids = ids;
    if (device_ioctl(control, SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0) {
        free(ids);
        return nullptr;
    }
    // Elements can come or go between the two requests; the smaller number keeps the caller inside
    // the buffer.
    used = list.used < count ? list.used : count;
    return ids;
}

// The id of the first element named exactly name; false when there is none or the list fails.
bool find_element(const Device& control, const char* name, snd_ctl_elem_id& found)
{
    unsigned used = 0;
    snd_ctl_elem_id* ids = list_elements(control, used);
    if (!ids)
        return false;
    bool matched = false;
    for (unsigned i = 0; i < used && !matched; i++) {
        // The comparison is bounded by the field, so a name that fills it without a terminating
        // zero is not read past its end.
        if (strncmp(reinterpret_cast<const char*>(ids[i].name), name, sizeof ids[i].name) == 0) {
            // Copied out, because the list is freed before the function returns.
            found = ids[i];
            matched = true;
        }
    }
    free(ids);
    return matched;
}

// Only the numid is set; the kernel finds the element by it and fills in the values. The write
// functions send this same record back with their changes.
int read_element(const Device& control, int numid, snd_ctl_elem_value& value)
{
    memset(&value, 0, sizeof value);
    value.id.numid = static_cast<unsigned>(numid);
    return device_ioctl(control, SNDRV_CTL_IOCTL_ELEM_READ, &value);
}

}  // namespace

int find_i2s_card()
{
    return find_listed_card(options.cards, "I2S", nullptr);
}

int format_control_node(char* name, size_t size, int card)
{
    return format_path(name, size, "controlC%d", card);
}

int open_card_control(int card, const DeviceOps& ops, Device& control)
{
    char node[32];
    char path[512];
    // Set before anything can fail, so the caller finds -1 as the descriptor even when the path
    // does not fit its buffer.
    control = Device{-1, &ops};
    if (format_control_node(node, sizeof node, card) < 0 ||
        format_path(path, sizeof path, "%s/%s", options.snd, node) < 0)
        return -1;
    return device_open(control, ops, path, O_RDWR | O_CLOEXEC);
}

// Returns the element's numid, or -1 when it is missing or cannot be read; value is then left
// untouched, so the caller's preset stands. Only the first channel is read, which is enough for a
// switch or a jack.
int ctl_find_by_name(const Device& control, const char* name, int& value)
{
    snd_ctl_elem_id id{};
    if (!find_element(control, name, id))
        return -1;
    snd_ctl_elem_value v;
    memset(&v, 0, sizeof v);
    v.id = id;
    if (device_ioctl(control, SNDRV_CTL_IOCTL_ELEM_READ, &v) < 0)
        return -1;
    value = static_cast<int>(v.value.integer.value[0]);
    return static_cast<int>(id.numid);
}

// numid and values are set only when every step has succeeded. A failure after the open closes the
// control device again, so the caller has nothing to release after -1.
int open_codec_volume(const DeviceOps& ops, Device& control, int& numid, ValuePair& values)
{
    int card = find_i2s_card();
    if (card < 0)
        return -1;
    if (open_card_control(card, ops, control) < 0)
        return -1;
    snd_ctl_elem_id id{};
    snd_ctl_elem_info info;
    memset(&info, 0, sizeof info);
    snd_ctl_elem_value value;
    const bool found = find_element(control, "Playback Volume", id);
    const int found_numid = found ? static_cast<int>(id.numid) : -1;
    // Without a match the id is still all zero, but the condition below then stops at !found and
    // sends no request.
    info.id.numid = id.numid;
    if (!found || device_ioctl(control, SNDRV_CTL_IOCTL_ELEM_INFO, &info) < 0 ||
        read_element(control, found_numid, value) < 0) {
        device_close(control);
        return -1;
    }
    values = ValuePair{};
    // Keeps at most two channels: an element with one gives count 1 and leaves right at its
    // default, one with eight gives 2.
    values.count = info.count < 2 ? static_cast<int>(info.count) : 2;
    if (values.count >= 1)
        values.left = value.value.integer.value[0];
    if (values.count >= 2)
        values.right = value.value.integer.value[1];
    numid = found_numid;
    return 0;
}

int ctl_write_values(const Device& control, int numid, const ValuePair& values, int count)
{
    snd_ctl_elem_value value;
    // If the read fails nothing is written, since the record would then carry zeros for the
    // channels not set here.
    if (read_element(control, numid, value) < 0)
        return -1;
    if (count >= 1)
        value.value.integer.value[0] = values.left;
    if (count >= 2)
        value.value.integer.value[1] = values.right;
    return device_ioctl(control, SNDRV_CTL_IOCTL_ELEM_WRITE, &value) < 0 ? -1 : 0;
}

int ctl_write_switch(const Device& control, int numid, int value)
{
    snd_ctl_elem_value v;
    if (read_element(control, numid, v) < 0)
        return -1;
    v.value.integer.value[0] = value;
    return device_ioctl(control, SNDRV_CTL_IOCTL_ELEM_WRITE, &v) < 0 ? -1 : 0;
}

ValuePair ramp_step(const ValuePair& from, const ValuePair& to, int count, int step)
{
    // Signed 64-bit division truncates toward zero, so a ramp down never overshoots below the
    // target and a ramp up never passes it.
    ValuePair v = from;
    v.count = count;
    // Multiplied before dividing, as a distance shorter than RAMP_STEPS would otherwise give steps
    // of 0. From 100 to 40, half the steps give 100 - 30 = 70, and the last step gives exactly 40.
    if (count >= 1)
        v.left = from.left + (to.left - from.left) * step / RAMP_STEPS;
    if (count >= 2)
        v.right = from.right + (to.right - from.right) * step / RAMP_STEPS;
    return v;
}

int ctl_ramp(const Device& control, int numid, const ValuePair& from, const ValuePair& to, int count, int milliseconds)
{
    // Splits the time evenly over the steps, in microseconds; zero or a negative time means no
    // pause.
    const useconds_t pause = static_cast<useconds_t>(milliseconds > 0 ? milliseconds * 1000 / RAMP_STEPS : 0);
    int last = -1;
    // Starts at 1, because step 0 would only write from again, and ends at RAMP_STEPS, which
    // writes to itself.
    for (int i = 1; i <= RAMP_STEPS; i++) {
        last = ctl_write_values(control, numid, ramp_step(from, to, count, i), count);
        // usleep can change errno, so the value the write left is put back for the caller.
        int saved = errno;
        usleep(pause);
        errno = saved;
    }
    // Only the last write decides the result: each step writes a full value, not a change, so a
    // failed step in between does not shift the end of the ramp.
    return last;
}
