// The DRM/KMS backend without a DRM device: the connector and CRTC choice over recorded resource
// tables answered the way the kernel answers them, the records of the bring-up, the presents and
// their fall-backs as a recording device receives them, the flip events over byte buffers, the
// statistics lines, and the present paths on a descriptor that refuses every request.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <drm.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <sound/asound.h>

#include "audio/control.h"
#include "capture.h"
#include "control_fake.h"
#include "device_fake.h"
#include "display/display.h"
#include "display/kms.h"
#include "display/panel.h"
#include "render/canvas.h"
#include "render/draw.h"
#include "saved_options.h"
#include "tmpdir.h"

namespace {

// The screen the tests drive: its DRM/KMS record under the name the program's code gives it.
Display screen;
// Tests and helpers share this one record, so each of them starts by resetting it or building a
// fixture that does.
DisplayState& display = screen.kms;

struct FakeConnector {
    uint32_t type;
    uint32_t connection;  // 1 connected, 2 disconnected
    std::vector<drm_mode_modeinfo> modes;
    std::vector<uint32_t> encoders;
    // Id of the encoder in use, 0 when the connector has none.
    uint32_t current_encoder;
};

struct FakeEncoder {
    // The CRTC the encoder is driving, 0 when it is idle.
    uint32_t crtc;
    // Bit n stands for entry n of the device's CRTC list, not for the id n: with CRTCs 91 and 92,
    // mask 2 means 92.
    uint32_t possible_crtcs;
};

// A device's resource tables, answered as drm_mode_getresources, drm_mode_getconnector and
// drm_mode_getencoder do: counts always reported, lists copied only where they fit.
struct FakeDrm {
    std::vector<uint32_t> crtcs;
    std::vector<uint32_t> connector_ids;
    std::map<uint32_t, FakeConnector> connectors;
    std::map<uint32_t, FakeEncoder> encoders;
    std::set<uint32_t> failing_encoders;
    std::set<uint32_t> failing_connectors;
    int connector_calls = 0;
    // Ids in the order they were asked for, one entry per request, so a connector queried twice
    // appears twice.
    std::vector<uint32_t> connectors_asked;
    // The second GETCONNECTOR of a connector finds no modes any more (unplugged meanwhile).
    uint32_t unplugged_between_calls = 0;

    // Serves the requests of the connector search on fake.
    void serve(FakeDevice& fake)
    {
        // The handlers keep a pointer to this object, so it must outlive their use, and a copy
        // made later is not the one that answers.
        for (unsigned long r : {DRM_IOCTL_MODE_GETRESOURCES, DRM_IOCTL_MODE_GETCONNECTOR, DRM_IOCTL_MODE_GETENCODER})
            fake.on(r, [this, r](void* arg) { return handle(r, arg); });
    }

    // Behaves like ioctl: 0 on success, or -1 with errno set. The argument is both question and
    // answer, so the capacities the caller passed are used before they are overwritten.
    int handle(unsigned long request, void* arg)
    {
        if (request == DRM_IOCTL_MODE_GETRESOURCES) {
            auto* r = static_cast<drm_mode_card_res*>(arg);
            copy_ids(crtcs, r->crtc_id_ptr, r->count_crtcs);
            copy_ids(connector_ids, r->connector_id_ptr, r->count_connectors);
            r->count_fbs = 0;
            r->count_encoders = 0;
            return 0;
        }
        if (request == DRM_IOCTL_MODE_GETCONNECTOR) {
            auto* c = static_cast<drm_mode_get_connector*>(arg);
            // Noted before the lookup, so connectors that fail to answer are recorded too.
            connectors_asked.push_back(c->connector_id);
            auto it = connectors.find(c->connector_id);
            if (it == connectors.end() || failing_connectors.count(c->connector_id)) {
                errno = ENOENT;
                return -1;
            }
            const FakeConnector& f = it->second;
            // Callers ask for counts first with a capacity of 0, then again with room for the
            // lists; a non-zero mode count therefore marks the second query.
            const bool second = c->count_modes != 0;
            uint32_t modes = static_cast<uint32_t>(f.modes.size());
            if (second && c->connector_id == unplugged_between_calls)
                modes = 0;
            // Modes are copied all or none: if the caller's room is too small, it gets only the
            // true count and can ask again with more.
            if (c->count_modes >= modes && modes)
                memcpy(reinterpret_cast<void*>(c->modes_ptr), f.modes.data(), modes * sizeof(drm_mode_modeinfo));
            const uint32_t encs = static_cast<uint32_t>(f.encoders.size());
            if (c->count_encoders >= encs && encs)
                memcpy(reinterpret_cast<void*>(c->encoders_ptr), f.encoders.data(), encs * sizeof(uint32_t));
            c->count_modes = modes;
            c->count_encoders = encs;
            c->count_props = 0;
            c->connector_type = f.type;
            c->connection = f.connection;
            c->encoder_id = f.current_encoder;
            return 0;
        }
        if (request == DRM_IOCTL_MODE_GETENCODER) {
            auto* e = static_cast<drm_mode_get_encoder*>(arg);
            auto it = encoders.find(e->encoder_id);
            if (it == encoders.end() || failing_encoders.count(e->encoder_id)) {
                errno = ENOENT;
                return -1;
            }
            e->crtc_id = it->second.crtc;
            e->possible_crtcs = it->second.possible_crtcs;
            return 0;
        }
        // The errno the kernel gives for a request the device does not know.
        errno = ENOTTY;
        return -1;
    }

    static void copy_ids(const std::vector<uint32_t>& ids, uint64_t pointer, uint32_t& count)
    {
        auto* out = reinterpret_cast<uint32_t*>(pointer);
        // Unlike the modes, ids are copied as far as they fit. With a capacity of 0 nothing is
        // written, so the pointer may then be null.
        for (size_t i = 0; i < ids.size() && i < count; i++)
            out[i] = ids[i];
        // Capacity on the way in, full length on the way out, even if fewer ids were copied.
        count = static_cast<uint32_t>(ids.size());
    }
};

drm_mode_modeinfo mode(const char* name, uint16_t w, uint16_t h, uint32_t refresh, uint32_t type)
{
    // Timings stay zero unless a test fills them in; the choice of an output is tested on size,
    // refresh, type and name alone.
    drm_mode_modeinfo m{};
    m.hdisplay = w;
    m.vdisplay = h;
    m.vrefresh = refresh;
    m.type = type;
    snprintf(m.name, sizeof m.name, "%s", name);
    return m;
}

// The kernel's mode type bits, DRM_MODE_TYPE_PREFERRED and DRM_MODE_TYPE_DRIVER; a mode with both
// has type 0x48.
constexpr uint32_t PREFERRED = 8;
constexpr uint32_t DRIVER = 0x40;

struct Choice {
    int result;
    uint32_t crtc;
    uint32_t connector;
    int width, height;
    std::string log;
};

// Runs the search on a cleared record and gathers what it left there together with its log. All
// requests go to the fake's handlers, and standard error is restored before the captured text is
// read.
Choice choose(FakeDrm& drm)
{
    display = DisplayState{};
    FakeDevice fake;
    drm.serve(fake);
    display.device = fake.device(9);
    FdCapture log(2);
    int r = kms_choose_output(display, "/dev/dri/card0", "vkms");
    log.restore();
    return Choice{r, display.crtc_id, display.connector_id, display.mode.hdisplay, display.mode.vdisplay, log.text()};
}

// vkms as it reports itself: one Virtual connector, connected, its current encoder on CRTC 37.
FakeDrm vkms_like()
{
    FakeDrm d;
    d.crtcs = {37};
    d.connector_ids = {39};
    d.connectors[39] = {15,
                        1,
                        {mode("1920x1080", 1920, 1080, 60, DRIVER), mode("1024x768", 1024, 768, 60, DRIVER | PREFERRED),
                         mode("800x600", 800, 600, 60, DRIVER)},
                        {38},
                        38};
    d.encoders[38] = {37, 1};
    return d;
}

TEST(ConnectorChoice, TakesThePreferredModeAndTheCurrentEncodersCrtcAndLogsIt)
{
    // The preferred 1024x768 is second in the list, so taking the first mode would give 1920x1080
    // and fail.
    FakeDrm drm = vkms_like();
    Choice c = choose(drm);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.crtc, 37u);
    EXPECT_EQ(c.connector, 39u);
    EXPECT_EQ(c.width, 1024);
    EXPECT_EQ(c.height, 768);
    EXPECT_EQ(c.log, "gridlaunch-ui: kms: /dev/dri/card0 (vkms), connector 39 (Virtual), CRTC 37, mode 1024x768 "
                     "1024x768@60\n");
}

TEST(ConnectorChoice, RecordedTables)
{
    struct Case {
        const char* name;
        FakeDrm drm;
        Choice expected;
    };
    std::vector<Case> cases;

    {
        FakeDrm d = vkms_like();
        // Neither mode has the preferred bit, so list order decides, not size or refresh rate.
        d.connectors[39].modes = {mode("640x480", 640, 480, 75, DRIVER), mode("320x240", 320, 240, 60, DRIVER)};
        cases.push_back({"no preferred mode: the first",
                         d,
                         {0, 37, 39, 640, 480,
                          "gridlaunch-ui: kms: /dev/dri/card0 (vkms), connector 39 (Virtual), CRTC 37, mode 640x480 "
                          "640x480@75\n"}});
    }
    {
        // The current encoder drives CRTC 52; CRTC 51 would do as well but is not taken.
        FakeDrm d;
        d.crtcs = {51, 52};
        d.connector_ids = {60};
        d.connectors[60] = {14, 1, {mode("240x320", 240, 320, 60, PREFERRED)}, {61}, 61};
        // Mask 3 allows both CRTCs, so only the encoder's current CRTC can explain a choice of 52.
        d.encoders[61] = {52, 3};
        cases.push_back({"current encoder's CRTC before a lower one",
                         d,
                         {0, 52, 60, 240, 320,
                          "gridlaunch-ui: kms: /dev/dri/card0 (vkms), connector 60 (eDP), CRTC 52, mode 240x320 "
                          "240x320@60\n"}});
    }
    {
        // No current encoder: the first encoder that answers, the first CRTC of its mask that is
        // not id 0.
        FakeDrm d;
        // Mask 7 covers all three entries. Encoder 81 fails to answer, so 82 is the first usable
        // one; entry 0 of the list has id 0 and is passed over, which leaves 71.
        d.crtcs = {0, 71, 72};
        d.connector_ids = {80};
        d.connectors[80] = {16, 1, {mode("320x240", 320, 240, 50, PREFERRED)}, {81, 82, 83}, 0};
        d.encoders[81] = {0, 7};
        d.encoders[82] = {0, 7};
        d.encoders[83] = {0, 1};
        d.failing_encoders = {81};
        cases.push_back({"encoder walk over the possible CRTCs",
                         d,
                         {0, 71, 80, 320, 240,
                          "gridlaunch-ui: kms: /dev/dri/card0 (vkms), connector 80 (DSI), CRTC 71, mode 320x240 "
                          "320x240@50\n"}});
    }
    {
        // A current encoder without a CRTC sends the search to the encoder list.
        FakeDrm d;
        d.crtcs = {91, 92};
        d.connector_ids = {95};
        d.connectors[95] = {17, 1, {mode("480x272", 480, 272, 60, 0)}, {96}, 96};
        // Idle, with mask 2: bit 1 selects the second CRTC in the list, 92.
        d.encoders[96] = {0, 2};
        cases.push_back({"idle current encoder",
                         d,
                         {0, 92, 95, 480, 272,
                          "gridlaunch-ui: kms: /dev/dri/card0 (vkms), connector 95 (DPI), CRTC 92, mode 480x272 "
                          "480x272@60\n"}});
    }
    {
        FakeDrm d;
        d.crtcs = {5};
        // Each connector before 14 drops out for a different reason: 10 is disconnected, 11 has no
        // modes, 12 is missing from the table and leaves no log line, and 13 has only encoder 21,
        // whose mask points past the single CRTC. The type 99 of connector 14 has no name and is
        // logged as a question mark, which does not stop it from being used.
        d.connector_ids = {10, 11, 12, 13, 14};
        d.connectors[10] = {11, 2, {mode("1280x720", 1280, 720, 60, PREFERRED)}, {20}, 0};
        d.connectors[11] = {16, 1, {}, {20}, 0};
        // 12 does not answer at all.
        d.connectors[13] = {7, 1, {mode("800x480", 800, 480, 60, PREFERRED)}, {21}, 0};
        d.connectors[14] = {99, 1, {mode("320x240", 320, 240, 60, PREFERRED)}, {20}, 0};
        d.encoders[20] = {0, 1};
        d.encoders[21] = {0, 2};  // CRTC index 1 does not exist
        cases.push_back({"disconnected, modeless, silent and CRTC-less connectors before the usable one",
                         d,
                         {0, 5, 14, 320, 240,
                          "gridlaunch-ui: kms: connector 10 (HDMI-A): not connected, 1 modes\n"
                          "gridlaunch-ui: kms: connector 11 (DSI): connected, 0 modes\n"
                          "gridlaunch-ui: kms: connector 13: no usable CRTC\n"
                          "gridlaunch-ui: kms: /dev/dri/card0 (vkms), connector 14 (?), CRTC 5, mode 320x240 "
                          "320x240@60\n"}});
    }
    {
        FakeDrm d = vkms_like();
        // The first query reports three modes and the second none. The connector is then skipped
        // without a line of its own, so only the closing message appears.
        d.unplugged_between_calls = 39;
        cases.push_back({"modes gone by the second query",
                         d,
                         {-1, 0, 0, 0, 0, "gridlaunch-ui: kms: /dev/dri/card0 (vkms): no connected display\n"}});
    }
    {
        FakeDrm d = vkms_like();
        // Neither connected nor disconnected. Only the value 1 counts as connected, even though
        // the connector lists modes.
        d.connectors[39].connection = 3;
        cases.push_back({"connection unknown",
                         d,
                         {-1, 0, 0, 0, 0,
                          "gridlaunch-ui: kms: connector 39 (Virtual): not connected, 3 modes\n"
                          "gridlaunch-ui: kms: /dev/dri/card0 (vkms): no connected display\n"}});
    }
    {
        FakeDrm d = vkms_like();
        // An empty CRTC list and an empty connector list end the search early with the same
        // message, before any connector is examined.
        d.crtcs.clear();
        cases.push_back(
            {"no CRTCs", d, {-1, 0, 0, 0, 0, "gridlaunch-ui: kms: /dev/dri/card0 (vkms): no connectors or CRTCs\n"}});
    }
    {
        FakeDrm d = vkms_like();
        d.connector_ids.clear();
        cases.push_back({"no connectors",
                         d,
                         {-1, 0, 0, 0, 0, "gridlaunch-ui: kms: /dev/dri/card0 (vkms): no connectors or CRTCs\n"}});
    }

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choice got = choose(c.drm);
        EXPECT_EQ(got.result, c.expected.result);
        EXPECT_EQ(got.crtc, c.expected.crtc);
        // After a failure only the result, the CRTC and the log are compared; the other fields of
        // the expected choice are fillers.
        if (c.expected.result == 0) {
            EXPECT_EQ(got.connector, c.expected.connector);
            EXPECT_EQ(got.width, c.expected.width);
            EXPECT_EQ(got.height, c.expected.height);
        }
        EXPECT_EQ(got.log, c.expected.log);
    }
}

TEST(ConnectorChoice, OnlyTheFirst32ConnectorsAreExamined)
{
    FakeDrm drm;
    drm.crtcs = {1};
    // Forty connectors, ids 100 to 139. The disconnected ones have no modes or encoders to fetch,
    // so each takes a single request and the number of requests equals the number of connectors
    // examined.
    for (uint32_t id = 100; id < 140; id++) {
        drm.connector_ids.push_back(id);
        drm.connectors[id] = {15, 2, {}, {}, 0};
    }
    drm.connectors[132] = {15, 1, {mode("320x240", 320, 240, 60, PREFERRED)}, {7}, 7};
    drm.encoders[7] = {1, 1};
    Choice c = choose(drm);
    EXPECT_EQ(c.result, -1) << "connector 132 is the 33rd of the list";
    EXPECT_EQ(drm.connectors_asked.size(), 32u);
    EXPECT_EQ(drm.connectors_asked.back(), 131u);

    // Makes 131, the 32nd entry and so the last one examined, usable in the same way, which fixes
    // the limit from both sides.
    drm.connectors[131] = drm.connectors[132];
    drm.connectors_asked.clear();
    c = choose(drm);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.connector, 131u);
}

TEST(ConnectorChoice, AnyNumberOfModesAndEncodersIsAccepted)
{
    FakeDrm drm;
    drm.crtcs = {3, 4};
    drm.connector_ids = {9};
    FakeConnector conn{11, 1, {}, {}, 0};
    // The only preferred mode comes after 300 others, and below the only usable encoder comes last
    // of 100, so a fixed-size list or a walk that ended early would miss them.
    for (int i = 0; i < 300; i++)
        conn.modes.push_back(mode("big", static_cast<uint16_t>(2000 + i), 1000, 30, DRIVER));
    conn.modes.push_back(mode("320x240", 320, 240, 60, DRIVER | PREFERRED));
    for (uint32_t e = 1000; e < 1100; e++) {
        conn.encoders.push_back(e);
        drm.encoders[e] = {0, 0};
    }
    // Mask 2 selects the second CRTC, 4. The 99 encoders before it have an empty mask and offer
    // none.
    drm.encoders[1099] = {0, 2};
    drm.connectors[9] = conn;
    Choice c = choose(drm);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.crtc, 4u);
    EXPECT_EQ(c.width, 320);
}

TEST(ConnectorTypeName, NamesTheKernelsTypesAndMarksTheRest)
{
    // 20 is the last type with a name here; 21 and the largest 32-bit value must both give the
    // question mark and not read past the names.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Unknown"}, {1, "VGA"},  {7, "LVDS"}, {11, "HDMI-A"}, {14, "eDP"},       {15, "Virtual"},
        {16, "DSI"},    {17, "DPI"}, {20, "USB"}, {21, "?"},      {0xFFFFFFFF, "?"},
    };
    for (auto [type, name] : cases)
        EXPECT_STREQ(connector_type_name(type), name) << type;
}

// A 320x240 panel on a recording device: the node is an empty regular file, the buffers are
// mapped from the fake's memory at the offsets MAP_DUMB gives, and every request goes to the
// fake, which answers as a dumb-buffer driver does (handles 1 and 2, framebuffers 61 and 62).
struct RecordingKms {
    TempDir dir;
    std::string node;
    SavedOptions saved;
    FakeDevice fake;
    FakeDrm drm;
    // Copied while the request is being served, because it carries only a pointer to memory of the
    // caller that may be gone afterwards. The same holds for the connector lists below.
    std::vector<std::vector<drm_clip_rect>> dirty_clips;  // per DIRTYFB, as the clip list held them
    std::vector<std::vector<uint32_t>> crtc_connectors;   // per SETCRTC
    // Counts up for each dumb buffer created: handle 1 for the first, 2 for the second.
    // Framebuffer ids and mapping offsets are derived from it.
    uint32_t handles = 0;

    static constexpr uint32_t BUFFER_BYTES = 320 * 240 * 4;

    RecordingKms()
    {
        node = dir.write("card0", "");
        // One block for both buffers, back to back, so a write to the wrong buffer can be seen in
        // the same memory.
        fake.map_memory(2 * BUFFER_BYTES);
        options.rotate = "auto";
        // Assigned in place, so the display reference above stays bound to the record inside
        // screen.
        screen = Display{};
        screen.backend = &KMS_BACKEND;
        drm.crtcs = {37};
        drm.connector_ids = {39};
        drm_mode_modeinfo panel = mode("320x240", 320, 240, 60, DRIVER | PREFERRED);
        // A pixel clock of 6400 kHz over 400 * 267 positions gives about 59.9 frames a second,
        // matching the 60 in the mode.
        panel.clock = 6400;
        panel.htotal = 400;
        panel.vtotal = 267;
        // The preferred panel mode is placed second, so the bring-up has to choose it and cannot
        // simply take the first.
        drm.connectors[39] = {16, 1, {mode("640x480", 640, 480, 60, DRIVER), panel}, {38}, 38};
        drm.encoders[38] = {37, 1};

        fake.on(DRM_IOCTL_VERSION, [](void* arg) {
            auto* v = static_cast<drm_version*>(arg);
            // Four bytes with no terminator; name_len alone tells where the name ends.
            memcpy(v->name, "tdrm", 4);
            v->name_len = 4;
            return 0;
        });
        fake.answer(DRM_IOCTL_SET_MASTER, {});
        // Answers 1 for whatever capability is asked; the bring-up test checks which one that was.
        fake.on(DRM_IOCTL_GET_CAP, [](void* arg) {
            static_cast<drm_get_cap*>(arg)->value = 1;
            return 0;
        });
        drm.serve(fake);
        fake.on(DRM_IOCTL_MODE_CREATE_DUMB, [this](void* arg) {
            auto* c = static_cast<drm_mode_create_dumb*>(arg);
            c->handle = ++handles;
            // No row padding: 320 * 4 gives a pitch of 1280 and a size of 307200, which is
            // BUFFER_BYTES.
            c->pitch = c->width * 4;
            c->size = uint64_t{c->pitch} * c->height;
            return 0;
        });
        fake.on(DRM_IOCTL_MODE_ADDFB, [](void* arg) {
            auto* f = static_cast<drm_mode_fb_cmd*>(arg);
            // Ids 61 and 62 differ from the handles 1 and 2, so a mix-up of framebuffer and buffer
            // handle shows.
            f->fb_id = 60 + f->handle;
            return 0;
        });
        fake.on(DRM_IOCTL_MODE_MAP_DUMB, [](void* arg) {
            auto* m = static_cast<drm_mode_map_dumb*>(arg);
            // Handle 1 maps at offset 0 and handle 2 at 307200, the two halves of the fake's
            // memory.
            m->offset = (m->handle - 1) * uint64_t{BUFFER_BYTES};
            return 0;
        });
        fake.on(DRM_IOCTL_MODE_SETCRTC, [this](void* arg) {
            auto* c = static_cast<drm_mode_crtc*>(arg);
            const auto* ids = reinterpret_cast<const uint32_t*>(c->set_connectors_ptr);
            crtc_connectors.emplace_back(ids, ids + c->count_connectors);
            return 0;
        });
        fake.answer(DRM_IOCTL_MODE_PAGE_FLIP, {});
        fake.on(DRM_IOCTL_MODE_DIRTYFB, [this](void* arg) {
            auto* d = static_cast<drm_mode_fb_dirty_cmd*>(arg);
            const auto* clips = reinterpret_cast<const drm_clip_rect*>(d->clips_ptr);
            dirty_clips.emplace_back(clips, clips + d->num_clips);
            return 0;
        });
        fake.answer(DRM_IOCTL_MODE_RMFB, {});
        fake.answer(DRM_IOCTL_MODE_DESTROY_DUMB, {});
    }
    ~RecordingKms()
    {
        // Release still sends requests through the fake. The destructor's body runs before the
        // members are destroyed, so the fake is there to answer them.
        kms_release(display);
        screen = Display{};
    }

    // Opens the node; the test fails unless the bring-up succeeds.
    void open()
    {
        FdCapture log(2);
        // A failed ASSERT leaves only this method; the calling test goes on, already marked as
        // failed.
        ASSERT_EQ(kms_open(display, node.c_str(), fake.ops()), 0);
        log.restore();
        EXPECT_EQ(log.text(), "gridlaunch-ui: kms: " + node +
                                  " (tdrm), connector 39 (DSI), CRTC 37, mode 320x240 320x240@60\n"
                                  "gridlaunch-ui: kms: pitch 1280, rotation 0\n");
        // Drops what the bring-up recorded, so later checks see only the requests of the present
        // under test.
        fake.forget_calls();
        crtc_connectors.clear();
    }

    // The present, its log, and the requests it made.
    std::string present(void (*how)(Display&))
    {
        // Takes a plain function pointer, so the present functions, display_close and lambdas
        // without captures can all be run and recorded this way.
        fake.forget_calls();
        FdCapture log(2);
        how(screen);
        log.restore();
        // A flip completes at once here; nothing would send its event.
        display.flip_pending = 0;
        return log.text();
    }
};

TEST(KmsRequests, BringUpCreatesTwo320x240BuffersOfDepth24AndSetsTheChosenMode)
{
    RecordingKms kms;
    {
        FdCapture log(2);
        // Called directly and not through open(), which would discard the recorded requests that
        // this test is about.
        ASSERT_EQ(kms_open(display, kms.node.c_str(), kms.fake.ops()), 0);
    }
    // GETRESOURCES and GETCONNECTOR come in pairs, first for the counts and then for the lists.
    // One GETENCODER is enough because the current encoder already drives CRTC 37. Each buffer is
    // created, registered and mapped before the next one, and the mode is set last, when there is
    // a framebuffer to show.
    EXPECT_EQ(kms.fake.requests(),
              (std::vector<unsigned long>{DRM_IOCTL_VERSION, DRM_IOCTL_SET_MASTER, DRM_IOCTL_GET_CAP,
                                          DRM_IOCTL_MODE_GETRESOURCES, DRM_IOCTL_MODE_GETRESOURCES,
                                          DRM_IOCTL_MODE_GETCONNECTOR, DRM_IOCTL_MODE_GETCONNECTOR,
                                          DRM_IOCTL_MODE_GETENCODER, DRM_IOCTL_MODE_CREATE_DUMB, DRM_IOCTL_MODE_ADDFB,
                                          DRM_IOCTL_MODE_MAP_DUMB, DRM_IOCTL_MODE_CREATE_DUMB, DRM_IOCTL_MODE_ADDFB,
                                          DRM_IOCTL_MODE_MAP_DUMB, DRM_IOCTL_MODE_SETCRTC}));
    EXPECT_EQ(kms.fake.calls_of(DRM_IOCTL_GET_CAP).at(0).as<drm_get_cap>().capability, 1u) << "DRM_CAP_DUMB_BUFFER";

    const std::vector<IoctlCall> creates = kms.fake.calls_of(DRM_IOCTL_MODE_CREATE_DUMB);
    const std::vector<IoctlCall> fbs = kms.fake.calls_of(DRM_IOCTL_MODE_ADDFB);
    const std::vector<IoctlCall> maps = kms.fake.calls_of(DRM_IOCTL_MODE_MAP_DUMB);
    ASSERT_EQ(creates.size(), 2u);
    ASSERT_EQ(fbs.size(), 2u);
    ASSERT_EQ(maps.size(), 2u);
    for (uint32_t b = 0; b < 2; b++) {
        SCOPED_TRACE(b);
        const auto create = creates[b].as<drm_mode_create_dumb>();
        EXPECT_EQ(create.width, 320u);
        EXPECT_EQ(create.height, 240u);
        EXPECT_EQ(create.bpp, 32u);
        EXPECT_EQ(create.flags, 0u);
        const auto fb = fbs[b].as<drm_mode_fb_cmd>();
        EXPECT_EQ(fb.width, 320u);
        EXPECT_EQ(fb.height, 240u);
        EXPECT_EQ(fb.pitch, 1280u);
        EXPECT_EQ(fb.bpp, 32u);
        // 24 bits of colour in a 32-bit pixel: the top byte carries nothing, which is why the copy
        // clears it.
        EXPECT_EQ(fb.depth, 24u);
        EXPECT_EQ(fb.handle, b + 1);
        EXPECT_EQ(maps[b].as<drm_mode_map_dumb>().handle, b + 1);
    }
    EXPECT_EQ(display.fb_id[0], 61u);
    EXPECT_EQ(display.fb_id[1], 62u);
    EXPECT_EQ(display.size, 307200u);

    const auto crtc = kms.fake.calls_of(DRM_IOCTL_MODE_SETCRTC).at(0).as<drm_mode_crtc>();
    EXPECT_EQ(crtc.crtc_id, 37u);
    // The first buffer goes on screen here, so the first page flip has to show the second, 62.
    EXPECT_EQ(crtc.fb_id, 61u);
    EXPECT_EQ(crtc.x, 0u);
    EXPECT_EQ(crtc.y, 0u);
    EXPECT_EQ(crtc.count_connectors, 1u);
    // Checked from the copy taken during the request, since the recorded argument holds only a
    // pointer to the list.
    EXPECT_EQ(kms.crtc_connectors, (std::vector<std::vector<uint32_t>>{{39}}));
    EXPECT_EQ(crtc.mode_valid, 1u);
    // The preferred mode, the second of the list, whole.
    EXPECT_EQ(crtc.mode.clock, 6400u);
    EXPECT_EQ(crtc.mode.hdisplay, 320);
    EXPECT_EQ(crtc.mode.vdisplay, 240);
    EXPECT_EQ(crtc.mode.htotal, 400);
    EXPECT_EQ(crtc.mode.vtotal, 267);
    EXPECT_EQ(crtc.mode.vrefresh, 60u);
    // 0x40 | 8, driver and preferred, passed on unchanged from the connector's list.
    EXPECT_EQ(crtc.mode.type, 0x48u);
    EXPECT_STREQ(crtc.mode.name, "320x240");
}

// A node that does not know DRM's requests (a framebuffer, a plain file given as --dri) is named
// as such, rather than as a DRM device that another program holds.
TEST(KmsRequests, ANodeThatIsNoDrmDeviceIsNamedAsSuch)
{
    RecordingKms kms;
    // Has to take the place of the successful answer that the fixture's constructor registered.
    kms.fake.answer(DRM_IOCTL_VERSION, {-1, ENOTTY, {}, {}});
    FdCapture log(2);
    EXPECT_EQ(kms_open(display, kms.node.c_str(), kms.fake.ops()), -1);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: kms: " + kms.node + ": not a DRM device\n");
    // The search stops at the first refusal: no master is requested, and no resources are queried.
    EXPECT_EQ(kms.fake.requests(), (std::vector<unsigned long>{DRM_IOCTL_VERSION}));
    EXPECT_EQ(display.device.fd, -1);
}

TEST(KmsRequests, FramesGoOutByPageFlipsWithACompletionEventAlternatingTheBuffers)
{
    RecordingKms kms;
    kms.open();
    fill_canvas(0x00336699);
    // Bring-up left 61 on screen, so the flips go to 62, 61 and 62. A repeated id would mean
    // drawing into the buffer being shown.
    for (uint32_t fb : {62u, 61u, 62u}) {
        SCOPED_TRACE(fb);
        EXPECT_EQ(kms.present(present_canvas), "");
        const std::vector<IoctlCall> calls = kms.fake.calls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].request, DRM_IOCTL_MODE_PAGE_FLIP);
        const auto flip = calls[0].as<drm_mode_crtc_page_flip>();
        EXPECT_EQ(flip.crtc_id, 37u);
        EXPECT_EQ(flip.fb_id, fb);
        EXPECT_EQ(flip.flags, 1u) << "DRM_MODE_PAGE_FLIP_EVENT only";
        EXPECT_EQ(flip.reserved, 0u);
        EXPECT_EQ(flip.user_data, 0u);
    }
    // Both buffers, mapped from the fake's memory at the offsets MAP_DUMB gave, hold the frame.
    for (size_t at : {size_t{0}, size_t{RecordingKms::BUFFER_BYTES} - 4, size_t{RecordingKms::BUFFER_BYTES},
                      size_t{2 * RecordingKms::BUFFER_BYTES} - 4}) {
        // The offsets are 0, 307196, 307200 and 614396: the first and the last pixel of each
        // buffer.
        uint32_t pixel;
        memcpy(&pixel, kms.fake.memory().data() + at, 4);
        EXPECT_EQ(pixel, 0x00336699u) << "byte " << at;
    }
}

TEST(KmsRequests, RefusalsStepDownFromFlipToDirtyNoticeToSetCrtc)
{
    struct Case {
        const char* name;
        std::vector<unsigned long> refused;
        std::vector<unsigned long> first;  // the requests of the first present
        // Shows what was remembered: the next present begins with the last method reached and does
        // not go through the chain again.
        std::vector<unsigned long> later;  // and of the next one
        PresentMode mode_after;
    };
    const Case cases[] = {
        {"flips refused",
         {DRM_IOCTL_MODE_PAGE_FLIP},
         {DRM_IOCTL_MODE_PAGE_FLIP, DRM_IOCTL_MODE_DIRTYFB},
         {DRM_IOCTL_MODE_DIRTYFB},
         PresentMode::dirty_framebuffer},
        {"flips and dirty notices refused",
         {DRM_IOCTL_MODE_PAGE_FLIP, DRM_IOCTL_MODE_DIRTYFB},
         {DRM_IOCTL_MODE_PAGE_FLIP, DRM_IOCTL_MODE_DIRTYFB, DRM_IOCTL_MODE_SETCRTC},
         {DRM_IOCTL_MODE_SETCRTC},
         PresentMode::set_crtc},
        {"everything refused",
         {DRM_IOCTL_MODE_PAGE_FLIP, DRM_IOCTL_MODE_DIRTYFB, DRM_IOCTL_MODE_SETCRTC},
         {DRM_IOCTL_MODE_PAGE_FLIP, DRM_IOCTL_MODE_DIRTYFB, DRM_IOCTL_MODE_SETCRTC},
         {DRM_IOCTL_MODE_SETCRTC},
         PresentMode::set_crtc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingKms kms;
        kms.open();
        // Refusals start only after open(), because the bring-up itself needs SETCRTC to succeed.
        // In the last case SETCRTC fails as well, but nothing comes after it, so it stays the
        // method and is tried at each present.
        for (unsigned long r : c.refused)
            kms.fake.refuse(r, EINVAL);
        (void)kms.present(present_canvas);
        EXPECT_EQ(kms.fake.requests(), c.first);
        EXPECT_EQ(display.present_mode, c.mode_after);
        // Every fall-back shows the buffer already on screen: framebuffer 61, the whole panel.
        for (const IoctlCall& call : kms.fake.calls_of(DRM_IOCTL_MODE_DIRTYFB)) {
            const auto d = call.as<drm_mode_fb_dirty_cmd>();
            EXPECT_EQ(d.fb_id, 61u);
            EXPECT_EQ(d.flags, 0u);
            EXPECT_EQ(d.num_clips, 1u);
        }
        // A whole-frame notice is a single clip covering the panel, with exclusive right and
        // bottom edges.
        for (const std::vector<drm_clip_rect>& clips : kms.dirty_clips) {
            ASSERT_EQ(clips.size(), 1u);
            EXPECT_EQ((std::vector<int>{clips[0].x1, clips[0].y1, clips[0].x2, clips[0].y2}),
                      (std::vector<int>{0, 0, 320, 240}));
        }
        for (const IoctlCall& call : kms.fake.calls_of(DRM_IOCTL_MODE_SETCRTC)) {
            const auto crtc = call.as<drm_mode_crtc>();
            EXPECT_EQ(crtc.fb_id, 61u);
            EXPECT_EQ(crtc.crtc_id, 37u);
            EXPECT_EQ(crtc.mode_valid, 1u);
            EXPECT_EQ(crtc.mode.hdisplay, 320);
        }
        (void)kms.present(present_canvas);
        EXPECT_EQ(kms.fake.requests(), c.later) << "a refused method is not tried again";
    }
}

TEST(KmsRequests, PartialUpdatesAnnounceTheRowsWrittenAndARefusalPresentsTheWholeFrame)
{
    {
        // Each half has its own block because both fixtures use the one screen: the first must be
        // released before the second resets it.
        RecordingKms kms;
        kms.open();
        EXPECT_EQ(kms.present([](Display& d) { present_rows(d, 10, 14); }), "");
        EXPECT_EQ(kms.fake.requests(), std::vector<unsigned long>{DRM_IOCTL_MODE_DIRTYFB});
        EXPECT_EQ(kms.fake.calls_of(DRM_IOCTL_MODE_DIRTYFB).at(0).as<drm_mode_fb_dirty_cmd>().fb_id, 61u)
            << "the buffer on screen";
        ASSERT_EQ(kms.dirty_clips.size(), 1u);
        ASSERT_EQ(kms.dirty_clips[0].size(), 1u);
        const drm_clip_rect r = kms.dirty_clips[0][0];
        // Rows 10 to 13 at full width; the end row 14 is exclusive, so partial_rows grows by 14 -
        // 10 = 4.
        EXPECT_EQ((std::vector<int>{r.x1, r.y1, r.x2, r.y2}), (std::vector<int>{0, 10, 320, 14}));
        EXPECT_EQ(display.partial_updates, PartialUpdates::working);
        EXPECT_EQ(display.partial_rows, 4);
    }
    {
        RecordingKms kms;
        kms.open();
        kms.fake.refuse(DRM_IOCTL_MODE_DIRTYFB, EOPNOTSUPP);
        EXPECT_EQ(kms.present([](Display& d) { present_rows(d, 10, 14); }),
                  "gridlaunch-ui: kms: partial updates refused (DIRTYFB: Operation not supported), drawing whole "
                  "frames\n");
        // The same call that met the refusal goes on to present the whole frame, so the caller
        // need not try again. The flip shows the other buffer, 62.
        EXPECT_EQ(kms.fake.requests(), (std::vector<unsigned long>{DRM_IOCTL_MODE_DIRTYFB, DRM_IOCTL_MODE_PAGE_FLIP}));
        EXPECT_EQ(kms.fake.calls_of(DRM_IOCTL_MODE_PAGE_FLIP).at(0).as<drm_mode_crtc_page_flip>().fb_id, 62u);
        EXPECT_EQ(display.partial_updates, PartialUpdates::refused);
        (void)kms.present([](Display& d) { present_rows(d, 20, 24); });
        EXPECT_EQ(kms.fake.requests(), std::vector<unsigned long>{DRM_IOCTL_MODE_PAGE_FLIP})
            << "whole frames from now on";
    }
}

// The display and a sound card's control device each answer through the calls bound to their own
// handle: both fakes serve one test, and each records only what was sent to it.
TEST(KmsRequests, ADisplayAndASoundCardOnTwoFakesInOneTest)
{
    RecordingKms kms;
    kms.open();
    FakeControl control({{5, "Builtin Speaker Switch", {1}}});
    fill_canvas(0x00336699);
    EXPECT_EQ(kms.present(present_canvas), "");
    // Turning the switch off reads the element first and then writes it, hence the two requests
    // expected below.
    EXPECT_EQ(ctl_write_switch(control.device(), 5, 0), 0);
    EXPECT_EQ(kms.fake.requests(), std::vector<unsigned long>{DRM_IOCTL_MODE_PAGE_FLIP});
    EXPECT_EQ(control.fake.requests(),
              (std::vector<unsigned long>{SNDRV_CTL_IOCTL_ELEM_READ, SNDRV_CTL_IOCTL_ELEM_WRITE}));
    EXPECT_EQ(control.writes(1), (std::vector<FakeControl::Write>{{5, {0}}}));
    EXPECT_EQ(kms.fake.opened(), std::vector<std::string>{kms.node});
    // The control fake was handed over as a ready device, so no path was opened through it, while
    // the display opened its node.
    EXPECT_TRUE(control.fake.opened().empty());
}

TEST(KmsRequests, CloseRemovesBothFramebuffersAndBuffers)
{
    RecordingKms kms;
    kms.open();
    (void)kms.present(display_close);
    // Buffer by buffer, the framebuffer is removed before the dumb buffer it refers to is
    // destroyed.
    EXPECT_EQ(kms.fake.requests(), (std::vector<unsigned long>{DRM_IOCTL_MODE_RMFB, DRM_IOCTL_MODE_DESTROY_DUMB,
                                                               DRM_IOCTL_MODE_RMFB, DRM_IOCTL_MODE_DESTROY_DUMB}));
    const std::vector<IoctlCall> calls = kms.fake.calls();
    ASSERT_EQ(calls.size(), 4u);
    // The argument of RMFB is a bare framebuffer id and not a struct, so it is read as one 32-bit
    // number.
    EXPECT_EQ(calls[0].as<uint32_t>(), 61u);
    EXPECT_EQ(calls[1].as<drm_mode_destroy_dumb>().handle, 1u);
    EXPECT_EQ(calls[2].as<uint32_t>(), 62u);
    EXPECT_EQ(calls[3].as<drm_mode_destroy_dumb>().handle, 2u);
    EXPECT_EQ(display.device.fd, -1);
}

// One event as the kernel lays it out: type, length, then the vblank fields.
std::vector<uint8_t> event(uint32_t type, uint32_t length, uint32_t sec = 0, uint32_t usec = 0)
{
    // At least the 8-byte header is built, even when length claims less, so a test can make an
    // event whose length field is false.
    std::vector<uint8_t> e(length < 8 ? 8 : length, 0);
    memcpy(e.data(), &type, 4);
    memcpy(e.data() + 4, &length, 4);
    // The timestamp ends at byte 24, after the header and 8 bytes of user data, so shorter events
    // carry none. A full event is 32 bytes long.
    if (length >= 24) {
        memcpy(e.data() + 16, &sec, 4);
        memcpy(e.data() + 20, &usec, 4);
    }
    return e;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length)
{
    // Only the buffer gets shorter; the length field inside still promises the full event, as when
    // a read ends in the middle of one.
    bytes.resize(length);
    return bytes;
}

TEST(FlipEvents, ByteBuffers)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // 1 where the walk ends without finding a completion, 0 as soon as one is found, even if
        // its latency is not counted.
        int pending_after;
        int counted;
        // At most one flip is counted in each case, so the total and the maximum must both equal
        // it. Type 2 is the flip completion and type 1 a vblank. A stamp of 100 s and 3000
        // microseconds gives 100.003 - 100.0 = 0.003; without a complete event the time now gives
        // 100.25 - 100.0 = 0.250.
        double latency;  // of the counted flip
    };
    // The flip was queued at 100.000 s; "now" is 100.250 s.
    const Case cases[] = {
        {"one completion 3 ms later", event(2, 32, 100, 3000), 0, 1, 0.003},
        {"a vblank event before the completion", join({event(1, 32, 100, 1000), event(2, 32, 100, 16000)}), 0, 1,
         0.016},
        {"an event of odd length before it", join({event(7, 12), event(2, 32, 100, 5000)}), 0, 1, 0.005},
        {"a completion too short for a timestamp takes the time now", event(2, 16), 0, 1, 0.250},
        {"older than the queuing: ends the wait, not counted", event(2, 32, 99, 999000), 0, 0, 0},
        {"ten seconds late: ends the wait, not counted", event(2, 32, 110, 0), 0, 0, 0},
        {"just under ten seconds: counted", event(2, 32, 109, 999000), 0, 1, 9.999},
        {"a length below 8 ends the walk", join({event(5, 4), event(2, 32, 100, 3000)}), 1, 0, 0},
        {"a length of 0 ends the walk", join({event(5, 0), event(2, 32, 100, 3000)}), 1, 0, 0},
        {"fewer than 8 bytes left after an event", join({event(1, 32), std::vector<uint8_t>{2, 0, 0, 0, 32, 0, 0}}), 1,
         0, 0},
        {"a completion cut short by the read takes the time now", cut(event(2, 32, 100, 3000), 20), 0, 1, 0.250},
        {"only the first of two completions counts", join({event(2, 32, 100, 2000), event(2, 32, 100, 4000)}), 0, 1,
         0.002},
        {"no completion among the events", join({event(1, 32), event(1, 32)}), 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display = DisplayState{};
        display.flip_pending = 1;
        display.flip_submitted = 100.0;
        kms_take_events(display, c.bytes.data(), c.bytes.size(), 100.25);
        EXPECT_EQ(display.flip_pending, c.pending_after);
        EXPECT_EQ(display.flip_count, c.counted);
        EXPECT_NEAR(display.flip_total, c.latency, 1e-6);
        EXPECT_NEAR(display.flip_max, c.latency, 1e-6);
    }
    display = DisplayState{};
}

TEST(FlipEvents, NothingIsCountedWhileNoFlipIsPending)
{
    display = DisplayState{};
    // A well-formed completion, so only the missing pending flip can be the reason that it is not
    // counted.
    std::vector<uint8_t> e = event(2, 32, 0, 3000);
    kms_take_events(display, e.data(), e.size(), 1.0);
    EXPECT_EQ(display.flip_count, 0);
    EXPECT_EQ(display.flip_pending, 0);
}

TEST(FlipEvents, StatisticsKeepTheLargestLatency)
{
    display = DisplayState{};
    // The largest value is in the middle, so keeping the first or the last would fail. The sum is
    // 4 + 9 + 2 = 15 ms.
    for (uint32_t usec : {4000u, 9000u, 2000u}) {
        display.flip_pending = 1;
        display.flip_submitted = 50.0;
        std::vector<uint8_t> e = event(2, 32, 50, usec);
        // The time now is ten seconds after the queuing, so the small latencies can only have come
        // from the event's own timestamp.
        kms_take_events(display, e.data(), e.size(), 60.0);
    }
    EXPECT_EQ(display.flip_count, 3);
    EXPECT_NEAR(display.flip_total, 0.015, 1e-9);
    EXPECT_NEAR(display.flip_max, 0.009, 1e-9);
    display = DisplayState{};
}

// A pipe stands in for the device's event stream.
struct EventPipe {
    int fds[2] = {-1, -1};
    EventPipe()
    {
        // Non-blocking, so reading an empty pipe returns -1 and the tests can check what is left
        // without hanging.
        EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        display = DisplayState{};
        // Only the descriptor is set: waiting for a flip needs nothing else from the device.
        display.device.fd = fds[0];
    }
    ~EventPipe()
    {
        close(fds[0]);
        close(fds[1]);
        // The pipe is closed by now, so the record must not keep its descriptor number.
        display = DisplayState{};
    }
    void send(const std::vector<uint8_t>& bytes) const
    {
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

TEST(WaitForFlip, ReadsTheCompletionFromTheDevice)
{
    EventPipe events;
    display.flip_pending = 1;
    display.flip_submitted = 200.0;
    // Both events, 64 bytes, are waiting before the call; one read has to find the completion
    // behind the vblank.
    events.send(join({event(1, 32, 200, 1000), event(2, 32, 200, 7000)}));
    wait_for_flip(display);
    EXPECT_EQ(display.flip_pending, 0);
    EXPECT_EQ(display.flip_count, 1);
    EXPECT_NEAR(display.flip_total, 0.007, 1e-9);
    char left;
    EXPECT_EQ(read(events.fds[0], &left, 1), -1) << "the whole read was taken";
}

TEST(WaitForFlip, GivesUpWithoutACompletionAndCountsNothing)
{
    EventPipe events;
    display.flip_pending = 1;
    display.flip_submitted = 0;
    events.send(event(1, 32));  // a vblank, not the flip
    wait_for_flip(display);
    // Cleared although no completion came, so one lost event does not leave later presents waiting
    // for the same flip.
    EXPECT_EQ(display.flip_pending, 0);
    EXPECT_EQ(display.flip_count, 0);
}

TEST(WaitForFlip, ReturnsAtOnceWithNoFlipPending)
{
    EventPipe events;
    events.send(event(2, 32, 0, 0));
    wait_for_flip(display);
    uint8_t unread[32];
    // All 32 bytes are still in the pipe, so the call returned on the flag alone.
    EXPECT_EQ(read(events.fds[0], unread, sizeof unread), 32) << "the device was not read";
}

TEST(KmsStatistics, LinesOnlyForWhatWasCounted)
{
    struct Case {
        const char* name;
        int flips;
        double flip_total, flip_max;
        int partials, rows;
        double partial_total, partial_max;
        const char* log;
    };
    // Averages are total over count: 0.050 s over 4 flips is 12.5 ms, and 0.0012 s over 2 updates
    // is 0.6 ms. Rows are divided as whole numbers, so 7 rows in 2 updates are logged as 3. A
    // count of zero suppresses its line, and with it the division.
    const Case cases[] = {
        {"nothing counted", 0, 0, 0, 0, 0, 0, 0, ""},
        {"flips only", 4, 0.050, 0.0169, 0, 0, 0, 0,
         "gridlaunch-ui: kms: 4 page flips, 12.5 ms on average, 16.9 ms at most\n"},
        {"partial updates of 3 and 4 rows", 0, 0, 0, 2, 7, 0.0012, 0.0007,
         "gridlaunch-ui: kms: 2 partial updates (3 rows on average), 0.6 ms on average, 0.7 ms at most\n"},
        {"both", 1, 0.003, 0.003, 120, 360, 0.12, 0.0042,
         "gridlaunch-ui: kms: 1 page flips, 3.0 ms on average, 3.0 ms at most\n"
         "gridlaunch-ui: kms: 120 partial updates (3 rows on average), 1.0 ms on average, 4.2 ms at most\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display = DisplayState{};
        display.flip_count = c.flips;
        display.flip_total = c.flip_total;
        display.flip_max = c.flip_max;
        display.partial_count = c.partials;
        display.partial_rows = c.rows;
        display.partial_total = c.partial_total;
        display.partial_max = c.partial_max;
        FdCapture log(2);
        kms_log_statistics(display);
        log.restore();
        EXPECT_EQ(log.text(), c.log);
    }
    display = DisplayState{};
}

// A 320x240 "device" that refuses every request (/dev/null answers ENOTTY), with two mapped
// buffers: the present paths run as they would on a driver that refuses everything.
struct RefusingDevice {
    static constexpr size_t SIZE = 320 * 240 * 4;
    RefusingDevice()
    {
        screen = Display{};
        screen.backend = &KMS_BACKEND;
        // A real descriptor, so the requests reach the kernel and not a fake. The geometry and ids
        // below are set by hand because no bring-up could succeed here.
        display.device.fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        display.width = 320;
        display.height = 240;
        display.pitch = 1280;
        display.size = SIZE;
        display.crtc_id = 31;
        display.connector_id = 32;
        for (int b = 0; b < 2; b++) {
            // Zeroed mappings stand for the two buffers; a pixel that was never drawn reads as 0.
            display.map[b] = mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            memset(display.map[b], 0, SIZE);
            // Framebuffers 40 and 41 and handles 1 and 2 are all non-zero, so the close test can
            // see them go back to 0.
            display.fb_id[b] = static_cast<uint32_t>(40 + b);
            display.handle[b] = static_cast<uint32_t>(1 + b);
        }
    }
    ~RefusingDevice()
    {
        // Also runs after a test that has closed the screen, so it must cope with a record that is
        // already released.
        kms_release(display);
        screen = Display{};
    }
    static uint32_t at(int b, int x, int y)
    {
        uint32_t v;
        // Rows are 1280 bytes apart and pixels 4 bytes wide; the buffer must still be mapped, so
        // this cannot be used after a close.
        memcpy(&v, static_cast<const uint8_t*>(display.map[b]) + y * 1280 + x * 4, 4);
        return v;
    }
};

// How /dev/null refuses a request here: ENOTTY from the kernel, ENOSYS from an emulator that does
// not pass unknown requests on.
std::string refusal(unsigned long request)
{
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    uint8_t arg[128] = {};
    errno = 0;
    int r = ioctl(fd, request, arg);
    // The reason is taken before close(), which could change errno.
    std::string why = r < 0 ? strerror(errno) : "no refusal";
    close(fd);
    return why;
}

TEST(KmsPresent, RefusedFlipsStepDownToDirtyNoticesThenToSetCrtcForGood)
{
    RefusingDevice device;
    fill_canvas(0xFF123456);
    FdCapture first(2);
    present_canvas(screen);
    first.restore();
    // One present goes through all three methods in turn and logs each refusal with the method
    // that comes next; SETCRTC, the last, names none.
    EXPECT_EQ(first.text(), "gridlaunch-ui: kms: PAGE_FLIP: " + refusal(DRM_IOCTL_MODE_PAGE_FLIP) +
                                ", trying DIRTYFB\n"
                                "gridlaunch-ui: kms: DIRTYFB: " +
                                refusal(DRM_IOCTL_MODE_DIRTYFB) +
                                ", using SETCRTC\n"
                                "gridlaunch-ui: kms: SETCRTC: " +
                                refusal(DRM_IOCTL_MODE_SETCRTC) + "\n");
    EXPECT_EQ(display.present_mode, PresentMode::set_crtc);
    EXPECT_EQ(display.current, 0) << "the refused flip did not change the buffer on screen";
    EXPECT_EQ(display.flip_pending, 0);
    // The frame was first drawn into buffer 1 for the flip. As the flip was refused, buffer 0 is
    // still the one shown and needs the frame too, so both hold it.
    EXPECT_EQ(RefusingDevice::at(0, 0, 0), 0x123456u) << "the frame is copied to the buffer on screen";
    EXPECT_EQ(RefusingDevice::at(0, 319, 239), 0x123456u);
    EXPECT_EQ(RefusingDevice::at(1, 160, 120), 0x123456u);

    fill_canvas(0x00ABCDEF);
    FdCapture second(2);
    present_canvas(screen);
    second.restore();
    EXPECT_EQ(second.text(), "gridlaunch-ui: kms: SETCRTC: " + refusal(DRM_IOCTL_MODE_SETCRTC) + "\n")
        << "no second try of flips or dirty notices; SETCRTC logged every time";
    EXPECT_EQ(RefusingDevice::at(0, 5, 5), 0xABCDEFu) << "drawn straight into the buffer on screen";
    // The old colour is still there: without flips there is no need to draw into the hidden
    // buffer.
    EXPECT_EQ(RefusingDevice::at(1, 5, 5), 0x123456u) << "the other buffer is left alone";
    EXPECT_EQ(display.present_mode, PresentMode::set_crtc);
}

TEST(KmsPresent, ARefusedPartialUpdateTurnsThemOffAndPresentsTheWholeFrame)
{
    RefusingDevice device;
    // Starting at the last method keeps the whole-frame fall-back to a single request and a single
    // log line, apart from the refused partial update.
    display.present_mode = PresentMode::set_crtc;
    display.partial_updates = PartialUpdates::untried;
    fill_canvas(0x00101010);
    FdCapture log(2);
    present_rows(screen, 10, 14);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: kms: partial updates refused (DIRTYFB: " + refusal(DRM_IOCTL_MODE_DIRTYFB) +
                              "), drawing whole frames\n"
                              "gridlaunch-ui: kms: SETCRTC: " +
                              refusal(DRM_IOCTL_MODE_SETCRTC) + "\n");
    EXPECT_EQ(display.partial_updates, PartialUpdates::refused);
    // Only partial updates that went through are counted, so a refused one does not distort the
    // averages logged at close.
    EXPECT_EQ(display.partial_count, 0);
    EXPECT_EQ(display.partial_rows, 0);
    EXPECT_EQ(RefusingDevice::at(0, 0, 0), 0x101010u) << "the whole frame, not only rows 10-13";
    EXPECT_EQ(RefusingDevice::at(0, 319, 239), 0x101010u);

    FdCapture later(2);
    present_rows(screen, 20, 24);
    later.restore();
    EXPECT_EQ(later.text(), "gridlaunch-ui: kms: SETCRTC: " + refusal(DRM_IOCTL_MODE_SETCRTC) + "\n")
        << "no further partial update is tried";
}

TEST(KmsPresent, AnEmptyBandIsAWholeFrameAndAnOffPanelBandSendsNothing)
{
    RefusingDevice device;
    display.present_mode = PresentMode::set_crtc;
    fill_canvas(0x00202020);
    FdCapture empty(2);
    // First and end are equal. This is taken as a request for the whole frame and not as nothing
    // to draw, hence the SETCRTC in the log.
    present_rows(screen, 30, 30);
    empty.restore();
    EXPECT_EQ(empty.text(), "gridlaunch-ui: kms: SETCRTC: " + refusal(DRM_IOCTL_MODE_SETCRTC) + "\n");
    EXPECT_EQ(display.partial_updates, PartialUpdates::untried) << "no partial update was tried";

    // A 320x100 panel: rows 150-159 land nowhere, so no dirty notice goes out at all.
    display.height = 100;
    FdCapture nowhere(2);
    present_rows(screen, 150, 160);
    nowhere.restore();
    EXPECT_EQ(nowhere.text(), "");
    // Still untried: nothing was sent, so nothing was learnt about whether the driver accepts
    // partial updates.
    EXPECT_EQ(display.partial_updates, PartialUpdates::untried);
}

TEST(KmsClose, ReleasesTheBuffersAndTheDeviceAndLogsTheStatistics)
{
    RefusingDevice device;
    display.flip_count = 2;
    // 0.010 s over 2 flips is the average of 5.0 ms in the log.
    display.flip_total = 0.010;
    display.flip_max = 0.006;
    FdCapture log(2);
    display_close(screen);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: kms: 2 page flips, 5.0 ms on average, 6.0 ms at most\n");
    EXPECT_EQ(display.device.fd, -1);
    // Cleared pointers and ids are what let the fixture's destructor release the record a second
    // time.
    EXPECT_EQ(display.map[0], nullptr);
    EXPECT_EQ(display.map[1], nullptr);
    EXPECT_EQ(display.fb_id[0], 0u);
    EXPECT_EQ(display.handle[1], 0u);

    FdCapture after(2);
    // With the descriptor at -1 and the buffers unmapped, both presents must return before they
    // draw or send a request; otherwise they would write through null pointers or log a refusal.
    present_canvas(screen);
    present_rows(screen, 0, 10);
    after.restore();
    EXPECT_EQ(after.text(), "") << "presents after close do nothing";
}

}  // namespace
