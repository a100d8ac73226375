#include "ioctl_fake.h"

#include <cerrno>
#include <linux/ioctl.h>

namespace {

IoctlFake* active = nullptr;

}  // namespace

IoctlFake::IoctlFake(DeviceIoctl& slot) : slot_(slot), saved_(slot)
{
    EXPECT_EQ(active, nullptr) << "one fake device at a time";
    active = this;
    slot_ = dispatch;
}

IoctlFake::~IoctlFake()
{
    slot_ = saved_;
    active = nullptr;
}

void IoctlFake::answer(unsigned long request, IoctlAnswer how)
{
    std::lock_guard<std::mutex> hold(lock_);
    table_[request] = std::move(how);
}

void IoctlFake::on(unsigned long request, std::function<int(void* arg)> handler)
{
    IoctlAnswer how;
    how.handler = std::move(handler);
    answer(request, std::move(how));
}

void IoctlFake::refuse(unsigned long request, int error)
{
    answer(request, IoctlAnswer{-1, error, {}, {}});
}

std::vector<IoctlCall> IoctlFake::calls() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

std::vector<IoctlCall> IoctlFake::calls_of(unsigned long request) const
{
    std::vector<IoctlCall> out;
    for (const IoctlCall& c : calls())
        if (c.request == request)
            out.push_back(c);
    return out;
}

std::vector<unsigned long> IoctlFake::requests() const
{
    std::vector<unsigned long> out;
    for (const IoctlCall& c : calls())
        out.push_back(c.request);
    return out;
}

void IoctlFake::forget_calls()
{
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
}

int IoctlFake::dispatch(int fd, unsigned long request, void* arg)
{
    return active->take(fd, request, arg);
}

int IoctlFake::take(int fd, unsigned long request, void* arg)
{
    IoctlCall call;
    call.fd = fd;
    call.request = request;
    const size_t size = _IOC_SIZE(request);
    if (arg && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(arg);
        call.arg.assign(bytes, bytes + size);
    }
    IoctlAnswer how;
    bool known = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(std::move(call));
        if (auto it = table_.find(request); it != table_.end()) {
            how = it->second;
            known = true;
        }
    }
    if (!known) {
        errno = ENOTTY;
        return -1;
    }
    if (how.handler)
        return how.handler(arg);
    if (!how.bytes.empty() && arg)
        memcpy(arg, how.bytes.data(), std::min(how.bytes.size(), size));
    if (how.result == -1)
        errno = how.error;
    return how.result;
}
