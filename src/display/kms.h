// DRM/KMS output on a device node: two dumb buffers, page flips with the dirty-framebuffer and
// set-CRTC fall-backs, partial updates, and the flip and partial-update statistics. Every call
// works on the screen record it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/device.h"
#include "display/panel.h"

// Brings up DRM/KMS on path, opened through ops: 0 with the first of two cleared buffers on
// screen, or -1. A node that cannot be opened leaves display as it was (only an error other than
// a missing node is logged); any later failure is logged and resets display, keeping partial
// updates off.
[[nodiscard]] int kms_open(DisplayState& display, const char* path, const DeviceOps& ops);

// The whole canvas by page flip, dirty notice or SETCRTC, stepping down for good the first time
// a method is refused.
void kms_present_canvas(DisplayState& display);

// Canvas rows first to min(end, 240) - 1 written into the buffer on screen and announced with
// one clip rectangle; the whole canvas instead for an empty band or once partial updates were
// refused. A refusal turns partial updates off and presents the whole canvas.
void kms_present_rows(DisplayState& display, int first, int end);

// Returns when the queued page flip has completed, or after at most 100 ms.
void wait_for_flip(DisplayState& display);
// Waits for a pending flip, logs the statistics, releases.
void kms_close(DisplayState& display);

// Unmaps and frees both buffers and closes the device; the statistics and mode stay.
void kms_release(DisplayState& display);

// Takes the events of one read from the device: a flip completion ends the pending flip and,
// when its latency is at least 0 and below 10 s, counts in the flip statistics. now is the time
// used for a completion too short to carry its own timestamp.
void kms_take_events(DisplayState& display, const uint8_t* bytes, size_t count, double now);

// The statistics lines of display_close, each only when its count is not zero.
void kms_log_statistics(const DisplayState& display);

// Reads the id lists (at most 32 of each) of display's device and chooses its connector, mode
// and CRTC (kms_find_connector); logs why when none can be used and returns -1, else 0.
[[nodiscard]] int kms_choose_output(DisplayState& display, const char* path, const char* driver);

// Walks the connectors in list order until one is connected, has a mode and a CRTC that can
// drive it; sets display.crtc_id, connector_id and mode (the preferred mode, else the first).
// path and driver name the device in the log lines. Returns 0 when a connector was chosen.
[[nodiscard]] int kms_find_connector(DisplayState& display, const char* path, const char* driver,
                                     std::span<const uint32_t> connectors, std::span<const uint32_t> crtcs);

// The log name of a connector type number ("HDMI-A", "Virtual", ...); "?" past the table.
[[nodiscard]] const char* connector_type_name(uint32_t type);
