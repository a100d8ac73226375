// The one way the program sends requests to its devices: a pointer per kind of device, which
// calls ioctl() in the program and a recording stand-in in the host tests, so the records the
// devices depend on can be checked on a machine without them.
#pragma once

// One request to a device: what ioctl() returns, or -1 with errno set.
using DeviceIoctl = int (*)(int fd, unsigned long request, void* arg);

// Calls ioctl().
int kernel_ioctl(int fd, unsigned long request, void* arg);

// The DRM/KMS node's requests, and those of the ALSA control and PCM nodes; both kernel_ioctl.
extern DeviceIoctl drm_device_ioctl;
extern DeviceIoctl sound_device_ioctl;
