// The splash's partial updates as a panel that keeps its own picture sees them: the display's
// DRM requests come to a fake device, which shows a whole buffer on a page flip or a set CRTC and
// copies only the clip rectangles of a dirty-framebuffer notice from the buffer to its panel.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <drm.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "device_fake.h"
#include "display/display.h"
#include "display/splash.h"
#include "render/canvas.h"
#include "render_fixtures.h"

namespace {

constexpr uint32_t FB_IDS[2] = {31, 32};
constexpr uint32_t NEVER_SHOWN = 0xDEADBEEF;

// A 320x240 panel on the fake device, both buffers mapped, page flips working. A request that
// names neither buffer fails with EINVAL.
class SplashPresent : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(events_, O_CLOEXEC | O_NONBLOCK), 0);
        for (auto& b : buffers_)
            b.assign(CANVAS_PIXELS, 0);
        panel_.assign(CANVAS_PIXELS, NEVER_SHOWN);
        screen_ = Display{};
        screen_.backend = &KMS_BACKEND;
        display.device = fake_.device(events_[0]);
        display.width = CANVAS_WIDTH;
        display.height = CANVAS_HEIGHT;
        display.pitch = CANVAS_WIDTH * 4;
        display.size = CANVAS_PIXELS * 4;
        display.crtc_id = 41;
        display.connector_id = 51;
        for (int b = 0; b < 2; b++) {
            display.fb_id[b] = FB_IDS[b];
            display.map[b] = buffers_[b].data();
        }

        fake_.on(DRM_IOCTL_MODE_SETCRTC,
                 [this](void* arg) { return show_whole(static_cast<drm_mode_crtc*>(arg)->fb_id); });
        fake_.on(DRM_IOCTL_MODE_PAGE_FLIP, [this](void* arg) {
            if (show_whole(static_cast<drm_mode_crtc_page_flip*>(arg)->fb_id) != 0)
                return -1;
            // A flip completes at once: its event waits on the descriptor.
            drm_event_vblank done{};
            done.base.type = DRM_EVENT_FLIP_COMPLETE;
            done.base.length = sizeof done;
            return write(events_[1], &done, sizeof done) == sizeof done ? 0 : -1;
        });
        fake_.on(DRM_IOCTL_MODE_DIRTYFB, [this](void* arg) {
            const auto* dirty = static_cast<drm_mode_fb_dirty_cmd*>(arg);
            const uint32_t* from = buffer_of(dirty->fb_id);
            if (!from) {
                errno = EINVAL;
                return -1;
            }
            const auto* rects = reinterpret_cast<const drm_clip_rect*>(static_cast<uintptr_t>(dirty->clips_ptr));
            for (uint32_t i = 0; i < dirty->num_clips; i++) {
                clips_.push_back(rects[i]);
                show(from, rects[i]);
            }
            return 0;
        });
    }
    void TearDown() override
    {
        screen_ = Display{};
        for (int fd : events_)
            if (fd >= 0)
                close(fd);
    }

    const uint32_t* buffer_of(uint32_t fb_id) const
    {
        for (int b = 0; b < 2; b++)
            if (fb_id == FB_IDS[b])
                return buffers_[b].data();
        return nullptr;
    }
    void show(const uint32_t* from, const drm_clip_rect& r)
    {
        for (int y = r.y1; y < r.y2; y++)
            for (int x = r.x1; x < r.x2; x++)
                panel_[static_cast<size_t>(y * CANVAS_WIDTH + x)] = from[y * CANVAS_WIDTH + x];
    }
    int show_whole(uint32_t fb_id)
    {
        const uint32_t* from = buffer_of(fb_id);
        if (!from) {
            errno = EINVAL;
            return -1;
        }
        show(from, drm_clip_rect{0, 0, CANVAS_WIDTH, CANVAS_HEIGHT});
        return 0;
    }
    // The first panel row that differs from the frame last drawn, or -1.
    int first_stale_row() const
    {
        for (int y = 0; y < CANVAS_HEIGHT; y++)
            for (int x = 0; x < CANVAS_WIDTH; x++)
                if (panel_[static_cast<size_t>(y * CANVAS_WIDTH + x)] != (canvas_at(x, y) & 0x00FFFFFFu))
                    return y;
        return -1;
    }

    FakeDevice fake_;
    Display screen_;
    DisplayState& display = screen_.kms;
    int events_[2] = {-1, -1};  // the display's descriptor is events_[0]; flip completions wait there
    std::vector<uint32_t> buffers_[2];
    std::vector<uint32_t> panel_;
    std::vector<drm_clip_rect> clips_;  // of every dirty notice, in order
};

// Each level's line covers the rows just uncovered, so the rows to send run from the level
// shown before (its line sat there) to the end of the new line.
TEST_F(SplashPresent, EachUpdateStartsAtThePreviousLevelSoNoLineIsLeftOnThePanel)
{
    // Red is the row, green the column; the top-left pixel is dark, so the line is light.
    Picture* picture = make_picture(0);
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        for (int x = 0; x < CANVAS_WIDTH; x++)
            picture->pixels[y * CANVAS_WIDTH + x] = static_cast<uint32_t>(y << 16 | (x & 0xFF) << 8 | 0x40);

    splash_show(screen_, *picture, 0, -1);
    EXPECT_TRUE(clips_.empty()) << "the first frame is a whole one";
    EXPECT_EQ(first_stale_row(), -1);

    const struct {
        int level;
        drm_clip_rect clip;
    } steps[] = {
        {3, {0, 0, 320, 5}},      {4, {0, 3, 320, 6}},       {50, {0, 4, 320, 52}},     {51, {0, 50, 320, 53}},
        {238, {0, 51, 320, 240}}, {239, {0, 238, 320, 240}}, {240, {0, 239, 320, 240}},
    };
    int shown = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "from level " << shown << " to " << s.level);
        const size_t before = clips_.size();
        splash_show(screen_, *picture, s.level, shown);
        shown = s.level;
        ASSERT_EQ(clips_.size(), before + 1) << "one partial update per level";
        const drm_clip_rect& r = clips_.back();
        EXPECT_EQ(r.x1, s.clip.x1);
        EXPECT_EQ(r.y1, s.clip.y1);
        EXPECT_EQ(r.x2, s.clip.x2);
        EXPECT_EQ(r.y2, s.clip.y2);
        EXPECT_EQ(first_stale_row(), -1) << "a row of an earlier frame is left on the panel";
    }
    // The sweep is over: the panel shows the picture itself.
    for (int y = 0; y < CANVAS_HEIGHT; y++)
        ASSERT_EQ(panel_[static_cast<size_t>(y * CANVAS_WIDTH + 7)], static_cast<uint32_t>(y << 16 | 7 << 8 | 0x40))
            << "row " << y;
    free(picture);
}

}  // namespace
