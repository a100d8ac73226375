// DRM/KMS output on a device node.
#pragma once

// Brings up DRM/KMS on path: 0 with display.kms_fd open, -1 when the device cannot drive the
// panel. An open failure other than a missing node is logged.
[[nodiscard]] int kms_open(const char* path);
