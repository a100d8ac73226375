/*
 * Brings a screen up through kernel mode-setting requests and keeps it fed with canvas frames.
 * Opening runs in a fixed order: driver checks, connector with mode and CRTC, two mapped buffers,
 * then the first SETCRTC. A present waits for the queued flip, has the canvas rows copied into a
 * buffer and tells the kernel about it; the completion event read from the device ends the wait
 * before the next draw. DisplayState carries everything between calls, and ids, handles and
 * mappings go into it as soon as they exist, so the release code can undo a half-finished open.
 */
#include "display/kms.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <drm.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

#include "base/device.h"
#include "base/log.h"
#include "base/options.h"
#include "display/panel.h"
#include "render/canvas.h"

// The kernel's UAPI layouts of a 64-bit system, and the request numbers built from them.
static_assert(sizeof(drm_version) == 64);
static_assert(sizeof(drm_get_cap) == 16);
static_assert(sizeof(drm_mode_card_res) == 64);
static_assert(sizeof(drm_mode_get_connector) == 80);
static_assert(sizeof(drm_mode_get_encoder) == 20);
static_assert(sizeof(drm_mode_create_dumb) == 32);
static_assert(sizeof(drm_mode_fb_cmd) == 28);
static_assert(sizeof(drm_mode_map_dumb) == 16);
static_assert(sizeof(drm_mode_crtc) == 104);
static_assert(sizeof(drm_mode_crtc_page_flip) == 24);
static_assert(sizeof(drm_mode_fb_dirty_cmd) == 24);
static_assert(sizeof(drm_mode_destroy_dumb) == 4);
static_assert(sizeof(drm_clip_rect) == 8);
static_assert(sizeof(drm_event) == 8);
static_assert(sizeof(drm_event_vblank) == 32);
// A request number carries the size of its struct, so a layout mismatch would also change the
// number: the 64 bytes of drm_version are the 0x40 in 0xC0406400. SET_MASTER takes no struct and
// has no size part.
static_assert(DRM_IOCTL_VERSION == 0xC0406400);
static_assert(DRM_IOCTL_SET_MASTER == 0x641E);
static_assert(DRM_IOCTL_GET_CAP == 0xC010640C);
static_assert(DRM_IOCTL_MODE_GETRESOURCES == 0xC04064A0);
static_assert(DRM_IOCTL_MODE_GETCONNECTOR == 0xC05064A7);
static_assert(DRM_IOCTL_MODE_GETENCODER == 0xC01464A6);
static_assert(DRM_IOCTL_MODE_CREATE_DUMB == 0xC02064B2);
static_assert(DRM_IOCTL_MODE_ADDFB == 0xC01C64AE);
static_assert(DRM_IOCTL_MODE_MAP_DUMB == 0xC01064B3);
static_assert(DRM_IOCTL_MODE_SETCRTC == 0xC06864A2);
static_assert(DRM_IOCTL_MODE_PAGE_FLIP == 0xC01864B0);
static_assert(DRM_IOCTL_MODE_DIRTYFB == 0xC01864B1);
static_assert(DRM_IOCTL_MODE_RMFB == 0xC00464AF);
static_assert(DRM_IOCTL_MODE_DESTROY_DUMB == 0xC00464B4);
static_assert(DRM_CAP_DUMB_BUFFER == 1 && DRM_MODE_TYPE_PREFERRED == 8);
static_assert(DRM_MODE_PAGE_FLIP_EVENT == 1 && DRM_EVENT_FLIP_COMPLETE == 2);

namespace {

// Capacity of the id arrays on the stack; the counts handed to the kernel are clamped to it.
constexpr size_t MAX_IDS = 32;
constexpr double FLIP_WAIT_SECONDS = 0.1;
// A completion this late still ends the pending flip but stays out of the statistics.
constexpr double LATENCY_LIMIT_SECONDS = 10.0;
// Room for 32 flip events of 32 bytes in one read.
constexpr size_t EVENT_READ_BYTES = 1024;
constexpr uint32_t BITS_PER_PIXEL = 32;
// 24 colour bits in a 32-bit pixel: the top byte is unused, matching the zero the row copy puts
// there.
constexpr uint32_t DEPTH = 24;
// The kernel's connector status "connected" (its enum drm_connector_status is not in the UAPI).
constexpr uint32_t CONNECTED = 1;

// Indexed by the kernel's connector type number, so the order must stay as it is: type 11 gives
// "HDMI-A". New types go at the end.
constexpr std::array<const char*, 21> CONNECTOR_TYPES = {"Unknown",   "VGA",    "DVI-I",  "DVI-D",     "DVI-A",
                                                         "Composite", "SVIDEO", "LVDS",   "Component", "DIN",
                                                         "DP",        "HDMI-A", "HDMI-B", "TV",        "eDP",
                                                         "Virtual",   "DSI",    "DPI",    "Writeback", "SPI",
                                                         "USB"};

// A busy driver or a signal is no answer: ask again.
int drm_ioctl(const Device& device, unsigned long request, void* arg)
{
    // The request is repeated with the same argument. Other errors come back as -1 with errno
    // intact, which the callers use for their log lines and fall-backs.
    int r;
    do
        r = device_ioctl(device, request, arg);
    while (r == -1 && (errno == EINTR || errno == EAGAIN));
    return r;
}

// The kernel structs hold user pointers as 64-bit integers. The memory pointed to must outlive the
// ioctl that uses it.
uint64_t user_pointer(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Forgets a device that cannot be used: the next device starts from scratch, except that
// partial updates stay off.
int reset_after_failure(DisplayState& display)
{
    // Release comes before the reset: overwriting the record first would lose the handles,
    // mappings and descriptor that still have to be freed.
    kms_release(display);
    display = DisplayState{};
    display.partial_updates = PartialUpdates::refused;
    return -1;
}

// Logs why the device cannot be used, then forgets it.
int fail_open(DisplayState& display, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fail_open(DisplayState& display, const char* format, ...)
{
    // Longer messages are cut at 511 characters. The text is then logged through "%s", so a
    // percent sign in a path is not taken as a format.
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    log_line("%s", message);
    return reset_after_failure(display);
}

// Attaches a framebuffer to the chosen CRTC with the stored mode and the single chosen connector.
// It serves both to light the screen at open and as the last way to present a frame.
int set_crtc(DisplayState& display, uint32_t fb_id)
{
    drm_mode_crtc c{};
    c.crtc_id = display.crtc_id;
    c.fb_id = fb_id;
    c.set_connectors_ptr = user_pointer(&display.connector_id);
    c.count_connectors = 1;
    c.mode = display.mode;
    c.mode_valid = 1;
    return drm_ioctl(display.device, DRM_IOCTL_MODE_SETCRTC, &c);
}

// Tells the driver which part of a framebuffer changed. The clip's x2 and y2 are exclusive; the
// rectangle is read during the ioctl, so a caller's local is enough.
int dirty(DisplayState& display, uint32_t fb_id, const drm_clip_rect& clip)
{
    drm_mode_fb_dirty_cmd d{};
    d.fb_id = fb_id;
    d.num_clips = 1;
    d.clips_ptr = user_pointer(&clip);
    return drm_ioctl(display.device, DRM_IOCTL_MODE_DIRTYFB, &d);
}

// Creates, registers, maps and clears buffer b. Each failure goes through fail_open, which also
// frees the other buffer and closes the device, so the caller just returns.
int create_buffer(DisplayState& display, int b)
{
    drm_mode_create_dumb create{};
    create.width = static_cast<uint32_t>(display.width);
    create.height = static_cast<uint32_t>(display.height);
    create.bpp = BITS_PER_PIXEL;
    if (drm_ioctl(display.device, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0)
        return fail_open(display, "kms: CREATE_DUMB: %s", strerror(errno));
    // Stored at once, so that a failure in the steps below still destroys this buffer. The driver
    // picks pitch and size, and pitch may exceed width * 4; both buffers share one pitch and size
    // because they are created with the same dimensions.
    display.handle[b] = create.handle;
    display.pitch = create.pitch;
    display.size = create.size;

    drm_mode_fb_cmd fb{};
    fb.width = create.width;
    fb.height = create.height;
    fb.pitch = create.pitch;
    fb.bpp = BITS_PER_PIXEL;
    fb.depth = DEPTH;
    fb.handle = create.handle;
    if (drm_ioctl(display.device, DRM_IOCTL_MODE_ADDFB, &fb) != 0)
        return fail_open(display, "kms: ADDFB: %s", strerror(errno));
    display.fb_id[b] = fb.fb_id;

    drm_mode_map_dumb map{};
    map.handle = create.handle;
    if (drm_ioctl(display.device, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0)
        return fail_open(display, "kms: MAP_DUMB: %s", strerror(errno));
    // The offset from MAP_DUMB is a token for mmap on this device, not a position in a file.
    void* p = device_mmap(display.device, display.size, static_cast<off_t>(map.offset));
    if (p == MAP_FAILED)
        return fail_open(display, "kms: mmap: %s", strerror(errno));
    // Recorded only after the MAP_FAILED check, then cleared so that the first SETCRTC shows black
    // instead of leftover memory.
    display.map[b] = p;
    memset(p, 0, display.size);
    return 0;
}

// Frees both lists on every way out of a connector's turn, including the continue statements.
// Copying it would free the lists twice.
struct ConnectorArrays {
    drm_mode_modeinfo* modes = nullptr;
    uint32_t* encoders = nullptr;
    ~ConnectorArrays()
    {
        free(modes);
        free(encoders);
    }
};

// The CRTC for a connector: its current encoder's, else the first one an encoder of its list
// may drive; 0 when none.
uint32_t choose_crtc(const Device& device, uint32_t current_encoder, std::span<const uint32_t> encoders,
                     std::span<const uint32_t> crtcs)
{
    // Keeping the CRTC that already feeds this connector avoids a reassignment. Without an
    // encoder, or with one that has no CRTC, the search below decides.
    if (current_encoder != 0) {
        drm_mode_get_encoder e{};
        e.encoder_id = current_encoder;
        if (drm_ioctl(device, DRM_IOCTL_MODE_GETENCODER, &e) == 0 && e.crtc_id != 0)
            return e.crtc_id;
    }
    for (uint32_t id : encoders) {
        drm_mode_get_encoder e{};
        e.encoder_id = id;
        if (drm_ioctl(device, DRM_IOCTL_MODE_GETENCODER, &e) != 0)
            continue;
        // Bit i of possible_crtcs stands for entry i of the kernel's CRTC list, so crtcs must keep
        // that order. With bits 110 and the list {31, 42, 53}, bit 0 is clear and bit 1 is set,
        // giving 42. The limit of 32 keeps the shift within the mask's width.
        for (size_t i = 0; i < crtcs.size() && i < 32; i++)
            if ((e.possible_crtcs >> i & 1) != 0 && crtcs[i] != 0)
                return crtcs[i];
    }
    return 0;
}

}  // namespace

const char* connector_type_name(uint32_t type)
{
    return type < CONNECTOR_TYPES.size() ? CONNECTOR_TYPES[type] : "?";
}

int kms_find_connector(DisplayState& display, const char* path, const char* driver,
                       std::span<const uint32_t> connectors, std::span<const uint32_t> crtcs)
{
    for (uint32_t id : connectors) {
        // Ends the walk after a hit. It also means crtc_id must be 0 on entry: otherwise no
        // connector is examined and the call reports success.
        if (display.crtc_id != 0)
            break;
        // With all counts zero the kernel fills in no lists and reports only how many modes and
        // encoders there are, which sizes the arrays for the second request.
        drm_mode_get_connector probe{};
        probe.connector_id = id;
        if (drm_ioctl(display.device, DRM_IOCTL_MODE_GETCONNECTOR, &probe) != 0)
            continue;
        const char* type = connector_type_name(probe.connector_type);
        if (probe.connection != CONNECTED || probe.count_modes == 0) {
            log_line("kms: connector %u (%s): %s, %u modes", id, type,
                     probe.connection == CONNECTED ? "connected" : "not connected", probe.count_modes);
            continue;
        }

        const uint32_t mode_slots = probe.count_modes;
        // At least one slot, because calloc of zero elements may return null, which would look
        // like a failed allocation and skip the connector.
        const uint32_t encoder_slots = std::max(probe.count_encoders, 1u);
        ConnectorArrays arrays;
        arrays.modes = static_cast<drm_mode_modeinfo*>(calloc(mode_slots, sizeof(drm_mode_modeinfo)));
        arrays.encoders = static_cast<uint32_t*>(calloc(encoder_slots, sizeof(uint32_t)));
        if (!arrays.modes || !arrays.encoders)
            continue;
        drm_mode_get_connector full{};
        full.connector_id = id;
        full.count_modes = mode_slots;
        full.modes_ptr = user_pointer(arrays.modes);
        full.count_encoders = encoder_slots;
        full.encoders_ptr = user_pointer(arrays.encoders);
        if (drm_ioctl(display.device, DRM_IOCTL_MODE_GETCONNECTOR, &full) != 0)
            continue;
        // The list can change between the two requests, so the reported count is held to the slots
        // allocated. A mode list that has become empty skips the connector.
        const uint32_t mode_count = std::min(full.count_modes, mode_slots);
        const uint32_t encoder_count = std::min(full.count_encoders, encoder_slots);
        if (mode_count == 0)
            continue;

        const drm_mode_modeinfo* chosen = arrays.modes;
        for (uint32_t m = 0; m < mode_count; m++) {
            if (arrays.modes[m].type & DRM_MODE_TYPE_PREFERRED) {
                chosen = &arrays.modes[m];
                break;
            }
        }
        // Set before a CRTC is found, so mode means something only once crtc_id is not 0; a later
        // connector overwrites it.
        display.mode = *chosen;
        const uint32_t crtc = choose_crtc(display.device, full.encoder_id,
                                          std::span<const uint32_t>(arrays.encoders, encoder_count), crtcs);
        if (crtc == 0) {
            log_line("kms: connector %u: no usable CRTC", id);
            continue;
        }
        display.crtc_id = crtc;
        display.connector_id = id;
        // One byte more than the kernel's name field, so the name ends in a zero even when it
        // fills the field.
        char name[DRM_DISPLAY_MODE_LEN + 1] = {};
        memcpy(name, display.mode.name, DRM_DISPLAY_MODE_LEN);
        log_line("kms: %s (%s), connector %u (%s), CRTC %u, mode %s %ux%u@%u", path, driver, id, type, crtc, name,
                 display.mode.hdisplay, display.mode.vdisplay, display.mode.vrefresh);
    }
    return display.crtc_id != 0 ? 0 : -1;
}

int kms_choose_output(DisplayState& display, const char* path, const char* driver)
{
    // The first request, with zero counts, only asks for the totals; the second one below fetches
    // the ids.
    drm_mode_card_res res{};
    if (drm_ioctl(display.device, DRM_IOCTL_MODE_GETRESOURCES, &res) != 0 || res.count_connectors == 0 ||
        res.count_crtcs == 0) {
        log_line("kms: %s (%s): no connectors or CRTCs", path, driver);
        return -1;
    }
    uint32_t fbs[MAX_IDS];
    uint32_t crtcs[MAX_IDS];
    uint32_t connectors[MAX_IDS];
    uint32_t encoders[MAX_IDS];
    // On input these counts tell the kernel how much room each array has. Without the clamp, a
    // device with 40 connectors would have ids written past the 32 entries.
    res.count_fbs = std::min<uint32_t>(res.count_fbs, MAX_IDS);
    res.count_crtcs = std::min<uint32_t>(res.count_crtcs, MAX_IDS);
    res.count_connectors = std::min<uint32_t>(res.count_connectors, MAX_IDS);
    res.count_encoders = std::min<uint32_t>(res.count_encoders, MAX_IDS);
    res.fb_id_ptr = user_pointer(fbs);
    res.crtc_id_ptr = user_pointer(crtcs);
    res.connector_id_ptr = user_pointer(connectors);
    res.encoder_id_ptr = user_pointer(encoders);
    if (drm_ioctl(display.device, DRM_IOCTL_MODE_GETRESOURCES, &res) != 0) {
        log_line("kms: GETRESOURCES: %s", strerror(errno));
        return -1;
    }
    // The kernel reports how many there are, which may have grown: only the ids it wrote count.
    const size_t connector_count = std::min<size_t>(res.count_connectors, MAX_IDS);
    const size_t crtc_count = std::min<size_t>(res.count_crtcs, MAX_IDS);
    if (kms_find_connector(display, path, driver, std::span<const uint32_t>(connectors, connector_count),
                           std::span<const uint32_t>(crtcs, crtc_count)) != 0) {
        log_line("kms: %s (%s): no connected display", path, driver);
        return -1;
    }
    return 0;
}

int kms_open(DisplayState& display, const char* path, const DeviceOps& ops)
{
    // A local handle keeps display untouched when the open fails. On success it replaces
    // display.device without closing an earlier one, so a record in use must be released first.
    Device device;
    if (device_open(device, ops, path, O_RDWR | O_CLOEXEC) < 0) {
        if (errno != ENOENT)
            log_line("kms: cannot open %s: %s", path, strerror(errno));
        return -1;
    }
    display.device = device;

    char driver[64] = {};
    drm_version version{};
    // The kernel copies the name without a terminator; the last byte is held back for it.
    version.name_len = sizeof driver - 1;
    version.name = driver;
    if (drm_ioctl(display.device, DRM_IOCTL_VERSION, &version) != 0) {
        // Every DRM node answers VERSION; a node that does not know the request at all is no DRM
        // device (a framebuffer, a file), and the later refusals would only mislead.
        if (errno == ENOTTY)
            return fail_open(display, "kms: %s: not a DRM device", path);
        driver[0] = '\0';
    }
    driver[sizeof driver - 1] = '\0';

    // Not fatal: opening goes on without master, and a refusal that matters shows up in the later
    // SETCRTC.
    if (drm_ioctl(display.device, DRM_IOCTL_SET_MASTER, nullptr) != 0 && errno != EINVAL)
        log_line("kms: %s: not DRM master (%s): another program may still hold the screen", path, strerror(errno));

    drm_get_cap cap{};
    cap.capability = DRM_CAP_DUMB_BUFFER;
    if (drm_ioctl(display.device, DRM_IOCTL_GET_CAP, &cap) != 0 || cap.value == 0)
        return fail_open(display, "kms: %s (%s): no dumb buffers", path, driver);

    if (kms_choose_output(display, path, driver) != 0)
        return reset_after_failure(display);
    // The buffers take their size from the mode, and the rotation is chosen from the same numbers,
    // so this must come before both. A 240x320 panel with "auto" gets 90, which fits the 320x240
    // canvas.
    display.width = display.mode.hdisplay;
    display.height = display.mode.vdisplay;

    for (int b = 0; b < 2; b++)
        if (create_buffer(display, b) != 0)
            return -1;
    // Needs buffer 0 registered; from here on current names the buffer on screen.
    if (set_crtc(display, display.fb_id[0]) != 0)
        return fail_open(display, "kms: SETCRTC: %s", strerror(errno));

    display.current = 0;
    display.rotation = choose_rotation(options.rotate, display.width, display.height);
    log_line("kms: pitch %u, rotation %d", display.pitch, display.rotation);
    return 0;
}

void kms_present_canvas(DisplayState& display)
{
    // Page flipping draws into the hidden buffer, 1 when current is 0 and the reverse; the other
    // methods draw straight into the visible one.
    const int target = display.present_mode == PresentMode::page_flip ? 1 - display.current : display.current;
    // Must come before the copy, since the hidden buffer may still be shown until the flip
    // completes. The kernel also refuses a second flip while one is queued, and a refusal here
    // gives up page flipping for good.
    wait_for_flip(display);
    (void)copy_rows_to_buffer(display, target, 0, CANVAS_HEIGHT);

    if (display.present_mode == PresentMode::page_flip) {
        // Taken before the request, so the latency covers the submission as well.
        const double t = now_seconds();
        drm_mode_crtc_page_flip flip{};
        flip.crtc_id = display.crtc_id;
        flip.fb_id = display.fb_id[target];
        flip.flags = DRM_MODE_PAGE_FLIP_EVENT;
        if (drm_ioctl(display.device, DRM_IOCTL_MODE_PAGE_FLIP, &flip) == 0) {
            // Switched when the flip is queued, not when it completes, so code that draws into
            // current has to wait for the flip first.
            display.current = target;
            display.flip_pending = 1;
            display.flip_submitted = t;
            return;
        }
        log_line("kms: PAGE_FLIP: %s, trying DIRTYFB", strerror(errno));
        display.present_mode = PresentMode::dirty_framebuffer;
        // From now on the frame is drawn where the panel looks: bring this one there.
        memcpy(display.map[display.current], display.map[target], display.size);
    }
    // Not an else: a refused flip falls through to here, and a refused notice falls through to
    // SETCRTC, so the same frame still gets its chance to appear.
    if (display.present_mode == PresentMode::dirty_framebuffer) {
        const drm_clip_rect whole{0, 0, static_cast<unsigned short>(display.width),
                                  static_cast<unsigned short>(display.height)};
        if (dirty(display, display.fb_id[display.current], whole) == 0)
            return;
        log_line("kms: DIRTYFB: %s, using SETCRTC", strerror(errno));
        display.present_mode = PresentMode::set_crtc;
    }
    if (set_crtc(display, display.fb_id[display.current]) != 0)
        log_line("kms: SETCRTC: %s", strerror(errno));
}

void kms_present_rows(DisplayState& display, int first, int end)
{
    if (display.partial_updates == PartialUpdates::refused || first >= end) {
        kms_present_canvas(display);
        return;
    }
    // Partial rows go into the buffer on screen, and current is that buffer only once the queued
    // flip is done. The hidden buffer misses these rows, which does no harm because a page flip
    // copies the whole canvas.
    wait_for_flip(display);
    const drm_clip_rect r = copy_rows_to_buffer(display, display.current, first, std::min(end, CANVAS_HEIGHT));
    // The band was cropped away entirely, for example rows 210 to 219 on an unrotated panel 200
    // pixels high, so there is nothing to announce. On an upright 640x480 panel, rows 10 to 19
    // give x 160 to 480 and y 130 to 140, ends exclusive.
    if (r.x2 <= r.x1)
        return;
    const double t0 = now_seconds();
    if (dirty(display, display.fb_id[display.current], r) != 0) {
        log_line("kms: partial updates refused (DIRTYFB: %s), drawing whole frames", strerror(errno));
        // Set before the full present, which redraws the canvas through the current present mode;
        // later calls go there directly.
        display.partial_updates = PartialUpdates::refused;
        kms_present_canvas(display);
        return;
    }
    const double spent = now_seconds() - t0;
    display.partial_updates = PartialUpdates::working;
    display.partial_count += 1;
    display.partial_rows += end - first;
    display.partial_total += spent;
    display.partial_max = std::max(display.partial_max, spent);
}

void kms_take_events(DisplayState& display, const uint8_t* bytes, size_t count, double now)
{
    size_t at = 0;
    while (at + sizeof(drm_event) <= count) {
        drm_event event;
        // Copied out because the bytes need not be aligned for the struct.
        memcpy(&event, bytes + at, sizeof event);
        if (event.type == DRM_EVENT_FLIP_COMPLETE && display.flip_pending) {
            double when = now;
            // The timestamp is read only when the read holds the whole event.
            if (event.length >= sizeof(drm_event_vblank) && at + sizeof(drm_event_vblank) <= count) {
                drm_event_vblank vblank;
                memcpy(&vblank, bytes + at, sizeof vblank);
                when = vblank.tv_sec + vblank.tv_usec / 1e6;
            }
            // Submitted at 12.000 and stamped 12.017 counts as 17 ms. A negative or overlong value
            // is dropped, yet the flip still ends.
            const double latency = when - display.flip_submitted;
            if (latency >= 0 && latency < LATENCY_LIMIT_SECONDS) {
                display.flip_count += 1;
                display.flip_total += latency;
                display.flip_max = std::max(display.flip_max, latency);
            }
            display.flip_pending = 0;
        }
        // A length shorter than the header cannot lead to the next event, and a length of 0 would
        // repeat this one forever.
        if (event.length < sizeof(drm_event))
            break;
        // Other event types are stepped over by their own length: a 64-byte read with two 32-byte
        // events is visited at 0 and 32.
        at += event.length;
    }
}

void wait_for_flip(DisplayState& display)
{
    const double deadline = now_seconds() + FLIP_WAIT_SECONDS;
    if (!display.flip_pending)
        return;
    for (;;) {
        // Recomputed each round, so unrelated events or short reads do not extend the wait.
        // Truncation to whole milliseconds makes the last fraction count as expired.
        const int remaining = static_cast<int>((deadline - now_seconds()) * 1000);
        if (remaining <= 0) {
            // Gives up on the completion, so a driver that never reports one delays each present
            // instead of blocking it.
            display.flip_pending = 0;
            return;
        }
        if (device_poll(display.device, POLLIN, remaining) <= 0)
            continue;
        uint8_t events[EVENT_READ_BYTES];
        const ssize_t n = device_read(display.device, events, sizeof events);
        if (n < static_cast<ssize_t>(sizeof(drm_event)))
            continue;
        kms_take_events(display, events, static_cast<size_t>(n), now_seconds());
        if (!display.flip_pending)
            return;
    }
}

void kms_log_statistics(const DisplayState& display)
{
    // The count check also guards the division. Totals are in seconds: 3 flips totalling 0.051 s
    // log an average of 17.0 ms.
    if (display.flip_count != 0)
        log_line("kms: %d page flips, %.1f ms on average, %.1f ms at most", display.flip_count,
                 display.flip_total / display.flip_count * 1000, display.flip_max * 1000);
    if (display.partial_count != 0)
        log_line("kms: %d partial updates (%d rows on average), %.1f ms on average, %.1f ms at most",
                 display.partial_count, display.partial_rows / display.partial_count,
                 display.partial_total / display.partial_count * 1000, display.partial_max * 1000);
}

void kms_close(DisplayState& display)
{
    // Waiting first lets the last flip's completion enter the statistics, and it needs the device
    // still open.
    wait_for_flip(display);
    kms_log_statistics(display);
    kms_release(display);
}

void kms_release(DisplayState& display)
{
    // For each buffer the mapping goes first, then the framebuffer that refers to the memory, then
    // the memory handle. Zero or null marks a step never reached, so a partly built record is
    // handled too.
    for (int b = 0; b < 2; b++) {
        if (display.map[b] && display.map[b] != MAP_FAILED)
            device_munmap(display.device, display.map[b], display.size);
        if (display.fb_id[b] != 0)
            (void)drm_ioctl(display.device, DRM_IOCTL_MODE_RMFB, &display.fb_id[b]);
        if (display.handle[b] != 0) {
            drm_mode_destroy_dumb destroy{display.handle[b]};
            (void)drm_ioctl(display.device, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
        }
        // Cleared so that a second release finds no buffers to free.
        display.map[b] = nullptr;
        display.fb_id[b] = 0;
        display.handle[b] = 0;
    }
    // Last, because the requests above go through this device.
    device_close(display.device);
}
