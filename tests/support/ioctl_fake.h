// A device behind one of the program's request pointers (base/device_ioctl.h): it answers from a
// table kept per request number and records every request with a copy of its argument record as
// the program sent it, so a test states the fields the kernel would have read.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "base/device_ioctl.h"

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

class IoctlFake {
public:
    // Takes the place of the real requests in slot until destroyed; one fake at a time.
    explicit IoctlFake(DeviceIoctl& slot);
    ~IoctlFake();
    IoctlFake(const IoctlFake&) = delete;
    IoctlFake& operator=(const IoctlFake&) = delete;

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

private:
    static int dispatch(int fd, unsigned long request, void* arg);
    int take(int fd, unsigned long request, void* arg);

    DeviceIoctl& slot_;
    DeviceIoctl saved_;
    mutable std::mutex lock_;
    std::map<unsigned long, IoctlAnswer> table_;
    std::vector<IoctlCall> calls_;
};
