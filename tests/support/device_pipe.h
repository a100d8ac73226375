// A non-blocking pipe standing in for an input device: the descriptor of the handle the code
// reads (a SurfacePort's, a PowerKey's) gets the read end, the test writes into the other.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

class DevicePipe {
public:
    explicit DevicePipe(int& device_fd) : device_fd_(device_fd)
    {
        int p[2];
        if (pipe2(p, O_NONBLOCK | O_CLOEXEC) == 0) {
            read_end = p[0];
            write_end_ = p[1];
        }
        device_fd_ = read_end;
    }
    // Closes whatever the code left in the descriptor, so no test inherits a device.
    ~DevicePipe()
    {
        if (device_fd_ >= 0)
            close(device_fd_);
        device_fd_ = -1;
        hang_up();
    }
    DevicePipe(const DevicePipe&) = delete;
    DevicePipe& operator=(const DevicePipe&) = delete;

    void send(const std::vector<uint8_t>& bytes) const
    {
        ASSERT_EQ(write(write_end_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The writer goes away: the reader sees the hang-up once it has read what was sent.
    void hang_up()
    {
        if (write_end_ >= 0)
            close(write_end_);
        write_end_ = -1;
    }

    int read_end = -1;

private:
    int& device_fd_;
    int write_end_ = -1;
};
