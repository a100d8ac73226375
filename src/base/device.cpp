#include "base/device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int kernel_open(void*, const char* path, int flags)
{
    return open(path, flags);
}

int kernel_close(void*, int fd)
{
    return close(fd);
}

int kernel_ioctl(void*, int fd, unsigned long request, void* arg)
{
    return ioctl(fd, request, arg);
}

ssize_t kernel_read(void*, int fd, void* buffer, size_t size)
{
    return read(fd, buffer, size);
}

int kernel_poll(void*, int fd, short events, int timeout_ms)
{
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeout_ms);
}

void* kernel_mmap(void*, int fd, size_t length, off_t offset)
{
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
}

int kernel_munmap(void*, void* address, size_t length)
{
    return munmap(address, length);
}

}  // namespace

const DeviceOps KERNEL_DEVICE = {kernel_open, kernel_close, kernel_ioctl,  kernel_read,
                                 kernel_poll, kernel_mmap,  kernel_munmap, nullptr};

int device_open(Device& device, const DeviceOps& ops, const char* path, int flags)
{
    device.ops = &ops;
    device.fd = ops.open(ops.context, path, flags);
    return device.fd < 0 ? -1 : 0;
}

int device_ioctl(const Device& device, unsigned long request, void* arg)
{
    return device.ops->ioctl(device.ops->context, device.fd, request, arg);
}

ssize_t device_read(const Device& device, void* buffer, size_t size)
{
    return device.ops->read(device.ops->context, device.fd, buffer, size);
}

int device_poll(const Device& device, short events, int timeout_ms)
{
    return device.ops->poll(device.ops->context, device.fd, events, timeout_ms);
}

void* device_mmap(const Device& device, size_t length, off_t offset)
{
    return device.ops->mmap(device.ops->context, device.fd, length, offset);
}

void device_munmap(const Device& device, void* address, size_t length)
{
    (void)device.ops->munmap(device.ops->context, address, length);
}

void device_close(Device& device)
{
    if (device.fd >= 0)
        (void)device.ops->close(device.ops->context, device.fd);
    device.fd = -1;
}
