// The panel under the display and its DRM/KMS half: the DRM/KMS screen record, the rotation
// chosen for the panel, and the turned, centred copy of canvas rows into a DRM buffer.
#pragma once

#include <cstdint>
#include <drm_mode.h>

#include "base/device.h"

// How whole frames reach the panel: by page flip, else by drawing into the buffer on screen and
// a dirty-framebuffer notice, else by setting the CRTC again. Each step down is for good.
enum class PresentMode { page_flip, dirty_framebuffer, set_crtc };

// Whether partial updates (one clip rectangle) have been tried, were taken or were refused;
// once refused, every update is a whole frame.
enum class PartialUpdates { untried, working, refused };

// The DRM/KMS screen as the program drives it: the device, panel and buffers, how frames reach
// it, and the flip and partial-update statistics logged at close.
struct DisplayState {
    Device device;  // the DRM/KMS node, fd -1 while none is open
    int32_t width = 0;
    int32_t height = 0;
    int32_t rotation = 0;
    int32_t current = 0;
    int32_t flip_pending = 0;
    PresentMode present_mode = PresentMode::page_flip;
    PartialUpdates partial_updates = PartialUpdates::untried;
    double flip_submitted = 0;
    double flip_total = 0;
    double flip_max = 0;
    double partial_total = 0;
    double partial_max = 0;
    int32_t flip_count = 0;
    int32_t partial_count = 0;
    int32_t partial_rows = 0;
    uint32_t crtc_id = 0;
    uint32_t connector_id = 0;
    uint32_t fb_id[2] = {0, 0};
    uint32_t handle[2] = {0, 0};
    uint32_t pitch = 0;
    uint64_t size = 0;
    void* map[2] = {nullptr, nullptr};
    drm_mode_modeinfo mode{};
};
static_assert(sizeof(drm_mode_modeinfo) == 68);

// Writes canvas rows first to end - 1, turned and centred, into buffer index of display; returns
// the rectangle of panel pixels written (all zero when none was).
[[nodiscard]] drm_clip_rect copy_rows_to_buffer(const DisplayState& display, int index, int first, int end);
// The rotation for --rotate on a width x height panel: "auto" turns a 240-319 wide panel at least
// 320 high a quarter; a number must be 0, 90, 180 or 270, anything else gives 0.
[[nodiscard]] int choose_rotation(const char* rotate, int width, int height);
