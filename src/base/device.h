// An opened device and the calls it is reached through, bound to it when it is opened (as
// tinyalsa binds its pcm_ops): the kernel's calls in the program, a recording stand-in's in the
// host tests. Each handle carries its own calls, so several stand-ins can serve one test.
#pragma once

#include <cstddef>
#include <sys/types.h>

// The calls a device may need; each takes the context of the record it came from. Each returns
// what the system call of its name returns, -1 (MAP_FAILED for mmap) with errno set on failure.
struct DeviceOps {
    int (*open)(void* context, const char* path, int flags);
    int (*close)(void* context, int fd);
    int (*ioctl)(void* context, int fd, unsigned long request, void* arg);
    ssize_t (*read)(void* context, int fd, void* buffer, size_t size);
    int (*poll)(void* context, int fd, short events, int timeout_ms);
    void* (*mmap)(void* context, int fd, size_t length, off_t offset);
    int (*munmap)(void* context, void* address, size_t length);
    void* context;
};

// The kernel's own calls.
extern const DeviceOps KERNEL_DEVICE;

// An opened device: its descriptor (-1 while none is open) and the calls bound to it.
struct Device {
    int fd = -1;
    const DeviceOps* ops = &KERNEL_DEVICE;
};

// Opens path with flags through ops and binds ops to device: 0, or -1 with errno set and
// device.fd -1.
[[nodiscard]] int device_open(Device& device, const DeviceOps& ops, const char* path, int flags);

// One request to the device: what ioctl() returns, or -1 with errno set.
[[nodiscard]] int device_ioctl(const Device& device, unsigned long request, void* arg);

// One read from the device.
[[nodiscard]] ssize_t device_read(const Device& device, void* buffer, size_t size);

// Waits up to timeout_ms for events on the device alone: what poll() returns.
[[nodiscard]] int device_poll(const Device& device, short events, int timeout_ms);

// Maps length bytes of the device from offset, shared, for reading and writing; MAP_FAILED with
// errno set on failure.
[[nodiscard]] void* device_mmap(const Device& device, size_t length, off_t offset);
void device_munmap(const Device& device, void* address, size_t length);

// Closes the device when it is open; its descriptor is -1 afterwards, its calls stay bound.
void device_close(Device& device);
