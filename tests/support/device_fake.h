// A device stand-in whose calls (base/device.h) are bound to the handle the code opens through it:
// it answers requests from a table kept per request number and records every request with a copy
// of its argument record as the program sent it, so a test states the fields the kernel would
// have read. Opens, closes, reads and polls go to the file the test put in the device's place,
// and maps too unless the fake is given memory of its own to map. Each fake has its own calls
// and records, so several can serve one test.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/device.h"

struct IoctlCall {
    int fd = -1;
    unsigned long request = 0;
    std::vector<uint8_t> arg;  // the size the request number carries; empty for none

    // The argument as the record it is; a test failure when the sizes differ.
    template <class Record>
    Record as() const
    {
        Record r{};
        EXPECT_EQ(arg.size(), sizeof r) << "request 0x" << std::hex << request;
        memcpy(&r, arg.data(), std::min(arg.size(), sizeof r));
        return r;
    }
};

// How one request number is answered: the handler when there is one (it returns the result and
// sets errno itself; it runs outside the fake's lock, so it may block), else bytes copied over the
// start of the argument, then result, with errno set to error when result is -1.
struct IoctlAnswer {
    int result = 0;
    int error = 0;
    std::vector<uint8_t> bytes;
    std::function<int(void* arg)> handler;
};

class FakeDevice {
public:
    FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // The calls to open a device through, and a handle on an already open descriptor fd.
    const DeviceOps& ops() const { return ops_; }
    Device device(int fd) const { return Device{fd, &ops_}; }

    void answer(unsigned long request, IoctlAnswer how);
    void on(unsigned long request, std::function<int(void* arg)> handler);
    // Fails the request with error, every time from now on.
    void refuse(unsigned long request, int error);

    // What was asked so far, in order. Requests the table does not hold fail with ENOTTY and are
    // recorded too.
    std::vector<IoctlCall> calls() const;
    std::vector<IoctlCall> calls_of(unsigned long request) const;
    std::vector<unsigned long> requests() const;
    void forget_calls();
    // The paths opened through the fake, in order.
    std::vector<std::string> opened() const;

    // From now on maps are served from the fake's own memory of bytes bytes, zero-filled (a map
    // at offset O of length L is bytes O to O + L - 1), instead of from the file; a map reaching
    // past them fails with EINVAL. What the code wrote there is memory().
    void map_memory(size_t bytes);
    const std::vector<uint8_t>& memory() const { return memory_; }

private:
    static void* map_from_memory(void* context, int fd, size_t length, off_t offset);
    static int unmap_from_memory(void* context, void* address, size_t length);
    static int open_path(void* context, const char* path, int flags);
    static int dispatch(void* context, int fd, unsigned long request, void* arg);
    int take(int fd, unsigned long request, void* arg);

    DeviceOps ops_;
    mutable std::mutex lock_;
    std::vector<std::string> opened_;
    std::vector<uint8_t> memory_;
    std::map<unsigned long, IoctlAnswer> table_;
    std::vector<IoctlCall> calls_;
};
