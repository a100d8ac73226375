#include "base/device_ioctl.h"

#include <sys/ioctl.h>

int kernel_ioctl(int fd, unsigned long request, void* arg)
{
    return ioctl(fd, request, arg);
}

DeviceIoctl drm_device_ioctl = kernel_ioctl;
DeviceIoctl sound_device_ioctl = kernel_ioctl;
