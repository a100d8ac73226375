#include "pty.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

RawPty::RawPty(bool hold_slave)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave_path_ = ptsname(master_);
    slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
        throw std::runtime_error("pseudo-terminal slave cannot be opened");
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    if (!hold_slave) {
        close(slave_);
        slave_ = -1;
    }
}

RawPty::~RawPty()
{
    if (slave_ >= 0)
        close(slave_);
    hang_up();
}

std::string RawPty::take(size_t n, double seconds) const
{
    std::string got;
    char buf[512];
    while (got.size() < n && master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0)
            break;
        ssize_t r = read(master_, buf, sizeof buf);
        if (r <= 0)
            break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

void RawPty::hang_up()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}
